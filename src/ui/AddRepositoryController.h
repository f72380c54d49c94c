#pragma once

#include "ui/kit/UIContext.h"

#include <QDialog>

class ActionButton;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;

/// The sheet that creates a repository or joins a shared one: two tabs chosen by two buttons
/// at the top. Creating and joining are handed to the application state, which shows a
/// placeholder at once; the sheet then closes. It does not listen to the event bus.
class AddRepositoryController : public QDialog {
    Q_OBJECT
public:
    AddRepositoryController(const UIContext& context, QWidget* parent = nullptr);

    /// The tab to open on (0 create, 1 join); set before the sheet is shown.
    int selectedTab = 0;

    QToolButton* tabButton(int tab) const;
    QStackedWidget* tabView() const { return tabView_; }
    QLineEdit* createNameField() const { return createNameField_; }
    QLabel* createGitURLLabel() const { return createGitURLLabel_; }
    QLineEdit* createGitURLField() const { return createGitURLField_; }
    QLabel* joinURLLabel() const { return joinURLLabel_; }
    QLineEdit* joinURLField() const { return joinURLField_; }
    ActionButton* createButton() const { return createButton_; }
    ActionButton* joinButton() const { return joinButton_; }
    ActionButton* cancelButton() const { return cancelButton_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    /// The first showing's set-up: the clipboard's share link, the opening tab, both texts.
    void viewDidLoad();
    void selectTab(int tab);
    void updateCreatePreview();
    void updateJoinLabel();
    void createAction();
    void joinAction();

    UIContext context_;
    bool loaded_ = false;
    QButtonGroup* tabControl_;
    QStackedWidget* tabView_;
    QLineEdit* createNameField_;
    QLabel* createGitURLLabel_;
    QLineEdit* createGitURLField_;
    QLabel* joinURLLabel_;
    QLineEdit* joinURLField_;
    ActionButton* createButton_;
    ActionButton* joinButton_;
    ActionButton* cancelButton_;
};
