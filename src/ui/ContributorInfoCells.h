#pragma once

#include "ui/kit/UIContext.h"

#include <QWidget>

#include <memory>

class ActionButton;
class QLabel;
class QLineEdit;
class Repository;
class SharingPopUp;
struct Participant;

/// A participant's row: name, contact, acceptance status, a warning when the participant has no
/// account, and for the repository's owner a menu to invite again or remove the participant.
class ContributorInfoParticipantCell : public QWidget {
    Q_OBJECT
public:
    explicit ContributorInfoParticipantCell(QWidget* parent = nullptr);

    void configure(const UIContext& context, const std::shared_ptr<Repository>& repository,
                   const Participant& participant);

    QLabel* nameField() const { return nameField_; }
    QLabel* contactField() const { return contactField_; }
    QLabel* statusField() const { return statusField_; }
    QLabel* warningView() const { return warningView_; }
    SharingPopUp* actionPopUp() const { return actionPopUp_; }

private:
    QLabel* nameField_;
    QLabel* contactField_;
    QLabel* statusField_;
    QLabel* warningView_;
    SharingPopUp* actionPopUp_;
};

/// The last row of an owned repository before the form is asked for: one invite button.
class ContributorInfoShowInviteFormCell : public QWidget {
    Q_OBJECT
public:
    explicit ContributorInfoShowInviteFormCell(QWidget* parent = nullptr);

    ActionButton* button() const { return button_; }

private:
    ActionButton* button_;
};

/// The invitation form: the address, and the services that send the repository's share link to it.
class ContributorInfoInviteFormCell : public QWidget {
    Q_OBJECT
public:
    explicit ContributorInfoInviteFormCell(QWidget* parent = nullptr);

    /// An empty field ready for typing and a fresh, disabled menu of services.
    void reset(const UIContext& context, const std::shared_ptr<Repository>& repository);
    /// Each edit: the trimmed address goes to the menu, which is enabled only when it is not empty.
    void emailDidChange();

    QLineEdit* emailTextField() const { return emailTextField_; }
    SharingPopUp* invitePopUp() const { return invitePopUp_; }

private:
    QLineEdit* emailTextField_;
    SharingPopUp* invitePopUp_;
};
