// The commits tab and the ref lists under load, offscreen:
//  1. Opening the commits tab of generated repositories of 1,000 and 100,000 commits: the time
//     to the first screen, the cells and the memory of the row ids then, and the time until the
//     whole history is listed with the longest turn of the loop on the way.
//  2. Selecting a medium generated repository pushed with git through the server, cold (an
//     empty window cache) and warm (everything cached): main-thread time spent delivering
//     objectsLoaded as a share of the whole prefetch, and the longest main-loop turn.
//
// ui_refs_bench [--small N] [--large N] [--medium "GENERATOR ARGUMENTS"]
// Set VORLANE_BENCH_REPOS=DIR to keep the generated repositories between runs.
#include "Core/Commit.h"
#include "Core/Object.h"
#include "GitCatFile.h"
#include "Store.h"
#include "cloud/AppState.h"
#include "cloud/Backend.h"
#include "platform/cloudkit/CKContainer.h"
#include "server/Server.h"
#include "ui/CommitsInfo.h"
#include "ui/RefListInfo.h"
#include "ui/RefsPopUp.h"
#include "ui/kit/CellTable.h"
#include "ui/kit/EventClosure.h"
#include "ui/kit/Clock.h"
#include "ui/kit/LiveAppState.h"
#include "ui/kit/MainQueueAdapter.h"
#include "ui/kit/SceneRegistry.h"
#include "ui/testing/FakeMediaPlayerFactory.h"
#include "ui/testing/FakeWorkspace.h"
#include "ui/testing/MemoryClipboard.h"
#include "ui/testing/RecordingAppState.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

/// The repository generator the benchmark runs; the one place that names it.
const fs::path repositoryGenerator = VORLANE_SOURCE_DIR "/tools/make-repo.py";

