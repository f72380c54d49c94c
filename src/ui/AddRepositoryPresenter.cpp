/*
 * Turns the raw text of the sheet's fields and of the clipboard into what to show and what to hand
 * on. The functions keep no state, and the preview and the final check refuse the same names, so a
 * name that previews as a URL can also be created.
 */
#include "ui/AddRepositoryPresenter.h"

#include "Core/TextUtilities.h"
#include "cloud/AppState.h"
#include "cloud/GitURL.h"
#include "platform/cloudkit/CKShare.h"

#include <QUrl>

namespace addrepository {

namespace {

const QString nameWithSlashText = QStringLiteral("Name can not contain /");

std::string utf8(const QString& text) { return text.toStdString(); }

// Strict mode rejects malformed text instead of repairing it; empty text is not valid either.
bool parsesAsURL(const QString& text) { return QUrl(text, QUrl::StrictMode).isValid(); }

} // namespace

QString trimmed(const QString& text) { return text.trimmed(); }

CreatePreview createPreview(const QString& nameText) {
    const QString name = trimmed(nameText);
    if (name.isEmpty()) return {};
    // "a/b" gets the refusal text, while " notes " is trimmed and previews as the base URL
    // followed by "notes".
    if (name.contains(u'/')) return {true, nameWithSlashText};
    return {true, QString::fromStdString(appendingPathComponent(gitBaseURL(), utf8(name)))};
}

QString joinLabel(const QString& linkText) {
    const QString link = trimmed(linkText);
    if (parsesAsURL(link)) {
        // The same decoding as the placeholder the join shows, so that both name the repository alike.
        if (auto name = shareLinkName(utf8(link)))
            return QStringLiteral("Join repository ") + QString::fromStdString(::quoted(*name)) + u'.';
    }
    return QStringLiteral("Join a repository");
}

Opening opening(int requestedTab, const QString& clipboardText) {
    if (isShareLink(clipboardText)) return {joinTab, trimmed(clipboardText)};
    // Keeping the lowest bit maps every number to an existing tab: 2 becomes 0 and 3 becomes 1.
    return {requestedTab & 1, QString()};
}

std::optional<std::string> nameToCreate(const QString& nameText) {
    const QString name = trimmed(nameText);
    if (name.isEmpty() || name.contains(u'/')) return std::nullopt;
    return utf8(name);
}

std::optional<std::string> linkToJoin(const QString& linkText) {
    const QString link = trimmed(linkText);
    if (!parsesAsURL(link)) return std::nullopt;
    return utf8(link);
}

// Tests only the prefix; the rest of the link is not examined.
bool isShareLink(const QString& text) {
    return trimmed(text).startsWith(QLatin1String(CKShareURLPrefix.data(), qsizetype(CKShareURLPrefix.size())));
}

} // namespace addrepository
