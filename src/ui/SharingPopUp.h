#pragma once

#include "ui/SharingService.h"
#include "ui/kit/UIContext.h"

#include <QToolButton>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class Repository;
struct QuotationDelimiters;

/// The subject of an invitation to the repository: its name between the locale's quotation marks.
QString invitationSubject(const std::string& repositoryName, const QuotationDelimiters& delimiters);
/// The same in the process's message locale.
QString invitationSubject(const std::string& repositoryName);

/// A pull-down button of the sharing services for a repository's share link. Its title is the
/// button's text; the menu below holds an optional bold caption and one item per service, whose
/// tag is the service's index. A service that shares with the desktop adds the invited address
/// as a contributor; one that fails adds nobody and tells the user why.
class SharingPopUp : public QToolButton, public SharingServiceDelegate {
    Q_OBJECT
public:
    explicit SharingPopUp(const QString& title, QWidget* parent = nullptr);

    /// The repository whose share link is shared; set by each configuration.
    std::shared_ptr<Repository> repository;
    /// The address of the contributor being invited.
    std::optional<QString> email;
    /// A bold caption above the services.
    std::optional<QString> header;

    const std::vector<std::unique_ptr<SharingService>>& services() const { return services_; }

    /// Removes every item of the menu; the title stays, being the button's text.
    void removeAllItems();
    /// Lists the services offered for the repository and adds their items (and the caption
    /// first, when there is one); removes no item.
    void configure(const UIContext& context, std::shared_ptr<Repository> repository);
    /// Runs the service of the item's tag on the share link; nothing without a link.
    void performService(int tag);

    void willShareItems(SharingService& service, const QStringList& items) override;
    void didShareItems(SharingService& service, const QStringList& items) override;
    void didFailToShareItems(SharingService& service, const QStringList& items, const QString& reason) override;

    /// Room for the menu arrow beside the title: a pull-down button's style draws it over the
    /// text's right end otherwise.
    QSize sizeHint() const override;

private:
    QMenu* menu_;
    std::optional<UIContext> context_;
    std::vector<std::unique_ptr<SharingService>> services_;
};
