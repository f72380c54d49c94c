/*
 * Drives the application state from the main thread and checks the repository list, the selection,
 * the error texts and above all the events it posts. A Recorder registered as a delegate keeps the
 * events; they arrive only while the main queue is pumped, so a test acts, reads what changed at
 * once, then waits for an event and reads the rest. Cloud work goes to a container with adjustable
 * faults, and further back ends play other clients. Many tests clear the recording before the step
 * they examine, often after settle, so that earlier events do not mix in.
 */
#include "CloudTestSupport.h"

#include "Core/TextError.h"
#include "Core/TextUtilities.h"
#include "cloud/AppState.h"
#include "cloud/GitURL.h"
#include "cloud/RepositoryRecord.h"
#include "support/TreeOutline.h"

#include <algorithm>
#include <functional>
#include <thread>

namespace {

// Forty equal hexadecimal digits have the form of an object id. No object is stored under these
// ids; only outlines name them.
const std::string c1(40, '1'), c2(40, '2'), c3(40, '3');
const std::string t1(40, 'a'), t2(40, 'b'), t3(40, 'c');
const std::string tag1(40, 'd'), sub1(40, 'e');

/// The URL of the user's own repository of that name.
std::string ownURL(const std::string& name) { return Repository(name).url; }

/// The URL of a repository shared by the owner.
std::string sharedURL(const std::string& owner, const std::string& name) {
    return appendingPathComponent(appendingPathComponent(gitBaseURL(), owner), name);
}

/// The 20 bytes of a hexadecimal object id.
std::string rawID(const std::string& id) {
    std::string raw;
    // Two digits make one byte, so 40 digits give 20 bytes, and e69d becomes 0xe6, 0x9d. The
    // condition i + 1 < size() needs no subtraction, which would wrap for an empty id, and it
    // leaves out a last single digit.
    for (std::size_t i = 0; i + 1 < id.size(); i += 2)
        raw.push_back(static_cast<char>(std::stoi(id.substr(i, 2), nullptr, 16)));
    return raw;
}

/// Keeps every event it is handed, and runs an optional hook on each.
class Recorder : public EventDelegate {
public:
    void handle(const Event& event) override {
        // The event is stored before the hook runs, so a hook that reads the recording finds the
        // current event in it. The hook runs inside the delivery, which lets a test post or
        // register in the middle of a walk.
        events.push_back(event);
        if (onEvent) onEvent(event);
    }

    template <typename Case>
    std::vector<Case> all() const {
        // The matches are copied in the order of arrival, so the result stays valid when further
        // events come in or the recording is cleared.
        std::vector<Case> found;
        for (const auto& event : events) {
            if (auto value = event.get<Case>()) found.push_back(*value);
        }
        return found;
    }

    template <typename Case>
    std::size_t count() const {
        return all<Case>().size();
    }

    // Reduces the recording to case numbers, so that one comparison covers which events came, how
    // many and in what order.
    std::vector<std::size_t> indices() const {
        std::vector<std::size_t> found;
        for (const auto& event : events) found.push_back(event.index());
        return found;
    }

    std::vector<Event> events;
    std::function<void(const Event&)> onEvent;
};

// The numbers are written out instead of taken from the event type, and TheCasesKeepTheirNumbers
// holds them in place.
constexpr std::size_t addedIndex = 0, modifiedIndex = 1, deletedIndex = 2, selectedIndex = 3, errorIndex = 10,
                      listModifiedIndex = 11, participantsIndex = 12, signedOutIndex = 16;

class AppStateTest : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        // configure throws once the state has been made, so it has to come before the first
        // appState().
        AppState::configure(root / "cache" / "Objects", cloudDirectory, "alice");
        state = &appState();
        // The registry holds delegates weakly, so this member is what keeps the recorder alive for
        // the length of the test.
        recorder = std::make_shared<Recorder>();
        state->registerDelegate(recorder);
    }

    /// Pumps the main queue until the predicate holds; false after 30 seconds.
    static bool waitFor(const std::function<bool()>& until) { return runMainQueue(until, std::chrono::seconds(30)); }

    /// Pumps until the recorder holds `count` events of the case.
    template <typename Case>
    bool waitForEvents(std::size_t count = 1) {
        return waitFor([&] { return recorder->count<Case>() >= count; });
    }

    /// Pumps until everything posted before the call has been delivered: a marker posted now
    /// arrives after them. The marker is taken out of the recording again.
    void settle() {
        // Counting first means a marker event from earlier cannot end the wait. Work still running
        // in the background is not covered: what it posts later arrives after settle has returned.
        const std::size_t before = recorder->count<Event::ShowMainWindow>();
        state->post(Event::ShowMainWindow{});
        ASSERT_TRUE(waitForEvents<Event::ShowMainWindow>(before + 1));
        std::erase_if(recorder->events, [](const Event& event) { return event.get<Event::ShowMainWindow>(); });
    }

    /// Loads the list from the cloud and waits for it.
    void loadAndWait() {
        // The list may have been loaded before, so the wait is for one more event than there were.
        const std::size_t before = recorder->count<Event::RepositoriesModified>();
        state->loadRepositories();
        ASSERT_TRUE(waitForEvents<Event::RepositoriesModified>(before + 1));
    }

    /// Creates the repository in the cloud directly, then loads the list; its URL.
    std::string createListed(const std::string& name) {
        // Going through the back end skips the placeholder and the events of
        // AppState::createRepository. The load still leaves its event in the recording, which is
        // why many callers clear it.
        state->backend()->createRepositorySync(name);
        loadAndWait();
        return ownURL(name);
    }

    /// The faults of the application's own cloud container.
    CKFaults& faults() { return state->backend()->container()->faults(); }

    const std::vector<Event::ShowError> errors() const { return recorder->all<Event::ShowError>(); }

    AppState* state = nullptr;
    std::shared_ptr<Recorder> recorder;
};

