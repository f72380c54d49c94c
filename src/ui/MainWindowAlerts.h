#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <string>

class Repository;

/// What one alert of the main window says and offers, free of widgets.
struct AlertContent {
    QString message;
    QString informativeText;
    /// Button titles in order; a button's tag is its index.
    QStringList buttons;

    bool operator==(const AlertContent&) const = default;
};

namespace alerts {

/// Asks before deleting: the owner deletes the data; a contributor only leaves the share.
AlertContent deleteConfirmation(const Repository& repository);
/// The signed-out alert, whose button opens the application's account settings.
AlertContent signedOut();
/// What failed, with the error's description under it; the alert's one button closes it.
AlertContent error(const std::string& text, const std::exception_ptr& error);

/// Whether the repository is one of another owner, which the user joined.
bool isJoined(const Repository& repository);

} // namespace alerts
