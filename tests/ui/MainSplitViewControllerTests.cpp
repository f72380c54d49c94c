/*
 * Checks that the main split view fills its two panes from the scenes registered for the list and
 * the info, falls back to placeholders without them, and keeps both panes open when its handle is
 * dragged. The scenes are registered before the split view is built, as it takes its panes from
 * them then.
 */
#include "ui/MainSplitViewController.h"

#include "ui/testing/FakeUIEnvironment.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

TEST(MainSplitViewController, MissingScenesGiveEmptyPanes) {
    FakeUIEnvironment environment;
    MainSplitViewController split(environment.context());
    ASSERT_EQ(split.count(), 2);
    EXPECT_EQ(split.listPane()->objectName(), "RepositoryListPlaceholder");
    EXPECT_EQ(split.infoPane()->objectName(), "RepositoryInfoPlaceholder");
    EXPECT_FALSE(split.childrenCollapsible());
}

TEST(MainSplitViewController, PanesComeFromTheListAndInfoScenes) {
    FakeUIEnvironment environment;
    for (const QString& scene : {MainSplitViewController::listScene, MainSplitViewController::infoScene}) {
        // Each scene's label shows the name it was registered under, so the texts checked below
        // prove that the panes are not swapped.
        environment.scenes.add(
            scene, [scene](const UIContext&, QWidget* parent) -> QWidget* { return new QLabel(scene, parent); });
    }
    MainSplitViewController split(environment.context());
    auto* list = qobject_cast<QLabel*>(split.listPane());
    auto* info = qobject_cast<QLabel*>(split.infoPane());
    ASSERT_TRUE(list && info);
    EXPECT_EQ(list->text(), "RepositoryList");
    EXPECT_EQ(info->text(), "RepositoryInfo");
}

TEST(MainSplitViewController, NeitherPaneCollapses) {
    FakeUIEnvironment environment;
    MainSplitViewController split(environment.context());
    split.resize(1000, 600);
    split.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&split));
    // Drags the handle to the far left and then to the far right.
    for (int position : {0, 1000}) {
        QSplitterHandle* handle = split.handle(1);
        const QPoint middle = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, middle);
        // Mouse positions are relative to the handle, so the target is turned into an offset: with
        // the handle at 300, position 0 means a move by -300. The handle's x is read again in the
        // second round, after the first drag has moved it.
        QTest::mouseMove(handle, middle + QPoint(position - handle->x(), 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, middle + QPoint(position - handle->x(), 0));
        EXPECT_GE(split.listPane()->width(), split.listPane()->minimumWidth()) << position;
        EXPECT_GE(split.infoPane()->width(), split.infoPane()->minimumWidth()) << position;
        // Checked apart from the minimum width, which would be met by an empty pane if it were 0.
        EXPECT_GT(split.listPane()->width(), 0);
        EXPECT_GT(split.infoPane()->width(), 0);
    }
}