// Event bus

TEST_F(AppStateTest, APostIsDeliveredAfterTheCurrentWorkNeverInsideTheCall) {
    // 99 is a number the lambda cannot store here, so a 0 proves that it ran and saw an empty
    // recording.
    std::size_t seenInside = 99;
    // The lambda is queued first but posts only when it runs, by which time the tag is already
    // queued. The tag is therefore delivered first, although its post stands second in the code.
    DispatchQueue::main().async([&] {
        state->post(Event::BranchSelected{"dev"});
        seenInside = recorder->events.size();
    });
    state->post(Event::TagSelected{"v1"});
    EXPECT_TRUE(recorder->events.empty());

    EXPECT_GE(drainMainQueue(), 2u); // the work item, then the tag's delivery
    EXPECT_EQ(seenInside, 0u);
    EXPECT_EQ(recorder->events.size(), 1u); // the branch waits for the next turn
    ASSERT_TRUE(waitForEvents<Event::BranchSelected>());
    EXPECT_EQ(recorder->all<Event::TagSelected>().at(0).name, "v1");
    EXPECT_EQ(recorder->all<Event::BranchSelected>().at(0).name, "dev");
}

TEST_F(AppStateTest, APostFromAReceiverIsDeliveredAfterTheWalk) {
    auto second = std::make_shared<Recorder>();
    state->registerDelegate(second);
    // The first receiver posts while the second still waits for the outer event. Delivered on the
    // spot, the inner event would reach the second one first, as 5 before 4.
    recorder->onEvent = [&](const Event& event) {
        if (event.get<Event::BranchSelected>()) state->post(Event::TagSelected{"inner"});
    };
    state->post(Event::BranchSelected{"outer"});
    ASSERT_TRUE(waitFor([&] { return second->events.size() == 2; }));
    // Both receivers got the outer event before anyone got the inner one.
    EXPECT_EQ(second->indices(), (std::vector<std::size_t>{4, 5}));
    EXPECT_EQ(recorder->indices(), (std::vector<std::size_t>{4, 5}));
}

TEST_F(AppStateTest, EventsPostedFromOneThreadArriveInTheOrderPosted) {
    std::thread poster([&] {
        for (int i = 0; i < 200; ++i) state->post(Event::CommitSelected{std::to_string(i)});
    });
    poster.join();
    ASSERT_TRUE(waitForEvents<Event::CommitSelected>(200));
    auto commits = recorder->all<Event::CommitSelected>();
    for (int i = 0; i < 200; ++i) EXPECT_EQ(commits[i].id, std::to_string(i));
}

TEST_F(AppStateTest, ADestroyedReceiverIsNotCalledAndLeavesTheRegistry) {
    auto gone = std::make_shared<Recorder>();
    std::weak_ptr<Recorder> watch = gone;
    state->registerDelegate(gone);
    auto last = std::make_shared<Recorder>();
    state->registerDelegate(last);
    ASSERT_EQ(state->registry().size(), 3u);
    gone.reset();
    ASSERT_TRUE(watch.expired()); // the registry does not keep it alive

    // The walk for this event skips the dead entry, and the registry shrinks from 3 to 2.
    state->post(Event::ShowCreateRepository{});
    ASSERT_TRUE(waitFor([&] { return last->events.size() == 1; }));
    EXPECT_EQ(recorder->events.size(), 1u);
    ASSERT_EQ(state->registry().size(), 2u);
    EXPECT_EQ(state->registry()[0].value.lock(), recorder);
    EXPECT_EQ(state->registry()[1].value.lock(), last);
}

TEST_F(AppStateTest, AReceiverRegisteredDuringAWalkGetsTheNextEventAndOneRegisteredTwiceGetsItTwice) {
    auto late = std::make_shared<Recorder>();
    recorder->onEvent = [&](const Event& event) {
        if (event.get<Event::ShowJoinRepository>()) state->registerDelegate(late);
    };
    // SetUp has already registered it once, so the registry holds it twice and the hook runs twice
    // for event 15, each time adding late. The next event, 8, then meets four entries: the
    // recorder twice and late twice.
    state->registerDelegate(recorder);
    state->post(Event::ShowJoinRepository{});
    state->post(Event::ShowView{Repository::View::tags});
    ASSERT_TRUE(waitFor([&] { return late->events.size() == 2; }));
    // Registered twice in the first walk: the late receiver was added twice as well.
    EXPECT_EQ(recorder->indices(), (std::vector<std::size_t>{15, 15, 8, 8}));
    EXPECT_EQ(late->indices(), (std::vector<std::size_t>{8, 8}));
    EXPECT_EQ(late->all<Event::ShowView>().at(0).view, Repository::View::tags);
}

TEST_F(AppStateTest, TheCasesKeepTheirNumbers) {
    // The number is the case's place in the variant, so a case put in the middle would shift those
    // behind it.
    const std::vector<std::pair<Event, std::size_t>> cases = {
        {Event::RepositoryAdded{}, 0},
        {Event::RepositoryModified{}, 1},
        {Event::RepositoryDeleted{}, 2},
        {Event::RepositorySelected{}, 3},
        {Event::BranchSelected{}, 4},
        {Event::TagSelected{}, 5},
        {Event::CommitSelected{}, 6},
        {Event::ObjectsLoaded{}, 7},
        {Event::ShowView{}, 8},
        {Event::ShowConfirmDeleteRepository{}, 9},
        {Event::ShowError{}, 10},
        {Event::RepositoriesModified{}, 11},
        {Event::ParticipantsModified{}, 12},
        {Event::ShowMainWindow{}, 13},
        {Event::ShowCreateRepository{}, 14},
        {Event::ShowJoinRepository{}, 15},
        {Event::ShowSignedOut{}, 16},
    };
    for (const auto& [event, index] : cases) EXPECT_EQ(event.index(), index);
    // Catches a case added at the end without an entry in the table above.
    EXPECT_EQ(std::variant_size_v<Event::Value>, 17u);
}

