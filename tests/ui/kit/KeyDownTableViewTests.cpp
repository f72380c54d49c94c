/*
 * Checks a table that runs actions for chosen keys and leaves other keys to the normal table
 * handling. An action is stored under a key made of characters and optional modifiers. A key press
 * is first reduced to its characters, then compared with the entries, and goes no further once one
 * matches. The first tests cover these steps without a table, the later ones send keys to a
 * visible one.
 */
#include "ui/kit/KeyDownTableView.h"
#include "ui/support/NumberedRows.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>

using Key = KeyDownTableView::Key;

TEST(KeyDownTableViewKey, MatchingTable) {
    const auto shift = Qt::KeyboardModifiers(Qt::ShiftModifier);
    const auto control = Qt::KeyboardModifiers(Qt::ControlModifier);
    const auto none = Qt::KeyboardModifiers();
    struct Case {
        // An absent modifier entry accepts any modifiers, while an empty set accepts none. A given
        // set must match exactly, apart from the keypad flag: Control with "c" matches Control
        // plus keypad but not Control plus Shift.
        Key key;
        Qt::KeyboardModifiers modifiers;
        QString characters;
        bool matches;
        const char* why;
    } cases[] = {
        {{std::nullopt, " "}, none, " ", true, "no modifier entry, plain space"},
        {{std::nullopt, " "}, shift, " ", true, "no modifier entry takes any modifiers"},
        {{std::nullopt, " "}, control | shift, " ", true, "no modifier entry takes several modifiers"},
        {{none, " "}, none, " ", true, "the empty set matches no modifiers"},
        {{none, " "}, shift, " ", false, "the empty set is exact"},
        {{control, "c"}, control, "c", true, "exact modifiers"},
        {{control, "c"}, control | shift, "c", false, "an extra modifier is no match"},
        {{control, "c"}, control | Qt::KeypadModifier, "c", true, "the keypad flag does not count"},
        {{control | shift, "c"}, control, "c", false, "a missing modifier is no match"},
        {{std::nullopt, " "}, none, "a", false, "other characters"},
        {{std::nullopt, ""}, none, "", false, "a key without characters matches nothing"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.key.matches(c.modifiers, c.characters), c.matches) << c.why;
}

TEST(KeyDownTableViewKey, AnAbsentModifierDiffersFromTheEmptySet) {
    EXPECT_NE((Key{std::nullopt, " "}), (Key{Qt::KeyboardModifiers(), " "}));
    // Unequal keys may share a hash in general; here the hash must tell the two apart as well, so
    // it has to include whether modifiers are present.
    EXPECT_NE(KeyDownTableView::KeyHash{}(Key{std::nullopt, " "}),
              KeyDownTableView::KeyHash{}(Key{Qt::KeyboardModifiers(), " "}));
}

TEST(KeyDownTableViewKey, CharactersIgnoreModifiers) {
    // With Control held, the text of an event is a control character or empty, so the characters
    // come from the key code: Control+C gives "c" and not "\x03". Shift still counts, giving "C".
    // Keys without a character, such as Down, give an empty string, which no entry matches.
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        QString expected;
    } cases[] = {
        {Qt::Key_Space, Qt::NoModifier, " ", " "},
        {Qt::Key_Space, Qt::ShiftModifier, " ", " "},
        {Qt::Key_Space, Qt::ControlModifier, "", " "},
        {Qt::Key_C, Qt::ControlModifier, "\x03", "c"},
        {Qt::Key_C, Qt::NoModifier, "c", "c"},
        {Qt::Key_C, Qt::ShiftModifier, "C", "C"},
        {Qt::Key_Down, Qt::NoModifier, "", ""},
        {Qt::Key_Delete, Qt::NoModifier, "\x7f", KeyDownTableView::deleteCharacters},
        {Qt::Key_Backspace, Qt::NoModifier, "\b", KeyDownTableView::backspaceCharacters},
        {Qt::Key_Return, Qt::NoModifier, "\r", KeyDownTableView::returnCharacters},
    };
    for (const auto& c : cases) {
        // An event built by hand allows texts that differ between platforms to be tested anywhere.
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.text);
        EXPECT_EQ(KeyDownTableView::charactersIgnoringModifiers(event), c.expected) << c.key;
    }
}

class KeyDownTableViewTest : public ::testing::Test {
protected:
    KeyDownTableViewTest() {
        table.resize(300, 200);
        table.setDataSource(&rows);
        table.setDelegate(&rows);
        table.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&table));
        table.setFocus();
    }

    // Declared before the table so that it outlives it, as the table is given its address.
    NumberedRows rows{10};
    KeyDownTableView table;
};

TEST_F(KeyDownTableViewTest, ShiftSpaceRunsAModifierlessSpaceEntry) {
    int spaces = 0;
    // No modifiers in the entry, so the press with Shift and the plain one both count.
    table.actions[{std::nullopt, " "}] = [&] { ++spaces; };
    QTest::keyClick(&table, Qt::Key_Space, Qt::ShiftModifier);
    QTest::keyClick(&table, Qt::Key_Space);
    EXPECT_EQ(spaces, 2);
}

TEST_F(KeyDownTableViewTest, AModifierEntryRunsOnlyForThoseModifiers) {
    int copies = 0;
    table.actions[{Qt::KeyboardModifiers(Qt::ControlModifier), "c"}] = [&] { ++copies; };
    // Shift is one modifier too many for the entry, so the action must not run.
    QTest::keyClick(&table, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(copies, 0);
    QTest::keyClick(&table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copies, 1);
}

TEST_F(KeyDownTableViewTest, UnmatchedKeysStillMoveTheSelection) {
    int spaces = 0;
    table.actions[{std::nullopt, " "}] = [&] { ++spaces; };
    table.selectRow(2);
    // Down has no characters and matches nothing, so it must reach the normal handling, which
    // moves the selection from row 2 to 3.
    QTest::keyClick(&table, Qt::Key_Down);
    EXPECT_EQ(table.selectedRow(), 3);
    EXPECT_EQ(spaces, 0);
}

TEST_F(KeyDownTableViewTest, AMatchedKeyGoesNoFurther) {
    // An empty action is enough: the match itself stops the key, whatever the action does.
    table.actions[{std::nullopt, "r"}] = [] {};
    table.selectRow(5);
    // Without the entry, "r" would type-select "Row 0".
    QTest::keyClick(&table, Qt::Key_R);
    EXPECT_EQ(table.selectedRow(), 5);
}
