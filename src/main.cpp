/*
 * Starts the git server on its own queue while the main thread serves the main queue, until
 * startServer returns.
 */
#include "platform/bundle/Bundle.h"
#include "platform/dispatch/DispatchQueue.h"
#include "server/Server.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>

int main() {
    std::cout << "Vorlane " << bundle::shortVersion().value_or("") << "\n"
              << "The window is not built yet; the git server runs without it.\n"
              << std::flush;
    std::atomic<bool> stopped = false;
    serverQueue().async([&] {
        bool listened = false;
        startServer(gitPort, applicationServerEnvironment(), [&](int port) {
            listened = true;
            std::cout << "Listening on git://" << serverHost << ":" << port << "/\n" << std::flush;
        });
        // Reached once startServer is back; the callback sets listened, so a server that ran and
        // then ended prints no start failure.
        if (!listened) std::cerr << "Failed to start server on port " << gitPort << "\n";
        stopped = true;
    });
    // The main thread runs the main queue, where the back end delivers its callbacks.
    while (!stopped) runMainQueue([&] { return stopped.load(); }, std::chrono::seconds(1));
    std::cout << std::flush;
    // _Exit runs no destructors and flushes no streams, hence the flush just before.
    std::_Exit(EXIT_FAILURE);
}
