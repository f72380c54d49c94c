#pragma once

#include <QAction>

#include <functional>

/// A menu action that runs its callback when triggered.
class MenuItem : public QAction {
    Q_OBJECT
public:
    /// The title is shown literally ("&" is no mnemonic); no shortcut.
    MenuItem(const QString& title, std::function<void()> callback, QObject* parent = nullptr);

    const std::function<void()> callback;
};
