/*
 * Runs a Backend through its blocking and its callback methods against the test cloud that
 * CloudTest sets up, with alice as the usual owner and bob or carol as other accounts. The tests
 * mostly change an in-memory Repository, save it, then load a second copy and compare, so they
 * check what was stored and not only what the caller holds. Conflicts come from loading two copies
 * before either is saved: the first save moves the record on and the other copy is then stale.
 * Callback tests hand a Delivery to the backend and pump the main queue on the test thread until
 * it is filled. Faults and delays are set on an account, after the steps that must not feel them.
 */
#include "CloudTestSupport.h"

#include "Core/TextError.h"
#include "cloud/ObjectFetcher.h"
#include "cloud/PreparedMetadata.h"
#include "cloud/RepositoryMeta.h"
#include "cloud/RepositoryRecord.h"
#include "platform/bundle/Bundle.h"
#include "platform/file/WholeFile.h"
#include "support/Thrown.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

namespace {

// Made-up object ids of 40 hex digits, the length of a SHA-1 in hex. Only the metadata names them,
// so the tests never need real commit or tree objects behind them.
const std::string c1(40, '1'), c2(40, '2'), tree1(40, 'e');

class BackendTest : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        // The base set-up has to run first, because the backend is built for alice and this class
        // does not set her up itself.
        backend = backendFor(alice);
    }

    // Goes through the backend on each call and throws on failure. Two calls before a save
    // therefore give two copies that start from the same stored state, which is how the conflict
    // tests make one of them stale.
    std::shared_ptr<Repository> loadOwn(const std::string& name) {
        return backend->fetchRepositorySync(name, CKCurrentUserDefaultName);
    }

    /// The files in the cache's temporary directory.
    std::vector<std::filesystem::path> temporaryFiles() const {
        std::vector<std::filesystem::path> files;
        auto directory = backend->store()->root / "zzz";
        // With the error_code overload a directory that does not exist yields the end iterator
        // instead of an exception. An empty result thus means either no directory or no files in
        // it.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(directory, error)) files.push_back(entry.path());
        return files;
    }

    // Changes only the instance in memory; nothing is stored until it is saved. Commits pile up:
    // after calls with c1 and then c2, master is c2 but the commits hold both, and both name the
    // one empty tree.
    static void pointMasterAt(Repository& repository, const std::string& commit) {
        repository.refs["refs/heads/master"] = commit;
        repository.commits[commit] = PartialCommit{tree1, {}};
        repository.trees[tree1] = PartialTree{};
    }

    /// The cloud error codes of a failure: its own, and those of its items.
    static std::set<int> codesOf(const std::exception_ptr& error) {
        // The error must not be null, since rethrowing a null exception_ptr is undefined. That is
        // why the tests assert that an error was caught before they ask for its codes.
        std::set<int> codes{errorCode(error)};
        try {
            std::rethrow_exception(error);
        } catch (const CKError& failure) {
            // A save of several records can fail as a whole with the real cause attached to one
            // item. Looking for serverRecordChanged in the set finds it at either level.
            if (auto items = failure.partialErrorsByItemID()) {
                for (const auto& [item, itemError] : *items) codes.insert(static_cast<int>(itemError.code()));
            }
        } catch (...) {}
        // For an exception that is not a CKError the set holds just the one value that errorCode
        // gave.
        return codes;
    }

    std::shared_ptr<Backend> backend;
};

// Sets the update hook alone and leaves the other hooks as a default AppStateHooks has them.
Backend::AppStateHooks updating(std::function<void(std::shared_ptr<Repository>)> update) {
    Backend::AppStateHooks hooks;
    hooks.update = std::move(update);
    return hooks;
}

/// Captures what one asynchronous operation hands to its callback, and on which thread.
template <typename... Values>
struct Delivery {
    // Written last by the callback and read by the waiting thread. Being atomic, a true value also
    // guarantees that the plain fields below are visible to whoever reads it.
    std::atomic<bool> done{false};
    std::thread::id thread;
    std::tuple<Values...> values;
    // Counts deliveries, so that a test can tell an operation that called back twice from one that
    // called back once.
    int calls = 0;

    // The lambda keeps a pointer to this object, so the Delivery must stay alive and in place
    // until the operation has called back. The tests keep it on the stack and wait for done before
    // they leave.
    auto callback() {
        return [this](Values... received) {
            values = std::tuple<Values...>(std::move(received)...);
            thread = std::this_thread::get_id();
            ++calls;
            // Must stay the last statement: set earlier, the waiting thread could read the values
            // while they are still being written.
            done = true;
        };
    }
};

} // namespace

TEST_F(BackendTest, StartsTheObjectFetcherThread) {
    bool found = false;
    // A new thread may not have its name yet when the backend is returned. Up to 50 looks with 10
    // ms between them give it about half a second.
    for (int attempt = 0; attempt < 50 && !found; ++attempt) {
        // Linux keeps one directory per thread of the process here, with the thread's name in
        // comm. Names there are cut to 15 characters; object_fetcher has 14 and so can be compared
        // whole.
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            if (name == "object_fetcher") found = true;
        }
        if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(backend->queue.label(), "backend");
    EXPECT_TRUE(backend->queue.isConcurrent());
    EXPECT_EQ(backend->queue.qos(), QualityOfService::userInitiated);
    EXPECT_EQ(backend->fetcher().pendingRequests.count(), 0u);
}

