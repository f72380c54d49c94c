// Renders every screen of the window from fixture data to PNG files, for a person to look at.
//
//   vorlane-gallery OUTPUT_FOLDER [GROUP...]
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise (e.g. xcb under xvfb-run).

#include "Gallery.h"

#include "ui/kit/MainQueueAdapter.h"
#include "ui/kit/MultimediaPlayerFactory.h"

#include <QApplication>
#include <QLocale>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER [GROUP...]\n", argv[0]);
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    chooseMediaBackend();
    QApplication application(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    installMainQueueAdapter();

    const std::set<std::string> chosen(argv + 2, argv + argc);
    try {
        Gallery gallery(QString::fromLocal8Bit(argv[1]));
        for (const auto& group : GalleryGroup::all()) {
            if (!chosen.empty() && !chosen.contains(group.name)) continue;
            group.make(gallery);
        }
        for (const QString& path : gallery.written()) std::printf("%s\n", qPrintable(path));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vorlane-gallery: %s\n", error.what());
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
    std::fflush(stdout);
    // The back end's threads run until the process ends, as in the application.
    std::_Exit(EXIT_SUCCESS);
}
