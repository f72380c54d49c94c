#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class QHBoxLayout;

/// The path above the file browser's table: one flat button per entry, separated by chevrons.
/// A click reports the entry's index, so names holding "/" cannot confuse it.
class Breadcrumb : public QWidget {
    Q_OBJECT
public:
    explicit Breadcrumb(QWidget* parent = nullptr);

    /// Shows the entries' names literally ("&" is no mnemonic).
    void setEntries(const QStringList& names);
    const QStringList& entries() const { return names_; }
    /// The button of the entry at the index, or null.
    QWidget* buttonAt(int index) const;

    /// Run with the clicked entry's index.
    std::function<void(int index)> entryClicked;

private:
    QHBoxLayout* layout_;
    QStringList names_;
    std::vector<QWidget*> buttons_;
};