TEST_F(BackendTest, CreatedRepositoryHasVersionTwoNoMetaAndAnIconShare) {
    auto created = backend->createRepositorySync("demo");
    EXPECT_EQ(created->name, "demo");
    EXPECT_EQ(created->id, repositoryZoneName("demo"));
    EXPECT_EQ(created->owner, CKCurrentUserDefaultName);
    EXPECT_TRUE(created->refs.empty());
    EXPECT_EQ(created->state.head, "ref: refs/heads/master");

    // The checks above looked at the instance that creation returned; from here on they look at
    // what the cloud gives back.
    auto loaded = loadOwn("demo");
    EXPECT_EQ(loaded->record->recordType(), "repository");
    EXPECT_EQ(loaded->record->get<std::string>("name"), "demo");
    EXPECT_EQ(loaded->record->get<std::int64_t>("version"), 2);
    EXPECT_FALSE(loaded->record->objectForKey("meta"));
    EXPECT_EQ(loaded->share->get<std::string>(CKShare::SystemFieldKey::title), "demo");
    auto thumbnail = loaded->share->get<CKBytes>(CKShare::SystemFieldKey::thumbnailImageData);
    ASSERT_TRUE(thumbnail);
    // Compared byte for byte with the bundled icon, so the image must reach the share without
    // being converted.
    EXPECT_EQ(*thumbnail, readWholeFile(bundle::resourcePath("icon", "tiff")).toBytes());
    // A TIFF file starts with its byte order mark and the number 42.
    ASSERT_GE(thumbnail->size(), 4u);
    EXPECT_TRUE((*thumbnail)[0] == 'I' || (*thumbnail)[0] == 'M');
    // No meta field was written, so there is no outline whose size could be counted.
    EXPECT_EQ(loaded->metaSize, 0);
}

TEST_F(BackendTest, CreateGoesOnInAZoneThatExists) {
    // Stands for a creation that got as far as the zone and no further. The zone alone must not
    // count as an existing repository.
    createZone(*alice->privateCloudDatabase(), repositoryZoneID("demo", CKCurrentUserDefaultName));
    LogCapture log;
    backend->createRepositorySync("demo");
    EXPECT_EQ(loadOwn("demo")->name, "demo");
    auto texts = log.texts();
    // Guards the access to the first entry below. The other entries are left open, because loading
    // the repository may log as well.
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], ">> creating private zone " + repositoryZoneName("demo"));
}

TEST_F(BackendTest, ASecondCreateIsRefusedAndReplacesNothing) {
    backend->createRepositorySync("demo");
    auto pushed = loadOwn("demo");
    // Gives the stored repository content that an empty new one lacks. Had the second creation
    // replaced the record, this ref would be gone on reload.
    pointMasterAt(*pushed, c1);
    backend->saveRepository(pushed);

    std::exception_ptr error;
    try {
        backend->createRepositorySync("demo");
    } catch (...) {
        error = std::current_exception();
    }
    ASSERT_TRUE(error);
    // The refusal comes from the record that is already there, not from the zone, which the test
    // above shows to be no obstacle.
    EXPECT_TRUE(codesOf(error).contains(static_cast<int>(CKError::Code::serverRecordChanged)));

    auto reloaded = loadOwn("demo");
    EXPECT_EQ(reloaded->refs.at("refs/heads/master"), c1);
    EXPECT_EQ(backend->loadRepositoriesSync().size(), 1u);
}

TEST_F(BackendTest, ListsAndDeletesOwnRepositories) {
    backend->createRepositorySync("one");
    backend->createRepositorySync("two");
    auto repositories = backend->loadRepositoriesSync();
    ASSERT_EQ(repositories.size(), 2u);

    LogCapture log;
    auto one = loadOwn("one");
    backend->deleteRepositorySync(*one);
    auto texts = log.texts();
    // Searched for and not compared by position, since the capture also covers the load before the
    // deletion.
    EXPECT_TRUE(std::ranges::find(texts, ">> deleting private zone " + one->id) != texts.end());
    repositories = backend->loadRepositoriesSync();
    ASSERT_EQ(repositories.size(), 1u);
    EXPECT_EQ(repositories[0]->name, "two");
}

