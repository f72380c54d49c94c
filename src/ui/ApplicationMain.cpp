/*
 * Starts the program with or without a window, depending on whether a display is set, and ends the
 * process with the chosen mode's result. Both modes name the application and then claim the same
 * channel. A launch that cannot claim it starts no server; with a window it first hands its
 * request to the instance that holds the claim. The launch that wins sets its answer for later
 * ones, installs the main-queue adapter and stays in the event loop until told to exit.
 */
#include "ui/ApplicationMain.h"

#include "platform/bundle/Bundle.h"
#include "platform/cloudkit/CKContainer.h"
#include "ui/AddRepositoryPresenter.h"
#include "ui/ApplicationShell.h"
#include "ui/InstanceChannel.h"
#include "ui/kit/MainQueueAdapter.h"
#include "ui/kit/MultimediaPlayerFactory.h"

#include <QApplication>
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace {

// A variable set to empty text counts as unset: DISPLAY="" without WAYLAND_DISPLAY gives false, so
// no window is attempted.
bool hasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        if (const char* value = std::getenv(name); value && *value) return true;
    }
    return false;
}

QString versionText() { return QString::fromStdString(bundle::shortVersion().value_or("")); }

void describeApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("Vorlane"));
    QCoreApplication::setApplicationVersion(versionText());
    // The identifier reversed without its last part: "app.vorlane.Vorlane" gives "vorlane.app".
    const QStringList parts = QString::fromStdString(bundle::identifier()).split(u'.');
    // split() gives at least one part even without a dot, so end() - 1 is in range; a single part
    // leaves the domain empty.
    QStringList domain(parts.begin(), parts.end() - 1);
    std::reverse(domain.begin(), domain.end());
    QCoreApplication::setOrganizationDomain(domain.join(u'.'));
}

// Both modes take their path from here, so a windowed and a headless launch with the same
// directory and account compete for one claim.
QString channelPath() {
    return InstanceChannel::defaultPath(QString::fromStdString(CKContainer::defaultDirectory().string()),
                                        QString::fromStdString(CKContainer::defaultAccountName()));
}

/// The share links among the arguments; others are reported and ignored.
QStringList shareLinks(const QStringList& arguments) {
    QStringList links;
    for (const QString& argument : arguments.mid(1)) {
        if (addrepository::isShareLink(argument))
            links.push_back(addrepository::trimmed(argument));
        else
            std::cerr << "vorlane: ignoring " << argument.toStdString() << ": not a share link\n";
    }
    return links;
}

// std::_Exit runs no static destructors or atexit handlers and need not flush streams, so both are
// flushed first or their last lines could be lost.
[[noreturn]] void exitApplication(int code) {
    std::cout << std::flush;
    std::cerr << std::flush;
    // The back end's threads keep working until the process ends; nothing waits for them.
    std::_Exit(code);
}

void printListening(int port) {
    std::cout << "Listening on git://" << serverHost << ":" << port << "/\n" << std::flush;
}

int runHeadless(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    describeApplication();
    InstanceChannel channel(channelPath());
    if (!channel.claim()) {
        std::cout << "Vorlane already runs for this user.\n";
        return EXIT_SUCCESS;
    }
    // A later launch with a display cannot show this instance's window: it has none.
    channel.onRequest = [](const QString&) { return InstanceChannel::headlessAnswer; };
    installMainQueueAdapter();
    std::cout << "Vorlane " << versionText().toStdString() << ": no display, so only the git server runs.\n"
              << std::flush;
    serverQueue().async([] {
        bool listened = false;
        startServer(gitPort, applicationServerEnvironment(), [&](int port) {
            listened = true;
            printListening(port);
        });
        // Reached once startServer returns. Without a reported port the start failed; with one,
        // the server has ended since. Either way the process has nothing left to serve and exits
        // with failure.
        if (!listened) std::cerr << "Failed to start server on port " << gitPort << "\n";
        // Queued to the application's thread because exit() has no effect before exec() has begun,
        // while a queued call waits for the loop.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(EXIT_FAILURE); }, Qt::QueuedConnection);
    });
    return application.exec();
}

int runWindowed(int argc, char** argv) {
    chooseMediaBackend();
    QApplication application(argc, argv);
    describeApplication();
    QGuiApplication::setDesktopFileName(QString::fromStdString(bundle::identifier()));
    // Read after the QApplication is made, which has by then removed the options Qt itself
    // understands; they are not reported as bad links.
    const QStringList links = shareLinks(QCoreApplication::arguments());

    InstanceChannel channel(channelPath());
    if (!channel.claim()) {
        // The first request carries at most one link, and its answer decides the outcome. Of three
        // links, the second and third are sent only after a window has answered.
        const QString request =
            links.isEmpty() ? InstanceChannel::showRequest : InstanceChannel::joinRequestPrefix + links.front();
        const std::optional<QString> answer = channel.handOver(request);
        if (answer == InstanceChannel::headlessAnswer) {
            std::cout << "A Vorlane without a window already serves git for this user; quit it to open the "
                         "window.\n";
            return EXIT_FAILURE;
        }
        if (!answer) {
            std::cerr << "Vorlane already runs for this user but does not answer.\n";
            return EXIT_FAILURE;
        }
        // The rest of several links follows one by one.
        for (const QString& link : links.mid(1)) channel.handOver(InstanceChannel::joinRequestPrefix + link);
        return EXIT_SUCCESS;
    }

    // Closing the main window must not end the process, since the git server runs in it and a
    // later launch can ask for the window again.
    QApplication::setQuitOnLastWindowClosed(false);
    installMainQueueAdapter();
    ApplicationShell shell({gitPort, printListening});
    channel.onRequest = [&shell](const QString& request) {
        shell.handleRequest(request);
        return InstanceChannel::windowAnswer;
    };
    shell.launch(links);
    return application.exec();
}

} // namespace

int runApplication(int argc, char** argv) {
    exitApplication(hasDisplay() ? runWindowed(argc, argv) : runHeadless(argc, argv));
}