double milliseconds(SteadyClock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

std::string run(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[65536];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
    if (::pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
    return output;
}

/// A repository of the generator with the arguments, made once per folder of repositories.
fs::path generated(const fs::path& folder, const std::string& arguments) {
    std::string name;
    for (char c : arguments) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    const fs::path directory = folder / name;
    if (fs::exists(directory / ".git")) return directory;
    fs::remove_all(directory);
    std::printf("generating %s ...\n", arguments.c_str());
    std::fflush(stdout);
    const auto start = SteadyClock::now();
    run("python3 '" + repositoryGenerator.string() + "' " + arguments + " '" + directory.string() + "' > /dev/null");
    std::printf("  generated in %.1f s\n", milliseconds(SteadyClock::now() - start) / 1000);
    return directory;
}

/// A repository outline of the git repository's commits on master, each commit also written
/// to the cache.
std::shared_ptr<Repository> commitHistory(const fs::path& source, Store& store) {
    auto repository = std::make_shared<Repository>();
    repository->name = source.filename().string();
    repository->url = "git://localhost/" + repository->name;
    const std::string git = "git -C '" + source.string() + "' ";
    std::string master = run(git + "rev-parse master");
    master.resize(40);
    repository->refs["refs/heads/master"] = master;
    for (Object& object : catFileObjects(git + "rev-list master | " + git + "cat-file --batch")) {
        Commit commit(object.id, object.data);
        repository->commits[object.id] = {commit.treeId, commit.parentIds};
        store.writeObject(object);
    }
    return repository;
}

struct FirstScreen {
    double milliseconds = 0;
    std::size_t idBytes = 0;
    std::size_t rows = 0;
    std::size_t cells = 0;
    /// Until every row is listed, and the longest turn of the loop on the way.
    double wholeListMilliseconds = 0;
    double longestTurnMilliseconds = 0;
};

std::size_t idBytes(const std::vector<std::string>& ids) {
    std::size_t bytes = ids.capacity() * sizeof(std::string);
    for (const auto& id : ids) bytes += id.capacity() + 1;
    return bytes;
}

/// Opens the commits tab until its first screen is drawn, then runs the loop until the whole
/// history is listed.
FirstScreen openCommitsTab(const UIContext& context) {
    FirstScreen screen;
    const auto start = SteadyClock::now();
    auto view = std::make_unique<CommitsInfo>(context);
    view->resize(900, 700);
    view->show();
    // Layout and paint only: the loop's timers (the rest of the walk) wait.
    QApplication::sendPostedEvents();
    view->grab();
    screen.milliseconds = milliseconds(SteadyClock::now() - start);
    screen.rows = view->list().commits().size();
    screen.cells = view->tableView()->visibleRows().size();
    screen.idBytes = idBytes(view->list().commits());
    while (view->list().walking()) {
        const auto turn = SteadyClock::now();
        QApplication::processEvents();
        screen.longestTurnMilliseconds =
            std::max(screen.longestTurnMilliseconds, milliseconds(SteadyClock::now() - turn));
    }
    screen.wholeListMilliseconds = milliseconds(SteadyClock::now() - start);
    return screen;
}

void measureFirstScreens(const fs::path& folder, int small, int large) {
    std::printf("\n== commits tab: first screen ==\n");
    for (int commits : {small, large}) {
        const fs::path source =
            generated(folder, "--commits " + std::to_string(commits) + " --files 20 --blob-kib 0.2");
        auto store = std::make_shared<Store>(folder / ("cache-" + std::to_string(commits)) / "Objects");
        const auto loadStart = SteadyClock::now();
        auto repository = commitHistory(source, *store);
        std::printf("%d commits: outline and cache filled in %.1f s\n", commits,
                    milliseconds(SteadyClock::now() - loadStart) / 1000);
        RecordingAppState state;
        state.selected = repository;
        FakeWorkspace workspace;
        MemoryClipboard clipboard;
        SystemClock clock;
        SceneRegistry scenes;
        FakeMediaPlayerFactory players;
        const UIContext context{state, store, workspace, clipboard, clock, scenes, players};
        openCommitsTab(context); // warms fonts and styles
        std::vector<FirstScreen> screens;
        for (int i = 0; i < 7; ++i) screens.push_back(openCommitsTab(context));
        std::sort(screens.begin(), screens.end(),
                  [](const FirstScreen& a, const FirstScreen& b) { return a.milliseconds < b.milliseconds; });
        const FirstScreen& median = screens[screens.size() / 2];
        // The part of it that is the first-parent walk of the outline itself.
        std::vector<double> walks;
        for (int i = 0; i < 7; ++i) {
            repository->setHead(repository->state.head);
            const auto walkStart = SteadyClock::now();
            repository->revList();
            walks.push_back(milliseconds(SteadyClock::now() - walkStart));
        }
        std::sort(walks.begin(), walks.end());
        std::printf("%6d commits: first screen %6.2f ms (median of 7, best %.2f) with %zu rows listed, %zu cells, "
                    "row ids %.1f KiB\n"
                    "              whole list of %zu rows after %.2f ms, longest turn %.2f ms, row ids %.1f KiB; "
                    "one whole first-parent walk of the outline %.2f ms\n",
                    commits, median.milliseconds, screens.front().milliseconds, median.rows, median.cells,
                    median.idBytes / 1024.0, repository->revList().size(), median.wholeListMilliseconds,
                    median.longestTurnMilliseconds, idBytes(repository->revList()) / 1024.0, walks[3]);
        std::fflush(stdout);
    }
}

/// Main-thread time of objectsLoaded deliveries: a receiver registered before the views notes
/// the start of each delivery, one registered after them adds up its duration.
struct DeliveryTimer {
    SteadyClock::time_point started;
    SteadyClock::duration spent{};
    SteadyClock::duration longest{};
    std::size_t events = 0;
    std::set<std::string> ids;
    std::shared_ptr<EventClosure> first, last;

    void registerFirst(AppStateAccess& state) {
        first = EventClosure::registered(state, [this](const Event& event) {
            if (event.get<Event::ObjectsLoaded>()) started = SteadyClock::now();
        });
    }
    void registerLast(AppStateAccess& state) {
        last = EventClosure::registered(state, [this](const Event& event) {
            const auto* loaded = event.get<Event::ObjectsLoaded>();
            if (!loaded) return;
            const auto duration = SteadyClock::now() - started;
            spent += duration;
            longest = std::max(longest, duration);
            ++events;
            ids.insert(loaded->ids.begin(), loaded->ids.end());
        });
    }
    void reset() {
        spent = longest = {};
        events = 0;
        ids.clear();
    }
};

/// The longest gap between the ticks of a 1 ms timer: the longest turn of the main loop.
struct TurnWatch {
    QTimer timer;
    SteadyClock::time_point last;
    SteadyClock::duration longest{};

    TurnWatch() {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const auto now = SteadyClock::now();
            longest = std::max(longest, now - last);
            last = now;
        });
    }
    void start() {
        longest = {};
        last = SteadyClock::now();
        timer.start();
    }
};