TEST_F(BackendTest, MetadataSaveWritesVersionTwoAndRemovesItsFile) {
    backend->createRepositorySync("demo");
    auto repository = loadOwn("demo");
    pointMasterAt(*repository, c1);
    // Arbitrary entries, so that the reload below proves that blobs and packs survive the round
    // trip as well as refs and commits.
    repository->blobs[c2] = 5;
    repository->packs["111"] = 77;

    std::vector<std::shared_ptr<Repository>> updated;
    backend->setAppStateHooks(updating([&](std::shared_ptr<Repository> saved) { updated.push_back(saved); }));
    LogCapture log;
    backend->saveRepository(repository);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{">> saving repository demo", "<< saved repository demo"}));
    // The save writes the size back into the instance it was given. Encoding the same repository
    // again must give the same length, or this comparison would fail.
    EXPECT_EQ(repository->metaSize, static_cast<std::int64_t>(metadataAsset(*repository).size()));
    // Compares pointers, not contents: the hook must get the very instance that was saved, and get
    // it once.
    EXPECT_EQ(updated, std::vector<std::shared_ptr<Repository>>{repository});
    EXPECT_TRUE(temporaryFiles().empty());

    auto reloaded = loadOwn("demo");
    EXPECT_EQ(reloaded->refs, repository->refs);
    EXPECT_EQ(reloaded->commits, repository->commits);
    EXPECT_EQ(reloaded->blobs, repository->blobs);
    EXPECT_EQ(reloaded->packs, repository->packs);
    EXPECT_EQ(reloaded->metaSize, repository->metaSize);
    EXPECT_EQ(reloaded->record->get<std::int64_t>("version"), 2);
}

