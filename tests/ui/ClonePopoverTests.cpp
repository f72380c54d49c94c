/*
 * The clone popover is shown under a host widget, once with applications found through real
 * desktop entries in temporary folders and once with none. Its url is set before it is shown, and
 * its buttons are the installed clients. Choosing one hands that URL to the workspace, after which
 * the popover hides and later deletes itself. The tests follow this through a guarded pointer and
 * the visibility callback.
 */
#include "ui/CloneController.h"

#include "ui/support/Eventually.h"
#include "ui/support/QtPrinters.h"
#include "ui/testing/FakeUIEnvironment.h"
#include "ui/testing/LocatingWorkspace.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// An ASSERT failure only returns from this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE
// to stop as well. The "%u" stays in the text, because arg replaces only numbered places such as
// %1.
void writeEntry(const QString& folder, const QString& file, const QString& name, const QString& scheme) {
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile entry(folder + u'/' + file);
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write(
        QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=client %u\nMimeType=x-scheme-handler/%2;\n")
            .arg(name, scheme)
            .toUtf8());
}

} // namespace

TEST(ClonePopover, ListsTheClientsOfTheDesktopEntriesAndHandsOneTheURL) {
    QTemporaryDir dataHome;
    QTemporaryDir dataDirs;
    ASSERT_TRUE(dataHome.isValid() && dataDirs.isValid());
    // Both variables are replaced before any lookup, so applications installed on the machine
    // running the test can not add buttons.
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    qputenv("XDG_DATA_DIRS", dataDirs.path().toUtf8());
    const QString applications = dataHome.filePath("applications");
    ASSERT_NO_FATAL_FAILURE(writeEntry(applications, "gittower.desktop", "Tower", "gittower"));
    ASSERT_NO_FATAL_FAILURE(writeEntry(applications, "github-desktop.desktop", "GitHub Desktop", "x-github-client"));

    FakeUIEnvironment environment;
    LocatingWorkspace workspace;
    // The context is put together by hand to swap in a workspace that looks for desktop entries;
    // the remaining parts are the environment's fakes.
    UIContext context{environment.state,  environment.store,       workspace, environment.clipboard, environment.clock,
                      environment.scenes, environment.mediaPlayers};
    QWidget host;
    host.resize(400, 300);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // The popover deletes itself after closing, and QPointer then turns null, where a plain
    // pointer would dangle.
    QPointer<CloneController> popover = new CloneController(context, &host);
    popover->url = QStringLiteral("git://localhost/my%20repo");
    std::vector<bool> shown;
    popover->visibilityChanged = [&](bool visible) { shown.push_back(visible); };
    popover->showBelow(host);
    ASSERT_EVENTUALLY(popover->isVisible());
    EXPECT_EQ(shown, std::vector<bool>{true});
    EXPECT_TRUE(popover->buttonsStack()->isVisible());

    std::vector<QString> titles;
    for (auto* button : popover->buttons()) titles.push_back(button->text());
    // Two desktop entries give three buttons, as both Tower clients share the scheme "gittower".
    EXPECT_EQ(titles, (std::vector<QString>{"Clone with GitHub Desktop", "Clone with Git Tower", "Clone with Tower"}));
    for (auto* button : popover->buttons()) EXPECT_EQ(button->height(), 40);
    // The tag, not the button's position, names the client: the third button carries 5.
    EXPECT_EQ(popover->buttons()[2]->property("tag").toInt(), 5);

    QTest::mouseClick(popover->buttons()[0], Qt::LeftButton);
    ASSERT_EQ(workspace.opener.openedUrls.size(), 1);
    EXPECT_EQ(workspace.opener.openedUrls[0].toString(QUrl::FullyEncoded),
              "x-github-client://openrepo/git://localhost/my%20repo");
    // Hiding is reported by the time the click returns, whereas the deletion needs the event loop
    // and is waited for.
    EXPECT_EQ(shown, (std::vector<bool>{true, false}));
    ASSERT_EVENTUALLY(popover.isNull());
}

TEST(ClonePopover, WithoutClientsTheStackIsHiddenAndATagOutOfRangeOpensNothing) {
    FakeUIEnvironment environment;
    QWidget host;
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QPointer<CloneController> popover = new CloneController(environment.context(), &host);
    popover->url = QStringLiteral("git://localhost/demo");
    popover->showBelow(host);
    ASSERT_EVENTUALLY(popover->isVisible());
    EXPECT_TRUE(popover->buttons().empty());
    EXPECT_FALSE(popover->buttonsStack()->isVisible());
    // No client has the tag 9, so no URL is opened, but the popover closes all the same.
    popover->openApp(9);
    EXPECT_TRUE(environment.workspace.openedUrls.isEmpty());
    ASSERT_EVENTUALLY(popover.isNull());
}