void selectAndWait(LiveAppState& state, const std::string& url, const std::vector<std::string>& prefetch,
                   DeliveryTimer& deliveries, TurnWatch& turns, const char* label) {
    deliveries.reset();
    turns.start();
    const auto start = SteadyClock::now();
    state.select(url);
    const std::set<std::string> wanted(prefetch.begin(), prefetch.end());
    auto complete = [&] {
        return std::includes(deliveries.ids.begin(), deliveries.ids.end(), wanted.begin(), wanted.end());
    };
    while (!complete()) {
        if (SteadyClock::now() - start > std::chrono::minutes(5)) throw std::runtime_error("the prefetch did not end");
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const auto whole = SteadyClock::now() - start;
    turns.timer.stop();
    std::printf("%-5s prefetch of %zu objects: %8.1f ms; %6zu objectsLoaded events, %8.2f ms on the main thread "
                "(%.2f %%), longest delivery %.2f ms; longest main-loop turn %.1f ms\n",
                label, wanted.size(), milliseconds(whole), deliveries.events, milliseconds(deliveries.spent),
                100 * milliseconds(deliveries.spent) / milliseconds(whole), milliseconds(deliveries.longest),
                milliseconds(turns.longest));
    std::fflush(stdout);
}

void measureSelection(const fs::path& folder, const std::string& arguments) {
    std::printf("\n== selecting %s ==\n", arguments.c_str());
    const fs::path source = generated(folder, arguments);
    const fs::path root = folder / "selection";
    fs::remove_all(root);
    CKContainer::setUpAccount(root / "cloud", "bench", "bench@example.com", {});
    AppState::configure(root / "window" / "Objects", root / "cloud", "bench");
    LiveAppState state;

    // The server's own back end and cache on the same cloud, as another machine's would be.
    auto serverStore = std::make_shared<Store>(root / "server" / "Objects");
    auto serverBackend = Backend::make(CKContainer::open(root / "cloud", "bench"), serverStore);
    auto server = Server::make({serverBackend, serverStore}, 0);
    if (!server) throw std::runtime_error("the server did not start");
    serverQueue().async([server] { server->acceptLoop(); });
    serverBackend->createRepositorySync("medium");
    const auto pushStart = SteadyClock::now();
    run("git -C '" + source.string() + "' push -q git://127.0.0.1:" + std::to_string(server->port()) +
        "/medium 'refs/heads/*:refs/heads/*' 'refs/tags/*:refs/tags/*' 2>&1");
    std::printf("pushed in %.1f s\n", milliseconds(SteadyClock::now() - pushStart) / 1000);

    state.loadRepositories();
    std::string url;
    QElapsedTimer waited;
    waited.start();
    while (url.empty()) {
        if (waited.elapsed() > 60000) throw std::runtime_error("the repository did not load");
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        for (const auto& [key, repository] : state.repositories()) {
            if (repository->name == "medium" && !repository->refs.empty()) url = key;
        }
    }
    const auto prefetch = prefetchOrder(*state.repositories().at(url));

    FakeWorkspace workspace;
    MemoryClipboard clipboard;
    SystemClock clock;
    SceneRegistry scenes;
    FakeMediaPlayerFactory players;
    const UIContext context{state, state.store(), workspace, clipboard, clock, scenes, players};
    DeliveryTimer deliveries;
    deliveries.registerFirst(state);
    // The views that listen while a repository is selected: the commits tab with its pop-up,
    // the file browser's pop-up, the branches and tags tabs.
    CommitsInfo commits(context);
    RefsPopUp filesPopUp(context);
    BranchesInfo branches(context);
    TagsInfo tags(context);
    deliveries.registerLast(state);
    commits.resize(900, 700);
    commits.show();
    TurnWatch turns;

    selectAndWait(state, url, prefetch, deliveries, turns, "cold");
    state.select(std::nullopt);
    QApplication::processEvents();
    selectAndWait(state, url, prefetch, deliveries, turns, "warm");
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int small = 1000, large = 100000;
    std::string medium = "--commits 3000 --files 2000 --blob-kib 4";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--small")
            small = std::atoi(argv[i + 1]);
        else if (option == "--large")
            large = std::atoi(argv[i + 1]);
        else if (option == "--medium")
            medium = argv[i + 1];
    }
    QApplication application(argc, argv);
    installMainQueueAdapter();

    const char* kept = std::getenv("VORLANE_BENCH_REPOS");
    fs::path folder;
    if (kept) {
        folder = kept;
        fs::create_directories(folder);
    } else {
        std::string pattern = (fs::temp_directory_path() / "ui-refs-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
    }
    int status = 0;
    try {
        measureFirstScreens(folder, small, large);
        measureSelection(folder, medium);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ui_refs_bench: %s\n", error.what());
        status = 1;
    }
    std::fflush(stdout);
    std::error_code ignored;
    if (!kept)
        fs::remove_all(folder, ignored);
    else
        fs::remove_all(folder / "selection", ignored);
    // The fetcher and server threads never end: leave without running destructors under them.
    std::_Exit(status);
}
