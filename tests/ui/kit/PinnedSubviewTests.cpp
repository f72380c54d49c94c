/*
 * Checks that an overlay becomes the container's child and keeps filling it, less the insets,
 * after a resize.
 */
#include "ui/kit/PinnedSubview.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

TEST(PinnedSubview, FollowsTheContainerWithItsInsets) {
    QWidget container;
    auto* layout = new QVBoxLayout(&container);
    layout->addWidget(new QLabel("content under the overlay"));
    container.resize(300, 200);
    auto* overlay = new QWidget;
    addPinnedSubview(container, *overlay, QMargins(10, 20, 30, 40));
    container.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&container));

    EXPECT_EQ(overlay->parentWidget(), &container);
    EXPECT_TRUE(overlay->isVisible());
    // 300 - 10 - 30 = 260 wide and 200 - 20 - 40 = 140 high.
    EXPECT_EQ(overlay->geometry(), QRect(10, 20, 260, 140));
    container.resize(500, 400);
    QTRY_COMPARE(overlay->geometry(), QRect(10, 20, 460, 340));
}

TEST(PinnedSubview, ZeroInsetsFillTheContainer) {
    QWidget container;
    container.resize(120, 80);
    QWidget* view = new QWidget;
    addPinnedSubview(container, *view);
    // The container is never shown, so adding the view has to set its geometry at once.
    EXPECT_EQ(view->geometry(), QRect(0, 0, 120, 80));
}
