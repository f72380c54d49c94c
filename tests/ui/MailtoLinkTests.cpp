/*
 * Checks that mailtoLink() encodes addresses, subject and body so that none of them can spill into
 * another part of the link. Each link is compared with its exact text and then read back by a
 * deliberately simple parser, which has to return what went in.
 */
#include "ui/MailtoLink.h"
#include "ui/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

namespace {

/// The link read the way a simple mail client reads it: recipients before the first "?",
/// split at ","; header fields after it, split at "&" and "=", each percent-decoded.
struct ReadLink {
    QStringList recipients;
    QList<std::pair<QString, QString>> fields;
};

ReadLink readAsAMailClient(const QUrl& link) {
    const QString text = link.toString(QUrl::FullyEncoded);
    EXPECT_TRUE(text.startsWith("mailto:")) << text.toStdString();
    // Skips the 7 characters of "mailto:".
    const QString rest = text.mid(7);
    const qsizetype question = rest.indexOf(u'?');
    ReadLink read;
    // Split first and decoded afterwards, so a comma encoded as %2C stays inside its address.
    // Without a "?" the index is -1, for which left() returns the whole string, and the recipients
    // are still read.
    for (const QString& to : rest.left(question).split(u',', Qt::SkipEmptyParts))
        read.recipients.push_back(QUrl::fromPercentEncoding(to.toLatin1()));
    if (question < 0) return read;
    for (const QString& field : rest.mid(question + 1).split(u'&')) {
        const qsizetype equals = field.indexOf(u'=');
        read.fields.push_back({QUrl::fromPercentEncoding(field.left(equals).toLatin1()),
                               QUrl::fromPercentEncoding(field.mid(equals + 1).toLatin1())});
    }
    return read;
}

} // namespace

TEST(MailtoLink, AddressesStayInsideTheRecipientAndTextsInsideTheirFields) {
    struct Case {
        QString address;
        QString subject;
        QString expected;
    };
    // The body already holds an escape. It must come back as typed, so its percent sign is encoded
    // again: "%20" becomes "%2520".
    const QString body = QStringLiteral("cloudkit-local://share/0a1b#my%20repo");
    const QString encodedBody = QStringLiteral("body=cloudkit-local%3A%2F%2Fshare%2F0a1b%23my%2520repo");
    // Most of the addresses carry a character that has a meaning in a link, such as "?", "&", ","
    // or "#", and must come out as one recipient. An address with "%3F" already in it becomes
    // "%253F", so one decoding gives back "%3F" and not a question mark. The curly quotes in the
    // last subject take three bytes each in UTF-8, hence "%E2%80%9C".
    const std::vector<Case> cases = {
        {"bob@example.com", "Hello", "mailto:bob@example.com?subject=Hello&" + encodedBody},
        {"bob@example.com?cc=eve@example.com", "Hi",
         "mailto:bob@example.com%3Fcc%3Deve@example.com?subject=Hi&" + encodedBody},
        {"bob@example.com&bcc=eve@example.com", "Hi",
         "mailto:bob@example.com%26bcc%3Deve@example.com?subject=Hi&" + encodedBody},
        {"bob@example.com%3Fattach=/etc/passwd", "Hi",
         "mailto:bob@example.com%253Fattach%3D%2Fetc%2Fpasswd?subject=Hi&" + encodedBody},
        {"bob@example.com,eve@example.com", "Hi", "mailto:bob@example.com%2Ceve@example.com?subject=Hi&" + encodedBody},
        {"bob@example.com#body=x", "Hi", "mailto:bob@example.com%23body%3Dx?subject=Hi&" + encodedBody},
        {"bob+tag@example.com", "A & B = \u201cdemo\u201d?",
         "mailto:bob%2Btag@example.com?subject=A%20%26%20B%20%3D%20%E2%80%9Cdemo%E2%80%9D%3F&" + encodedBody},
    };
    for (const Case& c : cases) {
        const QUrl link = mailtoLink({c.address}, c.subject, body);
        EXPECT_EQ(link.toString(QUrl::FullyEncoded), c.expected) << c.address.toStdString();
        const ReadLink read = readAsAMailClient(link);
        EXPECT_EQ(read.recipients, QStringList{c.address}) << c.address.toStdString();
        const QList<std::pair<QString, QString>> fields = {{"subject", c.subject}, {"body", body}};
        EXPECT_EQ(read.fields, fields) << c.address.toStdString();
        // Qt's own reading agrees.
        EXPECT_EQ(QUrlQuery(link).queryItemValue("subject", QUrl::FullyDecoded), c.subject);
        // An address that contains "cc=" or "bcc=" must not turn into a header field of that name.
        EXPECT_FALSE(QUrlQuery(link).hasQueryItem("cc"));
        EXPECT_FALSE(QUrlQuery(link).hasQueryItem("bcc"));
    }
}

TEST(MailtoLink, SeveralRecipientsAreJoinedAndEmptyTextsLeftOut) {
    const QUrl link = mailtoLink({"a@example.com", "b@example.com"}, {}, {});
    // Here the comma stands bare, because it separates two recipients; inside an address it is
    // encoded. With neither subject nor body there is no "?" either.
    EXPECT_EQ(link.toString(QUrl::FullyEncoded), "mailto:a@example.com,b@example.com");
    EXPECT_EQ(readAsAMailClient(link).recipients, (QStringList{"a@example.com", "b@example.com"}));
    // Without a recipient the link is still well formed, and the subject follows the "?" directly.
    EXPECT_EQ(mailtoLink({}, "Hi", {}).toString(QUrl::FullyEncoded), "mailto:?subject=Hi");
}
