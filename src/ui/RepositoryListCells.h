#pragma once

#include "ui/RepositoryListPresenter.h"

#include <QWidget>

class ActionButton;
class QLabel;

/// A repository's row: the shared image (only for a repository with contributors), the name and
/// the relative date or "Creating…".
class RepositoryListCell : public QWidget {
    Q_OBJECT
public:
    explicit RepositoryListCell(QWidget* parent = nullptr);

    void configure(const RepositoryListPresenter::Cell& cell);

    QLabel* imageView() const { return imageView_; }
    /// Shows the name, cut short with "…" when the row is too narrow.
    QLabel* nameField() const { return nameField_; }
    QLabel* statusField() const { return statusField_; }
    /// The whole name.
    QString name() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elideName();

    QString name_;
    QLabel* imageView_;
    QLabel* nameField_;
    QLabel* statusField_;
};

/// The last row: the button that opens the create sheet.
class RepositoryListAddCell : public QWidget {
    Q_OBJECT
public:
    explicit RepositoryListAddCell(QWidget* parent = nullptr);

    ActionButton* button() const { return button_; }

private:
    ActionButton* button_;
};