TEST_F(BackendTest, SavingAPlaceholderFailsBeforeAnythingIsWritten) {
    // Built from a name alone, without the cloud record that a loaded repository carries and that
    // a save has to update.
    auto placeholder = std::make_shared<Repository>("demo");
    LogCapture log;
    auto error = thrown<TextError>([&] { backend->saveRepository(placeholder); });
    ASSERT_TRUE(error) << "no error";
    EXPECT_STREQ(error->what(), "Failed to save repository demo");
    // A save that starts logs its ">> saving" line first, so an empty log shows that the check
    // comes before that point.
    EXPECT_TRUE(log.texts().empty());
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(BackendTest, TheLaterOfTwoMetadataSavesFromTwoLoadedCopiesIsRefused) {
    backend->createRepositorySync("demo");
    auto first = loadOwn("demo");
    // Loaded before either save, so both copies carry the same change tag. Once the first is saved
    // that tag is out of date, and the second save is refused instead of overwriting it.
    auto second = loadOwn("demo");
    pointMasterAt(*first, c1);
    pointMasterAt(*second, c2);

    int updates = 0;
    backend->setAppStateHooks(updating([&](std::shared_ptr<Repository>) { ++updates; }));
    backend->saveRepository(first);
    // Starts after the first save, so that the log holds the lines of the refused save alone.
    LogCapture log;
    std::exception_ptr error;
    try {
        backend->saveRepository(second);
    } catch (...) {
        error = std::current_exception();
    }
    ASSERT_TRUE(error);
    EXPECT_TRUE(codesOf(error).contains(static_cast<int>(CKError::Code::serverRecordChanged)));
    EXPECT_EQ(log.texts(), (std::vector<std::string>{">> saving repository demo", "error saving repository demo"}));
    // A refused save must leave the instance's size at its loaded value, zero here, because none
    // of its metadata was stored.
    EXPECT_EQ(second->metaSize, 0);
    // The one update belongs to the first save; a refused save must not tell the app that
    // something changed.
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(temporaryFiles().empty());
    EXPECT_EQ(loadOwn("demo")->refs.at("refs/heads/master"), c1);
}

TEST_F(BackendTest, ARefusedSaveWithARebaseIsTakenOntoTheCurrentRecordAndSaved) {
    backend->createRepositorySync("demo");
    auto first = loadOwn("demo");
    auto second = loadOwn("demo");
    pointMasterAt(*first, c1);
    second->refs["refs/heads/topic"] = c2;
    second->commits[c2] = {tree1, {}};
    std::vector<std::shared_ptr<Repository>> updated;
    backend->setAppStateHooks(updating([&](std::shared_ptr<Repository> saved) { updated.push_back(saved); }));
    backend->saveRepository(first);

    int rebases = 0;
    // The callback gets the repository as it is now stored, not the second copy. The changes made
    // to the second copy are not carried over by themselves, so the callback has to make them
    // again.
    auto saved = backend->saveRepository(second, [&](Repository& current) {
        ++rebases;
        // The current record has the other save's refs; this save's change goes on top.
        EXPECT_EQ(current.refs, (RefMap{{"refs/heads/master", c1}}));
        current.refs["refs/heads/topic"] = c2;
        current.commits[c2] = {tree1, {}};
    });
    EXPECT_EQ(rebases, 1);
    // The result is another instance than the one passed in. A caller that goes on working has to
    // keep the returned one, since the old copy still has the stale state.
    EXPECT_NE(saved, second);
    auto reloaded = loadOwn("demo");
    EXPECT_EQ(reloaded->refs, (RefMap{{"refs/heads/master", c1}, {"refs/heads/topic", c2}}));
    EXPECT_TRUE(reloaded->commits.contains(c1));
    EXPECT_TRUE(reloaded->commits.contains(c2));
    // One update for the first save and one for the rebased save. The refused try in between adds
    // none, and the last update carries the returned instance.
    ASSERT_EQ(updated.size(), 2u);
    EXPECT_EQ(updated.back(), saved);
    EXPECT_GT(saved->metaSize, 0);
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(BackendTest, ARebaseThatGivesUpOrNeverCatchesUpLeavesTheOtherSave) {
    backend->createRepositorySync("demo");
    auto first = loadOwn("demo");
    auto second = loadOwn("demo");
    pointMasterAt(*first, c1);
    pointMasterAt(*second, c2);
    backend->saveRepository(first);

    struct GiveUp {};
    // An exception from the rebase reaches the caller with its type unchanged and ends the save,
    // so callers can use their own types to call it off.
    EXPECT_THROW(backend->saveRepository(second, [](Repository&) { throw GiveUp{}; }), GiveUp);
    EXPECT_EQ(loadOwn("demo")->refs.at("refs/heads/master"), c1);

    // Another save gets in before each try: the tries are bounded and the conflict is thrown.
    int rebases = 0;
    std::exception_ptr error;
    try {
        backend->saveRepository(second, [&](Repository& current) {
            ++rebases;
            // Saves through the same backend from inside the callback. A save must therefore not
            // hold a lock during the rebase that a nested save on the same thread would need.
            auto competitor = loadOwn("demo");
            // A new ref name in each round, so that each competing save really changes the record
            // and makes the pending one stale again.
            competitor->refs["refs/heads/other" + std::to_string(rebases)] = c1;
            backend->saveRepository(competitor);
            current.refs["refs/heads/master"] = c2;
        });
    } catch (...) {
        error = std::current_exception();
    }
    ASSERT_TRUE(error);
    EXPECT_TRUE(codesOf(error).contains(static_cast<int>(CKError::Code::serverRecordChanged)));
    // Pins the limit on retries: after nine rebases the conflict is thrown. A change to that limit
    // has to be made here too.
    EXPECT_EQ(rebases, 9);
    // The competitors start from the stored state and add other refs only, so master keeps c1
    // unless the refused save got through.
    EXPECT_EQ(loadOwn("demo")->refs.at("refs/heads/master"), c1);
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(BackendTest, ASaveTakesAPreparedAssetOnlyForTheRefsAndPacksItHas) {
    backend->createRepositorySync("demo");
    for (bool sameRefs : {true, false}) {
        SCOPED_TRACE(sameRefs ? "prepared for its refs" : "prepared for other refs");
        auto repository = loadOwn("demo");
        pointMasterAt(*repository, sameRefs ? c1 : c2);
        repository->packs["111"] = 77;
        // Prepared for master at c1 in both rounds. In the first round the repository's master is
        // c1 and the refs match; in the second it is c2, so the asset describes other refs than
        // those being saved.
        auto prepared = backend->prepareMetadata(repository, {{"refs/heads/master", c1}});
        prepared->setPacks(repository->packs);
        // There is no rebase here, and the raw pointer leaves ownership with the test, so the
        // prepared object has to outlive the call.
        backend->saveRepository(repository, nullptr, prepared.get());

        // Taken, it has nothing left to give; not taken, the save wrote its own asset.
        EXPECT_EQ(prepared->take(*repository), std::nullopt);
        EXPECT_EQ(repository->metaSize, static_cast<std::int64_t>(metadataAsset(*repository).size()));
        auto reloaded = loadOwn("demo");
        EXPECT_EQ(reloaded->refs, repository->refs);
        EXPECT_EQ(reloaded->commits, repository->commits);
        EXPECT_EQ(reloaded->packs, repository->packs);
        // Dropping the object has to clean up whatever file it still has. The directory is checked
        // only afterwards, as an asset that was not taken may remain until then.
        prepared.reset();
        EXPECT_TRUE(temporaryFiles().empty());
    }
}

TEST_F(BackendTest, ARebasedOrRefusedSaveNeverSendsThePreparedAsset) {
    backend->createRepositorySync("demo");
    auto first = loadOwn("demo");
    auto second = loadOwn("demo");
    // Another copy as loaded, with a record of its own.
    auto third = std::make_shared<Repository>(*second);
    // The record is held by pointer, so the copied Repository would share it with the second one.
    // A save of the second could then refresh the third's record, and the third would no longer be
    // stale as the last part needs.
    third->record = second->record->copy();
    pointMasterAt(*first, c1);
    backend->saveRepository(first);

    // Prepared for the second save's refs and packs exactly; the other save changed the record.
    auto prepareFor = [&](const std::shared_ptr<Repository>& repository) {
        // Passing the repository's own refs and packs makes the asset match exactly. Only the
        // conflict can then be the reason for not using it.
        auto prepared = backend->prepareMetadata(repository, repository->refs);
        prepared->setPacks(repository->packs);
        return prepared;
    };
    second->refs = {{"refs/heads/topic", c2}};
    second->commits[c2] = {tree1, {}};
    // This asset knows the topic ref alone. After the rebase the repository has master at c1 and
    // topic at c2, so sending the asset would drop the first save's ref and commit.
    auto prepared = prepareFor(second);
    auto saved = backend->saveRepository(
        second,
        [&](Repository& current) {
            current.refs["refs/heads/topic"] = c2;
            current.commits[c2] = {tree1, {}};
        },
        prepared.get());
    auto reloaded = loadOwn("demo");
    EXPECT_EQ(reloaded->refs, (RefMap{{"refs/heads/master", c1}, {"refs/heads/topic", c2}}));
    EXPECT_TRUE(reloaded->commits.contains(c1));
    EXPECT_EQ(saved->metaSize, static_cast<std::int64_t>(metadataAsset(*saved).size()));

    // A rebase that refuses the push leaves the other save as it was.
    pointMasterAt(*third, c2);
    // Replaces the earlier prepared object, which is allowed because the save that borrowed it has
    // returned.
    prepared = prepareFor(third);
    struct Refused {};
    EXPECT_THROW(backend->saveRepository(third, [](Repository&) { throw Refused{}; }, prepared.get()), Refused);
    EXPECT_EQ(loadOwn("demo")->refs, reloaded->refs);
    prepared.reset();
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(BackendTest, SavesOfOneRepositoryAtTheSameTimeKeepTheirOwnFiles) {
    backend->createRepositorySync("demo");
    std::vector<std::shared_ptr<Repository>> copies;
    for (int i = 0; i < 4; ++i) {
        auto copy = loadOwn("demo");
        // With i from 0 to 3 the ids are forty 1s up to forty 4s, and the blob counts are 200,
        // 400, 600 and 800. Each copy can thus be told from the others by its refs and by its
        // size.
        std::string commit(40, static_cast<char>('1' + i));
        pointMasterAt(*copy, commit);
        // Outlines of different sizes, so that a shared file would be caught half rewritten.
        for (int j = 0; j < 200 * (i + 1); ++j) copy->blobs[std::to_string(j) + std::string(39, 'b')] = j;
        copies.push_back(copy);
    }
    // Each save waits in the store long enough for all files to have been written.
    alice->faults().setDelay(std::chrono::milliseconds(300));
    std::vector<std::exception_ptr> errors(copies.size());
    std::vector<std::thread> savers;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        // The index is captured by value, because the loop variable moves on while the threads
        // run. Each thread writes its own slot of errors, so the vector needs no lock.
        savers.emplace_back([&, i] {
            try {
                backend->saveRepository(copies[i]);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        });
    }
    // Joining comes before reading the errors: it makes sure each slot has its final value.
    for (auto& saver : savers) saver.join();
    alice->faults().setDelay(std::chrono::milliseconds(0));

    std::vector<std::size_t> winners;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        if (!errors[i]) winners.push_back(i);
    }
    // All four copies were loaded with the same change tag, so the cloud can accept just one.
    // Which one is a matter of timing, hence the comparison with the winner found here.
    ASSERT_EQ(winners.size(), 1u);
    auto reloaded = loadOwn("demo");
    EXPECT_EQ(reloaded->refs, copies[winners[0]]->refs);
    EXPECT_EQ(reloaded->blobs, copies[winners[0]]->blobs);
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(BackendTest, AddingAContributorByAnUnknownAddressSavesNothing) {
    backend->createRepositorySync("demo");
    auto repository = loadOwn("demo");
    auto error = thrown<TextError>([&] { backend->addContributorSync("nobody@example.com", *repository); });
    ASSERT_TRUE(error) << "no error";
    EXPECT_STREQ(error->what(), "Invalid email: nobody@example.com");
    // The one participant left is the owner.
    EXPECT_EQ(loadOwn("demo")->participants.size(), 1u);
}

TEST_F(BackendTest, ContributorsAreAddedAndRemoved) {
    // The account must exist before the contributor is added, because an address that belongs to
    // no account is refused.
    signIn("bob", "bob@example.com");
    backend->createRepositorySync("demo");
    backend->addContributorSync("bob@example.com", *loadOwn("demo"));

    auto repository = loadOwn("demo");
    ASSERT_EQ(repository->participants.size(), 2u);
    auto bob = std::ranges::find_if(repository->participants, [](const Participant& p) { return !p.isOwner; });
    ASSERT_NE(bob, repository->participants.end());
    EXPECT_EQ(bob->email, "bob@example.com");
    // Bob has been invited but has not accepted the share yet.
    EXPECT_EQ(bob->status, Participant::Status::pending);
    EXPECT_EQ(bob->shareParticipant->permission(), CKShareParticipant::Permission::readWrite);

    // The iterator points into the participants of this repository, so the instance must not be
    // replaced between the search and the removal.
    backend->removeContributorSync(*bob, *repository);
    EXPECT_EQ(loadOwn("demo")->participants.size(), 1u);
}

TEST_F(BackendTest, ARepositorySavedByAPushTakesAContributorAndASecondSave) {
    // The window keeps the instance a push saved: its record must carry the stored change tag.
    signIn("bob", "bob@example.com");
    backend->createRepositorySync("demo");
    auto repository = loadOwn("demo");
    pointMasterAt(*repository, c1);
    backend->saveRepository(repository);
    backend->addContributorSync("bob@example.com", *repository);
    EXPECT_EQ(loadOwn("demo")->participants.size(), 2u);
    // Still the same instance, with no load in between. Both the save and the contributor change
    // must have refreshed what it holds, or this save would be refused as stale.
    pointMasterAt(*repository, c2);
    backend->saveRepository(repository);
    EXPECT_EQ(loadOwn("demo")->refs.at("refs/heads/master"), c2);
}

TEST_F(BackendTest, ContributorChangesNeedTheRecords) {
    Repository placeholder("demo");
    auto error = thrown<TextError>([&] { backend->addContributorSync("bob@example.com", placeholder); });
    ASSERT_TRUE(error) << "no error";
    EXPECT_STREQ(error->what(), "Failed to add contributor bob@example.com");
    backend->createRepositorySync("demo");
    auto repository = loadOwn("demo");
    // Two ways to lack the records: the placeholder has none of its own, while the loaded
    // repository has them but is given an empty Participant with no share participant behind it.
    for (Repository* target : {&placeholder, repository.get()}) {
        auto error = thrown<TextError>([&] { backend->removeContributorSync(Participant{}, *target); });
        ASSERT_TRUE(error) << "no error";
        EXPECT_STREQ(error->what(), "Failed to delete contributor");
    }
}

TEST_F(BackendTest, AJoinedRepositoryIsListedAndLeavingItKeepsTheOwners) {
    auto bob = signIn("bob", "bob@example.com");
    auto bobBackend = backendFor(bob);
    // Also creates the repository, which is why no creation comes before it.
    shareAndJoin(*backend, "demo", bob, *bobBackend, "bob@example.com");
    auto pushed = loadOwn("demo");
    pointMasterAt(*pushed, c1);
    backend->saveRepository(pushed);

    auto joined = bobBackend->loadRepositoriesSync();
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0]->refs.at("refs/heads/master"), c1);

    LogCapture log;
    // The same call that destroys a repository for its owner only ends the membership here: the
    // joined repository's zone is removed from bob's shared database, and the owner's zone stays.
    bobBackend->deleteRepositorySync(*joined[0]);
    EXPECT_EQ(log.texts().front(), ">> deleting shared zone " + repositoryZoneName("demo"));
    EXPECT_TRUE(bobBackend->loadRepositoriesSync().empty());

    auto owners = loadOwn("demo");
    EXPECT_EQ(owners->refs.at("refs/heads/master"), c1);
    EXPECT_EQ(backend->loadRepositoriesSync().size(), 1u);
}

TEST_F(BackendTest, AnUninvitedUserCannotJoinByTheLink) {
    auto bob = signIn("bob", "bob@example.com");
    auto carol = signIn("carol", "carol@example.com");
    auto carolBackend = backendFor(carol);
    // Bob joins first, which shows that the link works for someone invited. Carol's failure then
    // comes from her missing invitation.
    shareAndJoin(*backend, "demo", bob, *backendFor(bob), "bob@example.com");
    auto link = loadOwn("demo")->shareURL;
    ASSERT_TRUE(link);

    Delivery<Backend::Error> joined;
    carolBackend->joinRepository(*link, joined.callback());
    // Callbacks arrive through the main queue, which runs only while this thread pumps it. Simply
    // blocking here would wait for a callback that cannot run.
    ASSERT_TRUE(pumpUntil(joined.done));
    EXPECT_TRUE(std::get<0>(joined.values));
    EXPECT_TRUE(carolBackend->loadRepositoriesSync().empty());
}

TEST_F(BackendTest, CallbacksRunOnTheMainQueueWithTheirResults) {
    // The test thread pumps the main queue and so plays the main thread.
    const auto mainThread = std::this_thread::get_id();
    auto bob = signIn("bob", "bob@example.com");

    Delivery<std::shared_ptr<Repository>, Backend::Error> created;
    backend->createRepository("demo", created.callback());
    ASSERT_TRUE(pumpUntil(created.done));
    EXPECT_EQ(created.thread, mainThread);
    EXPECT_FALSE(std::get<1>(created.values));
    EXPECT_EQ(std::get<0>(created.values)->name, "demo");
    EXPECT_NE(std::get<0>(created.values)->record, nullptr);

    Delivery<std::shared_ptr<Repository>, Backend::Error> again;
    backend->createRepository("demo", again.callback());
    ASSERT_TRUE(pumpUntil(again.done));
    EXPECT_EQ(again.thread, mainThread);
    EXPECT_TRUE(std::get<1>(again.values));
    EXPECT_EQ(std::get<0>(again.values)->name, "demo");
    // On failure the callback still gets a repository with the asked name, not a null pointer. The
    // missing record is what marks it as a placeholder.
    EXPECT_EQ(std::get<0>(again.values)->record, nullptr);

    Delivery<Backend::RepositoryList, Backend::Error> listed;
    backend->loadRepositories(listed.callback());
    ASSERT_TRUE(pumpUntil(listed.done));
    EXPECT_EQ(listed.thread, mainThread);
    EXPECT_FALSE(std::get<1>(listed.values));
    ASSERT_EQ(std::get<0>(listed.values).size(), 1u);

    Delivery<std::shared_ptr<Repository>, Backend::Error> fetched;
    backend->fetchRepository("demo", CKCurrentUserDefaultName, fetched.callback());
    ASSERT_TRUE(pumpUntil(fetched.done));
    EXPECT_EQ(fetched.thread, mainThread);
    auto demo = std::get<0>(fetched.values);
    ASSERT_NE(demo->record, nullptr);

    Delivery<Backend::Error> added;
    backend->addContributor("bob@example.com", demo, added.callback());
    ASSERT_TRUE(pumpUntil(added.done));
    EXPECT_EQ(added.thread, mainThread);
    EXPECT_FALSE(std::get<0>(added.values)) << errorText(std::get<0>(added.values));

    Delivery<Backend::Error> unknown;
    // Loaded afresh with the blocking method, so that the bad address is the only reason left for
    // a failure.
    backend->addContributor("nobody@example.com", backend->fetchRepositorySync("demo", CKCurrentUserDefaultName),
                            unknown.callback());
    ASSERT_TRUE(pumpUntil(unknown.done));
    EXPECT_EQ(unknown.thread, mainThread);
    EXPECT_EQ(errorText(std::get<0>(unknown.values)), "Invalid email: nobody@example.com");

    auto withBob = backend->fetchRepositorySync("demo", CKCurrentUserDefaultName);
    auto bobParticipant = std::ranges::find_if(withBob->participants, [](const Participant& p) { return !p.isOwner; });
    ASSERT_NE(bobParticipant, withBob->participants.end());
    Delivery<Backend::Error> removed;
    backend->removeContributor(*bobParticipant, withBob, removed.callback());
    ASSERT_TRUE(pumpUntil(removed.done));
    EXPECT_EQ(removed.thread, mainThread);
    EXPECT_FALSE(std::get<0>(removed.values));

    Delivery<Backend::Error> deleted;
    backend->deleteRepository(backend->fetchRepositorySync("demo", CKCurrentUserDefaultName), deleted.callback());
    ASSERT_TRUE(pumpUntil(deleted.done));
    EXPECT_EQ(deleted.thread, mainThread);
    EXPECT_FALSE(std::get<0>(deleted.values));
    EXPECT_TRUE(backend->loadRepositoriesSync().empty());

    // Checked at the very end, since the pumping for later operations would also have run a
    // second, late call of an earlier callback.
    for (int* calls : {&created.calls, &again.calls, &listed.calls, &fetched.calls, &added.calls, &unknown.calls,
                       &removed.calls, &deleted.calls}) {
        EXPECT_EQ(*calls, 1);
    }
}

TEST_F(BackendTest, FailuresReachTheCallbackWithTheEmptyValue) {
    const auto mainThread = std::this_thread::get_id();
    backend->createRepositorySync("demo");

    // Applies to one operation and is then used up. It is set after the creation, which would
    // otherwise take the failure meant for the listing.
    alice->faults().failNextOperation(CKError::Code::networkFailure);
    Delivery<Backend::RepositoryList, Backend::Error> listed;
    backend->loadRepositories(listed.callback());
    ASSERT_TRUE(pumpUntil(listed.done));
    EXPECT_EQ(listed.thread, mainThread);
    EXPECT_TRUE(std::get<0>(listed.values).empty());
    EXPECT_EQ(errorCode(std::get<1>(listed.values)), static_cast<int>(CKError::Code::networkFailure));

    Delivery<std::shared_ptr<Repository>, Backend::Error> fetched;
    // Naming another owner makes the backend look for a shared repository, and none is shared with
    // alice under this name.
    backend->fetchRepository("demo", "_0123456789abcdef0123456789abcdef", fetched.callback());
    ASSERT_TRUE(pumpUntil(fetched.done));
    EXPECT_EQ(fetched.thread, mainThread);
    EXPECT_EQ(errorText(std::get<1>(fetched.values)), "shared repository demo does not exist");
    auto placeholder = std::get<0>(fetched.values);
    EXPECT_EQ(placeholder->name, "demo");
    // The placeholder is built from the name alone, so it carries the default owner and not the
    // one that was asked for.
    EXPECT_EQ(placeholder->owner, CKCurrentUserDefaultName);
    EXPECT_EQ(placeholder->record, nullptr);

    Delivery<Backend::Error> joined;
    backend->joinRepository("no link", joined.callback());
    ASSERT_TRUE(pumpUntil(joined.done));
    EXPECT_EQ(joined.thread, mainThread);
    EXPECT_TRUE(std::get<0>(joined.values));

    // Makes the deletion fail in the cloud, so the error must reach the callback unchanged and the
    // stored repository must survive. The listing at the end works again because the fault is
    // spent.
    alice->faults().failNextOperation(CKError::Code::permissionFailure);
    Delivery<Backend::Error> deleted;
    backend->deleteRepository(std::make_shared<Repository>("demo"), deleted.callback());
    ASSERT_TRUE(pumpUntil(deleted.done));
    EXPECT_EQ(deleted.thread, mainThread);
    EXPECT_EQ(errorCode(std::get<0>(deleted.values)), static_cast<int>(CKError::Code::permissionFailure));
    EXPECT_EQ(backend->loadRepositoriesSync().size(), 1u);
}

TEST_F(BackendTest, ASharedHandedOverIsAcceptedSilentlyOrReportedOnTheMainThread) {
    const auto mainThread = std::this_thread::get_id();
    auto bob = signIn("bob", "bob@example.com");
    auto bobBackend = backendFor(bob);
    backend->createRepositorySync("demo");
    backend->addContributorSync("bob@example.com", *loadOwn("demo"));
    auto metadata = fetchShareMetadata(*bob, *loadOwn("demo")->shareURL);

    // The hook may run on a thread other than this one if the backend gets it wrong, which is just
    // what the test looks for. The reports are therefore guarded.
    std::mutex lock;
    std::vector<std::pair<std::string, std::thread::id>> reports;
    std::atomic<bool> reported{false};
    Backend::AppStateHooks hooks;
    hooks.reportError = [&](const std::string& what, Backend::Error error) {
        std::lock_guard hold(lock);
        reports.emplace_back(what + ": " + (error ? "error" : "none"), std::this_thread::get_id());
        // Set after the report is stored, so that the wait below ends only when there is something
        // to read.
        reported = true;
    };
    bobBackend->setAppStateHooks(hooks);

    // Set on bob's account, because accepting the share is his operation and not alice's.
    bob->faults().failNextOperation(CKError::Code::networkUnavailable);
    bobBackend->acceptShare(metadata);
    ASSERT_TRUE(pumpUntil(reported));
    {
        // Held only within this block. The hook locks the same mutex and runs on this thread while
        // the queue is pumped, so keeping the lock during the pumping below would block it for
        // good.
        std::lock_guard hold(lock);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].first, "Failed to join repository: error");
        EXPECT_EQ(reports[0].second, mainThread);
    }

    // The same metadata can be used again, as the first try failed.
    bobBackend->acceptShare(metadata);
    std::atomic<bool> listed{false};
    // Accepting has no callback for success, so the test watches bob's list instead. Each of up to
    // 100 rounds pumps for 20 ms, about two seconds plus the time of the listings.
    for (int attempt = 0; attempt < 100 && !listed; ++attempt) {
        runMainQueue(std::chrono::milliseconds(20));
        listed = bobBackend->loadRepositoriesSync().size() == 1;
    }
    EXPECT_TRUE(listed);
    // Gives a late report the chance to arrive, so that the count below proves the success was
    // silent.
    runMainQueue(std::chrono::milliseconds(50));
    std::lock_guard hold(lock);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(BackendTest, JoiningByLinkListsTheRepositoryFromTheSharedDatabase) {
    auto bob = signIn("bob", "bob@example.com");
    auto bobBackend = backendFor(bob);
    backend->createRepositorySync("demo");
    backend->addContributorSync("bob@example.com", *loadOwn("demo"));
    auto link = loadOwn("demo")->shareURL;
    ASSERT_TRUE(link);

    Delivery<Backend::Error> joined;
    bobBackend->joinRepository(*link, joined.callback());
    ASSERT_TRUE(pumpUntil(joined.done));
    EXPECT_EQ(joined.thread, std::this_thread::get_id());
    EXPECT_FALSE(std::get<0>(joined.values)) << errorText(std::get<0>(joined.values));
    auto repositories = bobBackend->loadRepositoriesSync();
    ASSERT_EQ(repositories.size(), 1u);
    // Seen from bob's side the owner is alice's own record name. The placeholder name for the
    // current user would stand for bob himself.
    EXPECT_EQ(repositories[0]->owner, aliceAccount.userRecordName);
}

TEST_F(BackendTest, OperationsRunAtTheSameTimeAndFinishInTheirOwnOrder) {
    backend->createRepositorySync("demo");
    // A listing costs four cloud operations, loading one repository a single one.
    alice->faults().setDelay(std::chrono::milliseconds(150));
    // Needs no lock although two operations are under way, since both callbacks run on the main
    // queue and so on this thread.
    std::vector<std::string> finished;
    std::atomic<bool> listed{false}, fetched{false};
    backend->loadRepositories([&](Backend::RepositoryList, Backend::Error) {
        finished.push_back("list");
        listed = true;
    });
    backend->fetchRepository("demo", CKCurrentUserDefaultName, [&](std::shared_ptr<Repository>, Backend::Error) {
        finished.push_back("fetch");
        fetched = true;
    });
    // Waits for both callbacks but for 30 seconds at most, so a lost callback shows up as a failed
    // comparison and not as a test that hangs.
    runMainQueue([&] { return listed && fetched; }, std::chrono::seconds(30));
    alice->faults().setDelay(std::chrono::milliseconds(0));
    EXPECT_EQ(finished, (std::vector<std::string>{"fetch", "list"}));
}
