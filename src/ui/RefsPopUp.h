#pragma once

#include "ui/RefsMenu.h"
#include "ui/kit/UIContext.h"

#include <QComboBox>

#include <memory>

class EventClosure;
class QStandardItemModel;

/// The pop-up of the selected repository's branches, tags and chosen commit. It registers for
/// events by itself, so it can be placed anywhere with the context. Only the user's choice
/// (activated) moves the head; selecting an item from the program posts nothing.
class RefsPopUp : public QComboBox {
    Q_OBJECT
public:
    RefsPopUp(const UIContext& context, QWidget* parent = nullptr);
    ~RefsPopUp() override;

    const RefsMenu& menu() const { return menu_; }
    /// The bold small font of the section headers.
    const QFont& headerFont() const { return headerFont_; }

private:
    void applyMenu();

    UIContext context_;
    RefsMenu menu_;
    QFont headerFont_;
    QStandardItemModel* items_;
    std::shared_ptr<EventClosure> events_;
};
