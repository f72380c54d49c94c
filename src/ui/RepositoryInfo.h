#pragma once

#include "ui/RepositoryInfoPresenter.h"
#include "ui/kit/UIContext.h"

#include <QWidget>

#include <memory>

class ActionButton;
class EventDelegate;
class QFrame;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;

/// The main window's second pane: the selected repository's header (name, size, git URL with
/// copy and clone buttons, the four counts) over the tabs of its five views.
class RepositoryInfo : public QWidget {
    Q_OBJECT
public:
    RepositoryInfo(const UIContext& context, QWidget* parent = nullptr);

    QWidget* topStack() const { return topStack_; }
    QFrame* statsBox() const { return statsBox_; }
    ActionButton* repositoryButton() const { return repositoryButton_; }
    QLineEdit* urlField() const { return urlField_; }
    QToolButton* copyButton() const { return copyButton_; }
    QToolButton* cloneButton() const { return cloneButton_; }
    ActionButton* commitsButton() const { return commitsButton_; }
    ActionButton* branchesButton() const { return branchesButton_; }
    ActionButton* tagsButton() const { return tagsButton_; }
    ActionButton* contributorsButton() const { return contributorsButton_; }
    QStackedWidget* tabView() const { return tabView_; }
    /// Shown instead of the header and tabs while no repository is selected.
    QLabel* emptyLabel() const { return emptyLabel_; }

    void updateInfo();
    void selectView(Repository::View view);
    void copyAction();
    void cloneAction();

private:
    void handle(const Event& event);
    /// The header button that stands for the view.
    ActionButton* buttonOf(Repository::View view) const;

    UIContext context_;
    RepositoryInfoPresenter presenter_;
    QWidget* topStack_;
    QFrame* statsBox_;
    ActionButton* repositoryButton_;
    QLineEdit* urlField_;
    QToolButton* copyButton_;
    QToolButton* cloneButton_;
    ActionButton* commitsButton_;
    ActionButton* branchesButton_;
    ActionButton* tagsButton_;
    ActionButton* contributorsButton_;
    QStackedWidget* tabView_;
    QLabel* emptyLabel_;
    std::shared_ptr<EventDelegate> receiver_;
};