// The application state

TEST(AppStateMaking, IsMadeOnceFromAnyThreadOnTheConfiguredDirectories) {
    auto root = std::filesystem::temp_directory_path() / ("vorlane-appstate-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    CKContainer::setUpAccount(root / "cloud", "carol", "carol@example.com", {});
    AppState::configure(root / "Objects", root / "cloud", "carol");

    std::vector<std::thread> threads;
    std::vector<AppState*> seen(8, nullptr);
    // i is captured by value because the loop goes on changing it. Each thread writes its own
    // element of a vector that is not resized meanwhile, so no lock is needed, and the joins come
    // before the reading.
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &appState(); });
    for (auto& thread : threads) thread.join();
    for (auto* made : seen) EXPECT_EQ(made, seen[0]);

    AppState& made = *seen[0];
    EXPECT_EQ(made.store()->root, root / "Objects");
    EXPECT_EQ(made.backend()->store(), made.store());
    EXPECT_EQ(made.backend()->container()->directory(), root / "cloud");
    EXPECT_EQ(made.backend()->container()->account().name, "carol");
    EXPECT_TRUE(made.repositories().empty());
    // Without a selection there is still a repository, one with an empty id, so the pointer can be
    // followed without a check.
    EXPECT_EQ(made.selectedRepository()->id, "");
    EXPECT_TRUE(made.registry().empty());
    EXPECT_THROW(AppState::configure(root / "other", root / "other", "carol"), TextError);

    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

// Loading and selecting

TEST_F(AppStateTest, ALoadReplacesTheSelectedInstanceKeepingItsBranchAndTab) {
    const std::string url = createListed("demo");
    const std::string other = createListed("other");
    ASSERT_EQ(state->repositories().size(), 2u);
    state->select(url);
    auto selected = state->selectedRepository();
    ASSERT_EQ(selected, state->repositories().at(url));
    // Branch and tab are set only on this instance and not saved, so a load can keep them only by
    // copying them over.
    selected->setHead("ref: refs/heads/topic");
    selected->state.selectedView = Repository::View::tags;
    auto unselected = state->repositories().at(other);
    unselected->state.selectedView = Repository::View::commits;
    // Events still queued from the selection would otherwise arrive after the clear and spoil the
    // exact comparison.
    settle();
    recorder->events.clear();

    loadAndWait();
    settle();
    auto loaded = state->repositories().at(url);
    EXPECT_NE(loaded, selected);
    EXPECT_EQ(state->selectedRepository(), loaded);
    EXPECT_EQ(loaded->state.head, "ref: refs/heads/topic");
    EXPECT_EQ(loaded->state.selectedView, Repository::View::tags);
    // Only the selected repository carries the user's state over.
    EXPECT_EQ(state->repositories().at(other)->state.selectedView, Repository::View::files);
    EXPECT_EQ(recorder->indices(), (std::vector<std::size_t>{listModifiedIndex, modifiedIndex}));
    EXPECT_EQ(recorder->all<Event::RepositoryModified>().at(0).url, url);
}

TEST_F(AppStateTest, ALoadWithoutTheSelectedRepositoryLeavesTheSelectionAlone) {
    const std::string url = createListed("demo");
    // The URL is not listed, so the empty repository becomes the selection, and a load that does
    // not contain that URL must keep this very instance.
    state->select(ownURL("elsewhere"));
    auto empty = state->selectedRepository();
    settle();
    recorder->events.clear();

    loadAndWait();
    settle();
    EXPECT_EQ(state->selectedRepository(), empty);
    EXPECT_EQ(recorder->indices(), std::vector<std::size_t>{listModifiedIndex});
    EXPECT_EQ(state->repositories().count(url), 1u);
}

TEST_F(AppStateTest, SelectingPostsOnlyWhenTheSelectionChanges) {
    const std::string url = createListed("demo");
    recorder->events.clear();

    state->select(url);
    EXPECT_EQ(state->selectedRepository(), state->repositories().at(url));
    state->select(url);
    settle();
    auto selections = recorder->all<Event::RepositorySelected>();
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0].url, url);

    // An absent URL posts each time, also while nothing is selected.
    state->select(std::nullopt);
    state->select(std::nullopt);
    EXPECT_EQ(state->selectedRepository()->id, "");
    const std::string unknown = ownURL("nowhere");
    state->select(unknown);
    settle();
    selections = recorder->all<Event::RepositorySelected>();
    // One for the listed URL, two for the absent ones and one for the unknown: 1 + 2 + 1 = 4. The
    // unknown URL is passed on in its event although the selection stays empty.
    ASSERT_EQ(selections.size(), 4u);
    EXPECT_EQ(selections[1].url, std::nullopt);
    EXPECT_EQ(selections[2].url, std::nullopt);
    EXPECT_EQ(selections[3].url, unknown);
    EXPECT_EQ(state->selectedRepository()->id, "");
    EXPECT_EQ(state->selectedRepository()->url, gitBaseURL());
}

