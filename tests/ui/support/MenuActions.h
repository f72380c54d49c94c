#pragma once

#include <QAction>
#include <QMenu>
#include <QString>
#include <QStringList>

/// The titles of the menu's items in order, a separator as "---".
inline QStringList titlesOf(const QMenu& menu) {
    QStringList titles;
    for (QAction* action : menu.actions()) titles.push_back(action->isSeparator() ? "---" : action->text());
    return titles;
}

/// The menu's item with the title, or null.
inline QAction* actionTitled(const QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions()) {
        if (action->text() == title) return action;
    }
    return nullptr;
}
