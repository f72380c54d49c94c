#include "ui/kit/KeyDownTableView.h"

#include <QKeyEvent>

namespace {

constexpr Qt::KeyboardModifiers significantMask =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

} // namespace

bool KeyDownTableView::Key::matches(Qt::KeyboardModifiers modifiers, const QString& keyCharacters) const {
    if (modifier && significantModifiers(*modifier) != significantModifiers(modifiers)) return false;
    return !keyCharacters.isEmpty() && keyCharacters == characters;
}

std::size_t KeyDownTableView::KeyHash::operator()(const Key& key) const noexcept {
    const std::size_t modifier = key.modifier ? std::size_t(key.modifier->toInt()) + 1 : 0;
    return qHash(key.characters) ^ (modifier * 0x9e3779b97f4a7c15ull);
}

Qt::KeyboardModifiers KeyDownTableView::significantModifiers(Qt::KeyboardModifiers modifiers) {
    return modifiers & significantMask;
}

QString KeyDownTableView::charactersIgnoringModifiers(const QKeyEvent& event) {
    switch (event.key()) {
    case Qt::Key_Space:
        return spaceCharacters;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return returnCharacters;
    case Qt::Key_Backspace:
        return backspaceCharacters;
    case Qt::Key_Delete:
        return deleteCharacters;
    default:
        break;
    }
    // Letters and digits: the key code is the upper-case character; Shift's own text stands.
    const int key = event.key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z && !(event.modifiers() & Qt::ShiftModifier))
        return QString(QChar(key)).toLower();
    if (key > Qt::Key_Space && key < 0x7f) return event.text().isEmpty() ? QString(QChar(key)) : event.text();
    const QString text = event.text();
    return text.isEmpty() || text.front().isPrint() ? text : QString();
}

bool KeyDownTableView::runAction(const QKeyEvent& event) const {
    const QString characters = charactersIgnoringModifiers(event);
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    for (const auto& [key, action] : actions) {
        if (!key.matches(modifiers, characters)) continue;
        if (action) action();
        return true;
    }
    return false;
}

void KeyDownTableView::keyPressEvent(QKeyEvent* event) {
    if (runAction(*event)) {
        event->accept();
        return;
    }
    CellTable::keyPressEvent(event);
}