TEST(PrefetchOrder, FirstParentHistoryWithRootTreesThenTheRestOfTheOutline) {
    Repository repository;
    // No head is set, and the walk starts at this branch nonetheless: a new Repository points to
    // master.
    repository.refs["refs/heads/master"] = c3;
    repository.refs["refs/tags/v1"] = tag1;
    repository.commits[c3] = PartialCommit{t3, {c2, c1}};
    repository.commits[c2] = PartialCommit{t2, {}};
    repository.commits[c1] = PartialCommit{t1, {}}; // second parent: not on the first-parent line
    repository.trees[t3] = treeOutline({sub1}, {});
    repository.trees[t2] = PartialTree{};
    repository.trees[t1] = PartialTree{};
    repository.trees[sub1] = PartialTree{};
    repository.tags[tag1] = PartialTag{c1, ObjectType::commit};
    // The blob is left out of the order: three commits, four trees and one tag make the 8 ids
    // below.
    repository.blobs[std::string(40, 'f')] = 3;

    auto ids = prefetchOrder(repository);
    ASSERT_EQ(ids.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 4), (std::vector<std::string>{c3, t3, c2, t2}));
    // After the first-parent line no order is expected, so both sides are sorted.
    std::vector<std::string> rest(ids.begin() + 4, ids.end());
    std::vector<std::string> expected{t1, c1, tag1, sub1};
    std::sort(rest.begin(), rest.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rest, expected);
}

TEST(PrefetchOrder, EndsOnACycleAndStartsFromABareIdOrNothing) {
    Repository repository;
    repository.commits[c1] = PartialCommit{t1, {c2}};
    repository.commits[c2] = PartialCommit{t1, {c1}}; // a corrupted outline: c1 and c2 are each other's parent
    repository.trees[t1] = PartialTree{};

    repository.setHead(c1);
    // The walk goes c1, t1, c2, t1 and stops at c2's parent c1, which it has already visited. The
    // shared root tree is listed once per commit: repeated trees are not filtered out on this
    // line.
    EXPECT_EQ(prefetchOrder(repository), (std::vector<std::string>{c1, t1, c2, t1}));

    repository.setHead("ref: refs/heads/missing");
    // The head leads to no commit, so there is no line to follow and what remains is the whole
    // outline, with t1 just once.
    auto ids = prefetchOrder(repository);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{c1, c2, t1}));
}

/// What another client's push leaves in the cloud: one commit of one tree of one blob.
struct PushedCommit {
    // The members are initialized in this order, and it matters: the tree contains the blob's id
    // and the commit the tree's. Moved around, an id would be read before its object exists.
    Object blob{ObjectType::blob, toBytes("hello\n")};
    // A tree entry is mode, blank, name, zero byte and the id as raw bytes: 12 + 1 + 20 = 33
    // bytes. The zero is added as a character because a string made from a plain literal would end
    // there.
    Object tree{ObjectType::tree, toBytes(std::string("100644 hello") + '\0' + rawID(blob.id))};
    Object commit{ObjectType::commit, toBytes("tree " + tree.id + "\nauthor A <a@example.com> 1700000000 +0000\n" +
                                              "committer A <a@example.com> 1700000000 +0000\n\nfirst\n")};

    /// Pushes it through the back end, with its own cache, into its repository "demo".
    void pushWith(Backend& pusher) const {
        auto pushed = pusher.fetchRepositorySync("demo", CKCurrentUserDefaultName);
        // savePacks is given ids and no content, so the objects have to be in the pusher's own
        // store by then.
        for (const auto* object : {&blob, &tree, &commit}) pusher.store()->writeObject(*object);
        pushed->refs["refs/heads/master"] = commit.id;
        pushed->commits[commit.id] = PartialCommit{tree.id, {}};
        pushed->trees[tree.id] = treeOutline({}, {blob.id});
        pushed->blobs[blob.id] = 6;
        // The packs are entered before the save, so that the saved repository names them together
        // with the ref that needs them.
        pushed->packs = pusher.savePacks({blob.id, tree.id, commit.id}, *pushed);
        pusher.saveRepository(pushed);
    }
};

TEST_F(AppStateTest, SelectingARepositoryBringsItsOutlineIntoTheCache) {
    // Another client pushed the objects: they are in the cloud, not in this cache.
    auto pusher = backendFor(alice);
    pusher->createRepositorySync("demo");
    const PushedCommit pushed;
    pushed.pushWith(*pusher);
    const auto& [blob, tree, commit] = std::tie(pushed.blob, pushed.tree, pushed.commit);

    const std::string url = ownURL("demo");
    loadAndWait();
    // Loading the list brings outlines only; the objects are fetched once the repository is
    // selected.
    ASSERT_FALSE(state->store()->hasObject(commit.id));
    state->select(url);
    ASSERT_TRUE(waitFor([&] { return state->store()->hasObject(commit.id) && state->store()->hasObject(tree.id); }));
    // The ids may come spread over several events, so they are collected before they are looked
    // up.
    ASSERT_TRUE(waitFor([&] {
        std::set<std::string> loaded;
        for (const auto& event : recorder->all<Event::ObjectsLoaded>())
            loaded.insert(event.ids.begin(), event.ids.end());
        return loaded.count(commit.id) && loaded.count(tree.id);
    }));
    EXPECT_EQ(recorder->all<Event::RepositorySelected>().at(0).url, url);
}

TEST_F(AppStateTest, ReloadingTheSelectedRepositoryBringsAnotherClientsPushIntoTheCache) {
    auto pusher = backendFor(alice);
    pusher->createRepositorySync("demo");
    const std::string url = ownURL("demo");
    loadAndWait();
    state->select(url);
    // The push comes after the selection, so the selected instance knows nothing of the commit
    // until the reload replaces it.
    const PushedCommit pushed;
    pushed.pushWith(*pusher);

    state->reloadRepository(state->selectedRepository());
    ASSERT_TRUE(waitFor([&] { return state->selectedRepository()->refs.count("refs/heads/master") == 1; }));
    // Its lists show the new commit as a placeholder until the fetcher names it.
    ASSERT_TRUE(waitFor(
        [&] { return state->store()->hasObject(pushed.commit.id) && state->store()->hasObject(pushed.tree.id); }));
    ASSERT_TRUE(waitFor([&] {
        for (const auto& event : recorder->all<Event::ObjectsLoaded>())
            if (event.ids.count(pushed.commit.id)) return true;
        return false;
    }));
}

