#pragma once

#include "ui/kit/CellTable.h"

#include <functional>
#include <optional>
#include <unordered_map>

class QKeyEvent;

/// A CellTable that runs closures for keys. An entry with modifiers runs only when exactly those
/// modifiers are down; one without runs for any. Keys no entry takes get the table's own
/// handling (arrows, type-select).
class KeyDownTableView : public CellTable {
    Q_OBJECT
public:
    struct Key {
        /// None means any modifiers; it differs from every set of modifiers, the empty one too.
        std::optional<Qt::KeyboardModifiers> modifier;
        QString characters;

        friend bool operator==(const Key& a, const Key& b) = default;
        /// Whether the entry takes a key with these (masked) modifiers and characters.
        bool matches(Qt::KeyboardModifiers modifiers, const QString& keyCharacters) const;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };

    /// The characters of the keys without text of their own.
    static inline const QString spaceCharacters = QStringLiteral(" ");
    static inline const QString returnCharacters = QStringLiteral("\r");
    static inline const QString backspaceCharacters = QString(QChar(0x7f));
    static inline const QString deleteCharacters = QString(QChar(0xF728));

    using CellTable::CellTable;

    std::unordered_map<Key, std::function<void()>, KeyHash> actions;

    /// The modifiers that count: Shift, Control, Alt and Meta (not the keypad or group flags).
    static Qt::KeyboardModifiers significantModifiers(Qt::KeyboardModifiers modifiers);
    /// The key's characters without regard to modifiers; Space is taken from the key code, since
    /// the event's text changes with modifiers. Empty when the key has no characters.
    static QString charactersIgnoringModifiers(const QKeyEvent& event);
    /// Runs the first entry that takes the event; false when none did.
    bool runAction(const QKeyEvent& event) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
