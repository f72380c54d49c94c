// The application's shell for tests that end it from outside, as a user quits it:
//
//   vorlane-shell-probe CLOUD_DIRECTORY CACHE_DIRECTORY ACCOUNT [--delay MILLISECONDS] [--claim PATH]
//
// Runs offscreen with its git server on a free port of 127.0.0.1 and prints "port N" once it
// listens. "--delay" makes every cloud operation wait that long first; "--claim" takes the
// single-instance channel at PATH and prints "claimed". A line "quit" on standard input
// triggers the Quit menu item; the process then ends as the application does.

#include "cloud/AppState.h"
#include "platform/cloudkit/CKContainer.h"
#include "ui/ApplicationShell.h"
#include "ui/InstanceChannel.h"
#include "ui/kit/MainQueueAdapter.h"

#include <QApplication>
#include <QSocketNotifier>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s CLOUD CACHE ACCOUNT [--delay MS] [--claim PATH]\n", argv[0]);
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int delay = 0;
    const char* claim = nullptr;
    for (int i = 4; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--delay") == 0) delay = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--claim") == 0) claim = argv[i + 1];
    }
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    installMainQueueAdapter();

    std::unique_ptr<InstanceChannel> channel;
    if (claim) {
        channel = std::make_unique<InstanceChannel>(QString::fromLocal8Bit(claim));
        std::printf("%s\n", channel->claim() ? "claimed" : "taken");
        std::fflush(stdout);
    }

    AppState::configure(argv[2], argv[1], argv[3]);
    appState().backend()->container()->faults().setDelay(std::chrono::milliseconds(delay));
    ApplicationShell shell({0, [](int port) {
                                std::printf("port %d\n", port);
                                std::fflush(stdout);
                            }});
    shell.launch({});

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char buffer[256];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, std::size_t(count));
        if (pending.find("quit\n") != std::string::npos) shell.quitAction()->trigger();
    });

    const int code = application.exec();
    std::fflush(stdout);
    // As the application: the back end's threads are not waited for.
    std::_Exit(code);
}