// Creating

TEST_F(AppStateTest, CreatingShowsAPlaceholderAtOnceThenTheCreatedRepository) {
    const std::string url = ownURL("demo");
    bool recordAtModified = false;
    // Read at delivery, since by the time the test looks the load may have replaced the repository
    // again.
    recorder->onEvent = [&](const Event& event) {
        if (event.get<Event::RepositoryModified>()) recordAtModified = state->repositories().at(url)->record != nullptr;
    };
    state->createRepository("demo");
    // The main queue has not been pumped yet, so the placeholder was entered inside the call. Its
    // missing record tells it from a repository of the cloud.
    ASSERT_EQ(state->repositories().count(url), 1u);
    auto placeholder = state->repositories().at(url);
    EXPECT_EQ(placeholder->name, "demo");
    EXPECT_EQ(placeholder->record, nullptr);

    ASSERT_TRUE(waitForEvents<Event::RepositoriesModified>());
    EXPECT_EQ(recorder->indices(), (std::vector<std::size_t>{addedIndex, modifiedIndex, listModifiedIndex}));
    EXPECT_EQ(recorder->all<Event::RepositoryAdded>().at(0).repository, placeholder);
    EXPECT_EQ(recorder->all<Event::RepositoryModified>().at(0).url, url);
    EXPECT_TRUE(recordAtModified);
    ASSERT_EQ(state->repositories().size(), 1u);
    EXPECT_NE(state->repositories().at(url)->record, nullptr);
    EXPECT_TRUE(errors().empty());
}

TEST_F(AppStateTest, CreatingAListedNameShowsThePlaceholderUntilTheReloadAfterTheFailure) {
    const std::string url = createListed("demo");
    auto listed = state->repositories().at(url);
    recorder->events.clear();

    state->createRepository("demo");
    // The placeholder takes the place of the listed repository under the same URL; a repository
    // with a record returns only with the reload.
    EXPECT_NE(state->repositories().at(url), listed);
    EXPECT_EQ(state->repositories().at(url)->record, nullptr);

    ASSERT_TRUE(waitForEvents<Event::RepositoriesModified>());
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].text, "Failed to create " + ::quoted("demo"));
    EXPECT_EQ(recorder->indices(), (std::vector<std::size_t>{addedIndex, errorIndex, listModifiedIndex}));
    EXPECT_NE(state->repositories().at(url)->record, nullptr);
}

TEST_F(AppStateTest, AFailedCreateReportsTheCloudErrorAndKeepsThePlaceholderUntilTheLoad) {
    const std::string url = ownURL("demo");
    bool placeholderAtError = false;
    recorder->onEvent = [&](const Event& event) {
        // The error does not take the placeholder away. That is left to the load, which replaces
        // the whole list.
        if (event.get<Event::ShowError>()) placeholderAtError = state->repositories().count(url) == 1;
    };
    faults().failRecord(CKRecordID(repositoryRecordName, repositoryZoneID("demo", CKCurrentUserDefaultName)),
                        CKError::Code::networkFailure);
    state->createRepository("demo");
    ASSERT_TRUE(waitForEvents<Event::RepositoriesModified>());
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].text, "Failed to create " + ::quoted("demo"));
    EXPECT_EQ(errorDescription(errors()[0].error), "Network error.");
    EXPECT_TRUE(placeholderAtError);
    EXPECT_EQ(state->repositories().count(url), 0u); // the load found no repository record
}

// Joining

class JoinTest : public AppStateTest {
protected:
    void SetUp() override {
        AppStateTest::SetUp();
        bob = signIn("bob", "bob@example.com");
        auto bobBackend = backendFor(bob);
        bobBackend->createRepositorySync("proj");
        bobBackend->addContributorSync("alice@example.com",
                                       *bobBackend->fetchRepositorySync("proj", CKCurrentUserDefaultName));
        // The link is read from a repository fetched after the contributor was added, since the
        // instance passed in above dates from before.
        auto shared = bobBackend->fetchRepositorySync("proj", CKCurrentUserDefaultName);
        ASSERT_TRUE(shared->shareURL);
        link = *shared->shareURL;
        ASSERT_EQ(shareLinkName(link), "proj");
        // A joined repository is filed under its owner's user record name, so the URL is built
        // from the account.
        joinedURL = sharedURL(bob->account().userRecordName, "proj");
    }

    std::shared_ptr<CKContainer> bob;
    std::string link;
    std::string joinedURL;
};

TEST_F(JoinTest, ALinkWithoutFragmentAddsNoPlaceholderButTheListIsLoaded) {
    // The name is known only from the part after #, so without it there is nothing to show before
    // the cloud answers.
    const std::string bare = link.substr(0, link.find('#'));
    ASSERT_EQ(shareLinkName(bare), std::nullopt);
    state->joinRepository(bare);
    EXPECT_TRUE(state->repositories().empty());
    ASSERT_TRUE(waitForEvents<Event::RepositoriesModified>());
    EXPECT_EQ(recorder->count<Event::RepositoryAdded>(), 0u);
    EXPECT_TRUE(errors().empty());
    ASSERT_EQ(state->repositories().size(), 1u);
    EXPECT_EQ(state->repositories().at(joinedURL)->owner, bob->account().userRecordName);
}

