/*
 * Builds a small dialog entirely in its constructor: a bold name, a version line and a read-only
 * text browser above a Close button. The version line's words come from a static function that
 * needs no dialog, and the browser starts with a built-in sentence that the HTML resource replaces
 * once it opens.
 */
#include "ui/AboutViewController.h"

#include "ui/kit/PlainText.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

const QString AboutViewController::aboutResource = QStringLiteral(":/About.html");

AboutViewController::AboutViewController(const std::optional<std::string>& shortVersion, const QString& textResource,
                                         QWidget* parent)
    : QDialog(parent),
      versionTextField_(new QLabel(this)),
      aboutTextView_(new QTextBrowser(this)) {
    setWindowTitle(QStringLiteral("About Vorlane"));

    QLabel* name = makePlainLabel(QStringLiteral("Vorlane"), this);
    QFont large = name->font();
    large.setBold(true);
    // Scales the label's own font instead of naming a size, so 10 points become 16.
    large.setPointSizeF(large.pointSizeF() * 1.6);
    name->setFont(large);
    name->setAlignment(Qt::AlignCenter);

    setPlainText(*versionTextField_, versionText(shortVersion));
    versionTextField_->setAlignment(Qt::AlignCenter);
    versionTextField_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    aboutTextView_->setReadOnly(true);
    // A clicked link must not navigate, or the browser would replace the About text with the
    // link's target.
    aboutTextView_->setOpenLinks(false);
    aboutTextView_->setPlainText(QStringLiteral("Your git repositories, kept in the cloud."));
    // A resource that cannot be read leaves the default text.
    if (QFile file(textResource); file.open(QIODevice::ReadOnly))
        aboutTextView_->setHtml(QString::fromUtf8(file.readAll()));

    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(name);
    layout->addWidget(versionTextField_);
    layout->addWidget(aboutTextView_, 1);
    layout->addWidget(close, 0, Qt::AlignRight);
    resize(420, 340);
}

// Without a version the result is empty, not a bare "Version "; "1.2" gives "Version 1.2".
QString AboutViewController::versionText(const std::optional<std::string>& shortVersion) {
    if (!shortVersion) return {};
    return QStringLiteral("Version ") + qtText(*shortVersion);
}
