/*
 * Checks small controls that hand user input to callbacks: a button, an alert and a menu item,
 * along with a text field that selects its content on a click. Titles and messages have to appear
 * literally, though Qt gives meaning to ampersands and tags. In the alert, a button is known by
 * its tag, the position of its title, and the callback decides whether the alert closes.
 */
#include "ui/kit/ActionAlert.h"
#include "ui/kit/ActionButton.h"
#include "ui/kit/MenuItem.h"
#include "ui/kit/SelectingTextField.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

TEST(ActionButton, RunsItsActionOnEachClick) {
    ActionButton button("Copy");
    // Clicked before an action is set: this must do nothing, and it must not be counted later.
    QTest::mouseClick(&button, Qt::LeftButton);
    int clicks = 0;
    button.buttonAction = [&] { ++clicks; };
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
}

TEST(ActionButton, TitleIsLiteral) {
    ActionButton button("Tom & Jerry");
    // Qt takes a single ampersand as the mark of a shortcut letter, so it is doubled to show as
    // one.
    EXPECT_EQ(button.text(), "Tom && Jerry");
}

TEST(ActionAlert, ButtonsKeepTheOrderAndTagOfTheirTitles) {
    ActionAlert alert({"Delete", "Cancel"});
    ASSERT_EQ(alert.buttons().size(), 2u);
    EXPECT_EQ(alert.buttons()[0]->text(), "Delete");
    EXPECT_EQ(ActionAlert::tag(*alert.buttons()[0]), 0);
    EXPECT_TRUE(alert.buttons()[0]->isDefault());
    EXPECT_EQ(alert.buttons()[1]->text(), "Cancel");
    EXPECT_EQ(ActionAlert::tag(*alert.buttons()[1]), 1);
    EXPECT_FALSE(alert.buttons()[1]->isDefault());
    // A button that belongs to no alert has no position, which gives -1.
    QPushButton stranger;
    EXPECT_EQ(ActionAlert::tag(stranger), -1);
}

TEST(ActionAlert, AClickRunsTheClosureAndOnlyTheClosureEndsTheAlert) {
    QWidget window;
    window.show();
    auto* alert = new ActionAlert({"Delete", "Cancel"}, &window);
    std::vector<int> tags;
    // Returns at once, unlike exec, so the test can go on to click the buttons.
    alert->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));

    alert->action = [&](QPushButton& button) { tags.push_back(ActionAlert::tag(button)); };
    QTest::mouseClick(alert->buttons()[0], Qt::LeftButton);
    // The first callback just notes the tag. The dialog must stay open, as a click alone does not
    // close it.
    EXPECT_TRUE(alert->isVisible());

    QSignalSpy finished(alert, &QDialog::finished);
    alert->action = [&](QPushButton& button) {
        tags.push_back(ActionAlert::tag(button));
        alert->endAlert(ActionAlert::tag(button));
    };
    QTest::mouseClick(alert->buttons()[1], Qt::LeftButton);
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(tags, (std::vector<int>{0, 1}));
    ASSERT_EQ(finished.count(), 1);
    // The value given to endAlert becomes the result of the dialog, here 1 for Cancel.
    EXPECT_EQ(finished.front().front().toInt(), 1);
}

TEST(ActionAlert, EscapeClicksCancelAndNothingElse) {
    ActionAlert withCancel({"Delete", "Cancel"});
    std::vector<int> tags;
    withCancel.action = [&](QPushButton& button) { tags.push_back(ActionAlert::tag(button)); };
    // QDialog calls reject for the Escape key. It must run the callback with Cancel, tag 1, rather
    // than close the dialog itself.
    withCancel.reject();
    EXPECT_EQ(tags, std::vector<int>{1});

    ActionAlert withoutCancel({"OK"});
    withoutCancel.show();
    withoutCancel.action = [&](QPushButton& button) { tags.push_back(ActionAlert::tag(button)); };
    withoutCancel.reject();
    // Still the one entry from the first alert: without a Cancel button the callback does not run.
    EXPECT_EQ(tags, std::vector<int>{1});
    EXPECT_TRUE(withoutCancel.isVisible());
}

TEST(ActionAlert, TextsAreShownLiterally) {
    ActionAlert alert({"OK"});
    alert.setMessageText("<b>x</b>");
    alert.setInformativeText("a & b");
    const auto labels = alert.findChildren<QLabel*>();
    int literal = 0;
    for (const QLabel* label : labels) {
        if (label->text() == "<b>x</b>") {
            // By default a QLabel guesses the format and would show this text as a bold x.
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            ++literal;
        }
    }
    // Makes sure the loop met the label, as its check would otherwise pass by finding nothing.
    EXPECT_EQ(literal, 1);
    EXPECT_EQ(alert.informativeText(), "a & b");
}

TEST(MenuItem, RunsItsCallbackWithALiteralTitleAndNoShortcut) {
    int runs = 0;
    MenuItem item("Save & Quit", [&] { ++runs; });
    EXPECT_EQ(item.text(), "Save && Quit");
    EXPECT_TRUE(item.shortcut().isEmpty());
    item.trigger();
    EXPECT_EQ(runs, 1);
}

TEST(SelectingTextField, AClickSelectsAllText) {
    SelectingTextField field;
    field.setText("someone@example.com");
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    field.activateWindow();
    field.setFocus();
    // Taking the focus may select the text already, so the selection is cleared to show that the
    // click makes it.
    field.deselect();
    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(5, field.height() / 2));
    EXPECT_EQ(field.selectedText(), "someone@example.com");
}