TEST_F(JoinTest, ALinkWithFragmentShowsAPlaceholderUntilTheLoadReplacesIt) {
    // The link gives a name but no owner, so the placeholder stands under the user's own URL. The
    // loaded repository has the owner's URL, a different key, and the placeholder disappears
    // because the load replaces the list and does not merge into it.
    const std::string placeholderURL = ownURL("proj");
    state->joinRepository(link);
    ASSERT_EQ(state->repositories().count(placeholderURL), 1u);
    ASSERT_TRUE(waitForEvents<Event::RepositoriesModified>());
    EXPECT_EQ(recorder->indices(), (std::vector<std::size_t>{addedIndex, listModifiedIndex}));
    EXPECT_EQ(recorder->all<Event::RepositoryAdded>().at(0).repository->name, "proj");
    ASSERT_EQ(state->repositories().size(), 1u);
    EXPECT_EQ(state->repositories().count(joinedURL), 1u);
}

TEST_F(JoinTest, AFailedJoinIsReportedAndTheListStillLoaded) {
    // The fragment is valid, so a placeholder is shown here too; the list loaded after the failure
    // drops it.
    state->joinRepository("cloudkit-local://share/nothing#proj");
    ASSERT_TRUE(waitForEvents<Event::RepositoriesModified>());
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].text, "Failed to join repository");
    EXPECT_TRUE(state->repositories().empty());
}

TEST(ShareLinkName, IsTheDecodedFragment) {
    // A percent sign that does not start a proper pair of hexadecimal digits leaves the text as it
    // is, as in 100% and a%zzb, so a badly encoded name is still shown. An empty fragment counts
    // as none.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"cloudkit-local://share/abc#proj", "proj"},   {"cloudkit-local://share/abc#my%20proj", "my proj"},
        {"cloudkit-local://share/abc#100%", "100%"},   {"cloudkit-local://share/abc#a%zzb", "a%zzb"},
        {"cloudkit-local://share/abc#", std::nullopt}, {"cloudkit-local://share/abc", std::nullopt},
    };
    for (const auto& [link, name] : cases) EXPECT_EQ(shareLinkName(link), name) << link;
}

// Deleting

TEST_F(AppStateTest, DeletingTheSelectedRepositoryPostsTheDeletionThenTheEmptySelection) {
    const std::string url = createListed("demo");
    state->select(url);
    // Lets the event of the selection above arrive before the clear, so that the one selection
    // event counted below comes from the deletion.
    settle();
    recorder->events.clear();

    state->deleteRepository(url);
    EXPECT_TRUE(state->repositories().empty());
    EXPECT_EQ(state->selectedRepository()->id, "");
    ASSERT_TRUE(waitForEvents<Event::RepositoriesModified>());
    EXPECT_EQ(recorder->indices(), (std::vector<std::size_t>{deletedIndex, selectedIndex, listModifiedIndex}));
    EXPECT_EQ(recorder->all<Event::RepositoryDeleted>().at(0).url, url);
    EXPECT_EQ(recorder->all<Event::RepositorySelected>().at(0).url, std::nullopt);
    EXPECT_TRUE(state->repositories().empty());
    EXPECT_TRUE(state->backend()->loadRepositoriesSync().empty());
}

TEST_F(AppStateTest, DeletingAnUnlistedURLDoesNothing) {
    const std::string url = createListed("demo");
    recorder->events.clear();
    state->deleteRepository(ownURL("other"));
    settle();
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_EQ(state->repositories().size(), 1u);
}

TEST_F(AppStateTest, AFailedDeleteIsReportedAndTheLoadBringsTheRepositoryBack) {
    const std::string url = createListed("demo");
    recorder->events.clear();
    // The fault strikes one operation, the deletion, so the load after it succeeds and brings the
    // repository back.
    faults().failNextOperation(CKError::Code::permissionFailure);
    state->deleteRepository(url);
    ASSERT_TRUE(waitForEvents<Event::RepositoriesModified>());
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].text, "Failed to delete " + ::quoted("demo"));
    EXPECT_EQ(errorDescription(errors()[0].error), "Access failure.");
    EXPECT_EQ(state->repositories().count(url), 1u);
}

// Contributors

TEST_F(AppStateTest, AContributorIsAddedAtOnceThenReloadedAndRemoved) {
    // The address needs an account in the cloud; without one the invitation fails, as
    // AnUnknownAddressIsReportedAndTheRepositoryReloaded shows.
    signIn("bob", "bob@example.com");
    const std::string url = createListed("demo");
    auto repository = state->repositories().at(url);
    ASSERT_EQ(repository->participants.size(), 1u);
    recorder->events.clear();

    state->addContributor("bob@example.com", repository);
    ASSERT_EQ(repository->participants.size(), 2u);
    // The new entry goes into the instance passed in, still without name and share participant,
    // since the cloud has not answered yet.
    const Participant& invited = repository->participants.back();
    EXPECT_EQ(invited.email, "bob@example.com");
    EXPECT_EQ(invited.status, Participant::Status::pending);
    EXPECT_FALSE(invited.isOwner);
    EXPECT_EQ(invited.nameComponents, std::nullopt);
    EXPECT_EQ(invited.shareParticipant, nullptr);
    ASSERT_TRUE(waitForEvents<Event::RepositoryModified>());
    EXPECT_EQ(recorder->indices(), (std::vector<std::size_t>{participantsIndex, modifiedIndex}));
    EXPECT_TRUE(errors().empty());

    auto reloaded = state->repositories().at(url);
    // The modified event stands for a new instance in the list; the one passed in stays out of
    // date.
    ASSERT_NE(reloaded, repository);
    auto bob = std::ranges::find_if(reloaded->participants, [](const Participant& p) { return !p.isOwner; });
    ASSERT_NE(bob, reloaded->participants.end());
    ASSERT_NE(bob->shareParticipant, nullptr);
    EXPECT_EQ(bob->email, "bob@example.com");

    // The same address again adds no entry, but still goes to the cloud and posts.
    recorder->events.clear();
    state->addContributor("bob@example.com", reloaded);
    EXPECT_EQ(reloaded->participants.size(), 2u);
    ASSERT_TRUE(waitForEvents<Event::RepositoryModified>());
    EXPECT_EQ(recorder->indices(), (std::vector<std::size_t>{participantsIndex, modifiedIndex}));

    reloaded = state->repositories().at(url);
    // A copy is needed: removeContributor takes the entry out of the vector, and a reference into
    // it would no longer be valid.
    const Participant leaving =
        *std::ranges::find_if(reloaded->participants, [](const Participant& p) { return !p.isOwner; });
    recorder->events.clear();
    state->removeContributor(leaving, reloaded);
    EXPECT_EQ(reloaded->participants.size(), 1u);
    EXPECT_TRUE(reloaded->participants[0].isOwner);
    ASSERT_TRUE(waitForEvents<Event::RepositoryModified>());
    EXPECT_EQ(recorder->indices(), (std::vector<std::size_t>{participantsIndex, modifiedIndex}));
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(state->repositories().at(url)->participants.size(), 1u);
}

