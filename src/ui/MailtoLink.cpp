#include "ui/MailtoLink.h"

#include <QUrlQuery>

namespace {

/// The text percent-encoded except for unreserved characters and those given.
QString encoded(const QString& text, const QByteArray& keep = {}) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text, keep));
}

} // namespace

QUrl mailtoLink(const QStringList& recipients, const QString& subject, const QString& body) {
    QStringList addresses;
    addresses.reserve(recipients.size());
    for (const QString& recipient : recipients) addresses.push_back(encoded(recipient, "@"));

    QUrl link;
    link.setScheme(QStringLiteral("mailto"));
    // Already encoded: the tolerant parse keeps each escape as it is.
    link.setPath(addresses.join(u','), QUrl::TolerantMode);
    // Values encoded in full, so that "&", "=", "+" and "#" in them stay text.
    QUrlQuery query;
    if (!subject.isEmpty()) query.addQueryItem(QStringLiteral("subject"), encoded(subject));
    if (!body.isEmpty()) query.addQueryItem(QStringLiteral("body"), encoded(body));
    if (!query.isEmpty()) link.setQuery(query);
    return link;
}
