#pragma once

#include <QDialog>
#include <QString>

#include <optional>
#include <string>

class QLabel;
class QTextBrowser;

/// The About view: the short version and the About text, read-only.
class AboutViewController : public QDialog {
    Q_OBJECT
public:
    /// The About text in the application's resources.
    static const QString aboutResource;

    /// Shows "Version " and the version (an empty field without one) and the HTML file at
    /// `textResource`; without that file the view keeps its own short text.
    AboutViewController(const std::optional<std::string>& shortVersion, const QString& textResource,
                        QWidget* parent = nullptr);

    QLabel* versionTextField() const { return versionTextField_; }
    QTextBrowser* aboutTextView() const { return aboutTextView_; }

    /// The version field's text: "Version " and the version, or empty.
    static QString versionText(const std::optional<std::string>& shortVersion);

private:
    QLabel* versionTextField_;
    QTextBrowser* aboutTextView_;
};