TEST_F(AppStateTest, RemovingAParticipantWithoutShareParticipantRemovesEveryEntryWithoutOne) {
    const std::string url = createListed("demo");
    auto repository = state->repositories().at(url);
    Participant invited;
    invited.email = "x@example.com";
    Participant other;
    other.email = "y@example.com";
    repository->participants.push_back(invited);
    repository->participants.push_back(other);

    // Entries are matched by their share participant. Both pending ones have none, and null equals
    // null, so removing one takes both: 3 entries become 1. The owner has one and stays.
    state->removeContributor(invited, repository);
    ASSERT_EQ(repository->participants.size(), 1u);
    EXPECT_TRUE(repository->participants[0].isOwner);
    ASSERT_TRUE(waitForEvents<Event::RepositoryModified>());
    ASSERT_EQ(errors().size(), 1u); // the cloud has no such participant to remove
    EXPECT_EQ(errors()[0].text, "Failed to delete contributor " + ::quoted("x@example.com"));
}

TEST_F(AppStateTest, AnUnknownAddressIsReportedAndTheRepositoryReloaded) {
    const std::string url = createListed("demo");
    auto repository = state->repositories().at(url);
    state->addContributor("nobody@example.com", repository);
    ASSERT_TRUE(waitForEvents<Event::RepositoryModified>());
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].text, "Failed to add contributor " + ::quoted("nobody@example.com"));
    EXPECT_EQ(state->repositories().at(url)->participants.size(), 1u); // the reload dropped the pending entry
}

// Reporting failures

TEST_F(AppStateTest, CloudErrorCodesOfTheTableBecomeTheirTexts) {
    using Code = CKError::Code;
    const std::vector<std::pair<Code, std::string>> table = {
        {Code::internalError, "CloudKit framework encountered an error."},
        {Code::networkUnavailable, "Network not available."},
        {Code::networkFailure, "Network error."},
        {Code::serviceUnavailable, "Service unavailable."},
        {Code::requestRateLimited, "iCloud request is being rate limited, please try again later."},
        {Code::missingEntitlement, "Missing entitlement."},
        {Code::permissionFailure, "Access failure."},
        {Code::unknownItem, "Record does not exist."},
        {Code::serverRecordChanged, "The record was rejected because the version on the server was different."},
        {Code::quotaExceeded, "Saving a record would exceed quota."},
        {Code::tooManyParticipants, "Contributors limit reached, you can not add more contributors."},
    };
    LogCapture log;
    for (const auto& [code, text] : table)
        state->reportError("Failed to load repositories", std::make_exception_ptr(CKError(code)));
    ASSERT_TRUE(waitForEvents<Event::ShowError>(table.size()));
    auto shown = errors();
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(shown[i].text, "Failed to load repositories");
        EXPECT_EQ(errorDescription(shown[i].error), table[i].second);
        // The cloud error has been replaced by a TextError with the text of the table, so a
        // receiver needs to know nothing of cloud codes.
        EXPECT_THROW(std::rethrow_exception(shown[i].error), TextError);
        EXPECT_EQ(log.texts().at(i), "Failed to load repositories: " + table[i].second);
        EXPECT_EQ(log.entries().at(i).type, LogType::error);
    }
}

TEST_F(AppStateTest, NotSignedInShowsTheSignedOutStateAndLogsOnlyWhatFailed) {
    LogCapture log;
    state->reportError("Failed to load repositories",
                       std::make_exception_ptr(CKError(CKError::Code::notAuthenticated)));
    ASSERT_TRUE(waitForEvents<Event::ShowSignedOut>());
    settle();
    // The signed-out event stands in place of the error event, and the log line has no reason
    // after it.
    EXPECT_EQ(recorder->indices(), (std::vector<std::size_t>{signedOutIndex}));
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"Failed to load repositories"}));
}

TEST_F(AppStateTest, AServerDescriptionReplacesTheErrorEvenWhenSignedOut) {
    // The description given by the server outranks the code: notAuthenticated alone would lead to
    // the signed-out event, with a text it becomes an ordinary error.
    state->reportError("Failed to join repository",
                       std::make_exception_ptr(CKError(CKError::Code::notAuthenticated, "Account suspended")));
    ASSERT_TRUE(waitForEvents<Event::ShowError>());
    settle();
    EXPECT_EQ(recorder->indices(), (std::vector<std::size_t>{errorIndex}));
    EXPECT_EQ(errors()[0].text, "Failed to join repository");
    EXPECT_EQ(errorDescription(errors()[0].error), "Account suspended");
    EXPECT_THROW(std::rethrow_exception(errors()[0].error), TextError);
}

