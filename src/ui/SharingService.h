#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class Clipboard;
class SharingService;
class Workspace;

/// Hears a sharing service around one hand-off.
class SharingServiceDelegate {
public:
    virtual ~SharingServiceDelegate() = default;
    /// Before the hand-off: the place to set the recipients and the subject.
    virtual void willShareItems(SharingService& service, const QStringList& items) = 0;
    /// The desktop took the items.
    virtual void didShareItems(SharingService& service, const QStringList& items) = 0;
    /// Nothing took the items; the reason is for the user.
    virtual void didFailToShareItems(SharingService& service, const QStringList& items, const QString& reason) = 0;
};

/// One way of handing a share link to someone: a mail, the clipboard. There is no telling
/// whether a mail was sent, so "shared" means only that the desktop took the hand-off.
class SharingService {
public:
    SharingService(QString title, QIcon image);
    virtual ~SharingService() = default;

    const QString& title() const { return title_; }
    const QIcon& image() const { return image_; }

    SharingServiceDelegate* delegate = nullptr;
    QStringList recipients;
    QString subject;

    /// Asks the delegate to fill in the message, hands the items off and tells it how that went.
    void performWithItems(const QStringList& items);

protected:
    /// Hands the items off; the reason for the user when nothing took them.
    virtual std::optional<QString> share(const QStringList& items) = 0;

private:
    QString title_;
    QIcon image_;
};

/// A mail to the recipients with the subject and the items as its body, through the desktop's
/// mail application (a mailto: link).
class EmailSharingService final : public SharingService {
public:
    EmailSharingService(Workspace& workspace, QIcon image);

protected:
    std::optional<QString> share(const QStringList& items) override;

private:
    Workspace& workspace_;
};

/// The items on the clipboard as text, one a line.
class CopyLinkSharingService final : public SharingService {
public:
    CopyLinkSharingService(Clipboard& clipboard, QIcon image);

protected:
    std::optional<QString> share(const QStringList& items) override;

private:
    Clipboard& clipboard_;
};

/// The image of the "Copy Link" service; none when the application lacks it.
std::optional<QIcon> copyLinkImage();

/// The services this desktop offers for a share link, in menu order: e-mail when a mail
/// application handles mailto: links, then "Copy Link" when there is a link to copy.
std::vector<std::unique_ptr<SharingService>> availableSharingServices(Workspace& workspace, Clipboard& clipboard,
                                                                      bool hasShareLink);
