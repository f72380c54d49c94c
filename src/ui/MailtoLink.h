#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

/// A mailto: link to the recipients with the subject and body. Every character of an address
/// that a mail client could read as a delimiter ("?", "&", "%", ",", "#", ...) is escaped, so
/// that an address can add no recipient and no header field (cc, bcc, body, attach).
QUrl mailtoLink(const QStringList& recipients, const QString& subject, const QString& body);