TEST_F(AppStateTest, OtherErrorsKeepTheirOwnDescription) {
    const CKError partial(CKError::Code::partialFailure,
                          CKError::PartialErrors{{CKItemID(std::string("item")), CKError(CKError::Code::unknownItem)}});
    // None of these has a text in the table and none brings a server description: two cloud codes
    // and an error that is not from the cloud.
    const std::vector<std::exception_ptr> kept = {
        std::make_exception_ptr(partial),
        std::make_exception_ptr(CKError(CKError::Code::zoneNotFound)),
        std::make_exception_ptr(TextError("Invalid email: x")),
    };
    LogCapture log;
    for (const auto& error : kept) state->reportError("Failed to add contributor", error);
    ASSERT_TRUE(waitForEvents<Event::ShowError>(kept.size()));
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // Comparing exception pointers proves that the very same exception object was passed on,
        // not a replacement.
        EXPECT_EQ(errors()[i].error, kept[i]);
        EXPECT_EQ(log.texts().at(i), "Failed to add contributor: " + errorDescription(kept[i]));
    }
    EXPECT_EQ(errorDescription(kept[0]), partial.localizedDescription());
    EXPECT_EQ(errorDescription(kept[2]), "Invalid email: x");
}

TEST_F(AppStateTest, ASignedOutAccountShowsTheSignedOutStateForARealLoad) {
    // The error comes from a real load here and not from a made-up exception, so the path through
    // the back end is covered as well.
    faults().setSignedOut(true);
    state->loadRepositories();
    ASSERT_TRUE(waitForEvents<Event::ShowSignedOut>());
    settle();
    EXPECT_TRUE(errors().empty());
}

TEST_F(AppStateTest, AConflictOfTheCloudIsShownWithTheCloudsOwnDescription) {
    signIn("bob", "bob@example.com");
    const std::string url = createListed("demo");
    auto stale = state->repositories().at(url);
    // Another save changes the record after this instance was loaded.
    auto pushed = state->backend()->fetchRepositorySync("demo", CKCurrentUserDefaultName);
    // This save changes the record in the cloud, so the instance held in stale can no longer be
    // saved.
    pushed->refs["refs/heads/master"] = c1;
    pushed->commits[c1] = PartialCommit{t1, {}};
    state->backend()->saveRepository(pushed);

    state->addContributor("bob@example.com", stale);
    ASSERT_TRUE(waitForEvents<Event::ShowError>());
    EXPECT_EQ(errors()[0].text, "Failed to add contributor " + ::quoted("bob@example.com"));
    // The cloud sent a description of its own, so that is shown and not a text from the table.
    EXPECT_EQ(errorDescription(errors()[0].error), "record was changed on the server");
    EXPECT_THROW(std::rethrow_exception(errors()[0].error), TextError);
    // The reload that follows every contributor change brings the current record.
    ASSERT_TRUE(waitFor([&] { return state->repositories().at(url)->refs.count("refs/heads/master") == 1; }));
}

// Updates

TEST_F(AppStateTest, AnUpdateAfterAPushKeepsTheStateAndRefreshesTheSelection) {
    const std::string url = createListed("demo");
    state->select(url);
    auto old = state->selectedRepository();
    // The branch dev has no ref; the head is just a name and can point to it all the same.
    old->selectBranch("dev");
    old->state.selectedView = Repository::View::commits;
    settle();
    recorder->events.clear();

    // The push: a connection's worker loads its own instance, changes the refs and saves them.
    std::shared_ptr<Repository> pushed;
    // Saving on another thread makes the state queue the update for the main thread instead of
    // applying it there. The join waits for the save but pumps nothing, which is why the old
    // instance must still be in place afterwards.
    std::thread worker([&] {
        pushed = state->backend()->fetchRepositorySync("demo", CKCurrentUserDefaultName);
        pushed->refs["refs/heads/master"] = c1;
        pushed->commits[c1] = PartialCommit{t1, {}};
        pushed->trees[t1] = PartialTree{};
        state->backend()->saveRepository(pushed);
    });
    worker.join();
    // Until the main thread takes its turn, it sees the old state whole.
    EXPECT_EQ(state->repositories().at(url), old);
    EXPECT_EQ(state->selectedRepository(), old);

    ASSERT_TRUE(waitForEvents<Event::RepositoryModified>());
    EXPECT_EQ(recorder->all<Event::RepositoryModified>().at(0).url, url);
    // The instance the worker saved is itself put in the list and receives the user's head and
    // tab, while its refs stay those of the push.
    EXPECT_EQ(state->repositories().at(url), pushed);
    EXPECT_EQ(state->selectedRepository(), pushed);
    EXPECT_EQ(pushed->state.head, "ref: refs/heads/dev");
    EXPECT_EQ(pushed->state.selectedView, Repository::View::commits);
    EXPECT_EQ(pushed->refs.at("refs/heads/master"), c1);
}

TEST_F(AppStateTest, AnUpdateOfAnotherRepositoryLeavesTheSelectionAlone) {
    const std::string demo = createListed("demo");
    const std::string other = createListed("other");
    state->select(demo);
    auto selected = state->selectedRepository();

    auto reloaded = state->backend()->fetchRepositorySync("other", CKCurrentUserDefaultName);
    // The update replaces the entry with the same URL, and since that is not the selected one, the
    // selection keeps its instance.
    state->update(reloaded);
    ASSERT_TRUE(waitForEvents<Event::RepositoryModified>());
    EXPECT_EQ(state->repositories().at(other), reloaded);
    EXPECT_EQ(state->selectedRepository(), selected);
}

TEST_F(AppStateTest, AFailedReloadIsReportedWithTheName) {
    // The repository exists neither in the list nor in the cloud. A failed reload adds no entry
    // for it.
    state->reloadRepository(std::make_shared<Repository>("ghost"));
    ASSERT_TRUE(waitForEvents<Event::ShowError>());
    EXPECT_EQ(errors()[0].text, "Failed to load " + ::quoted("ghost"));
    EXPECT_TRUE(state->repositories().empty());
}

} // namespace
