#pragma once

#include <QDialog>

#include <memory>

class AppStateAccess;
class CKContainer;
class QLabel;
class QPushButton;

/// The account settings of the local cloud: its directory, the signed-in account, and Sign In,
/// which signs the OS user's account (made on first use) in again and reloads the list.
class AccountDialog : public QDialog {
    Q_OBJECT
public:
    AccountDialog(std::shared_ptr<CKContainer> cloud, AppStateAccess& state, QWidget* parent = nullptr);

    QLabel* directoryField() const { return directory_; }
    QLabel* accountField() const { return account_; }
    QPushButton* signInButton() const { return signIn_; }

private:
    void signIn();
    void showAccount();

    std::shared_ptr<CKContainer> cloud_;
    AppStateAccess& state_;
    QLabel* directory_;
    QLabel* account_;
    QPushButton* signIn_;
};
