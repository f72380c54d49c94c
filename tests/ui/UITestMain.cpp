#include "TestExit.h"
#include "ui/kit/MainQueueAdapter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QStandardPaths>

#include <cstdlib>
#include <filesystem>
#include <string>

// The window's tests run without a display, in a fixed locale and time zone, with the main
// dispatch queue run by Qt's event loop as in the application.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::setenv("TZ", "UTC", 1);
    ::unsetenv("LC_ALL");
    // A runtime folder of the process's own, as the desktop would give it.
    std::string runtime = (std::filesystem::temp_directory_path() / "vorlane-ui-runtime-XXXXXX").string();
    if (::mkdtemp(runtime.data())) ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    QStandardPaths::setTestModeEnabled(true);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    installMainQueueAdapter();
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(runtime, ignored);
    exitTestProcess(result);
}
