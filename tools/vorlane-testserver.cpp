// Runs the back end, the cache and the git server without a window, for end-to-end tests and
// benchmarks: prints "listening PORT" once it accepts, runs until killed or stdin closes.

#include "Store.h"
#include "cloud/AppState.h"
#include "cloud/Backend.h"
#include "platform/cloudkit/CKContainer.h"
#include "platform/cloudkit/CKRecordID.h"
#include "platform/dispatch/DispatchQueue.h"
#include "server/Server.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The three optional fields stay empty unless given on the command line, which lets main tell "not
// given" from a value and skip the configuration when none was set.
struct Options {
    std::optional<std::filesystem::path> cache;
    std::optional<std::filesystem::path> cloud;
    std::optional<std::string> account;
    int port = gitPort;
    std::vector<std::string> create;
};

// Exits with 2, while a failed create or listen gives 1, so a calling script can tell a bad
// command line from a failed start.
[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "vorlane-testserver: " << problem << "\n"
              << "usage: vorlane-testserver [--cache DIR] [--cloud DIR] [--account NAME] [--port N] "
                 "[--create NAME]...\n";
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        // Every option takes exactly one value, so this check covers them all before the next
        // argument is read. A repeated option overwrites the earlier value, except --create, which
        // collects names.
        if (i + 1 >= argc) usage("missing value for " + option);
        std::string value = argv[++i];
        if (option == "--cache")
            options.cache = value;
        else if (option == "--cloud")
            options.cloud = value;
        else if (option == "--account")
            options.account = value;
        else if (option == "--create")
            options.create.push_back(value);
        else if (option == "--port") {
            try {
                // stoi stops at the first character it can't use: "80x" gives 80 with used = 2,
                // but the size is 3, so it is refused. The throw lands in the catch below, along
                // with stoi's own errors for non-numbers and overflow.
                std::size_t used = 0;
                options.port = std::stoi(value, &used);
                if (used != value.size() || options.port < 0 || options.port > 65535) throw std::out_of_range(value);
            } catch (const std::exception&) {
                usage("invalid port " + value);
            }
        } else {
            usage("unknown option " + option);
        }
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    Options options = parse(argc, argv);
    // One given option is enough to configure all three settings; the others get their defaults.
    // This comes before the environment is obtained below.
    if (options.cache || options.cloud || options.account) {
        AppState::configure(options.cache.value_or(Store::defaultRoot()),
                            options.cloud.value_or(CKContainer::defaultDirectory()),
                            options.account.value_or(CKContainer::defaultAccountName()));
    }
    ServerEnvironment environment = applicationServerEnvironment();
    const std::shared_ptr<Backend>& backend = environment.backend;

    // Runs before the server starts, so the named repositories exist by the time "listening" is
    // printed. A name that can be fetched is left alone, which lets a test repeat the same
    // --create.
    for (const std::string& name : options.create) {
        try {
            backend->fetchRepositorySync(name, CKCurrentUserDefaultName);
        } catch (const std::exception&) {
            try {
                backend->createRepositorySync(name);
            } catch (const std::exception& error) {
                std::cerr << "vorlane-testserver: cannot create " << name << ": " << error.what() << "\n";
                return 1;
            }
        }
    }

    std::atomic<bool> finished = false;
    std::atomic<int> exitCode = 0;
    // The lambdas here and in the thread below hold references to main's locals. These stay valid
    // because main never returns past this point; it leaves through _Exit.
    serverQueue().async([&] {
        bool listened = false;
        startServer(options.port, environment, [&](int port) {
            listened = true;
            std::printf("listening %d\n", port);
            // Stdout to a pipe is buffered, so without the flush a waiting test would not see the
            // port.
            std::fflush(stdout);
        });
        if (!listened) {
            std::cerr << "vorlane-testserver: cannot listen on port " << options.port << "\n";
            // Set before finished, so the main thread sees the code once its loop ends.
            exitCode = 1;
        }
        finished = true;
    });
    std::thread([&] {
        char buffer[256];
        // Input is discarded; end of file (0) or an error (-1) ends the loop. With stdin from
        // /dev/null the program therefore stops at once.
        while (::read(0, buffer, sizeof buffer) > 0) {}
        finished = true;
    }).detach();

    // The main thread runs the main queue, where the back end delivers its callbacks.
    while (!finished) runMainQueue([&] { return finished.load(); }, std::chrono::seconds(1));
    // _Exit does not flush stdio buffers, so pending output is written here.
    std::fflush(nullptr);
    // Worker threads still run: leave without destroying what they use.
    std::_Exit(exitCode);
}
