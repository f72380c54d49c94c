#pragma once

#include "ui/kit/UIContext.h"

#include <QSplitter>

/// The main window's content: the repository list beside the repository view, from the scenes
/// "RepositoryList" and "RepositoryInfo" (an empty pane where a scene is missing). Neither pane
/// can be collapsed.
class MainSplitViewController : public QSplitter {
    Q_OBJECT
public:
    static const QString listScene;
    static const QString infoScene;

    MainSplitViewController(const UIContext& context, QWidget* parent = nullptr);

    QWidget* listPane() const { return widget(0); }
    QWidget* infoPane() const { return widget(1); }
};
