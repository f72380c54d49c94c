#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QHBoxLayout;
class QLabel;

/// The path above the file browser's table: one flat button per entry, separated by chevrons.
/// A click reports the entry's index, so names holding "/" cannot confuse it. When the entries
/// do not fit, those after the first give way to "…" from the front, so the deepest stay in view.
class Breadcrumb : public QWidget {
    Q_OBJECT
public:
    explicit Breadcrumb(QWidget* parent = nullptr);

    /// Shows the entries' names literally ("&" is no mnemonic).
    void setEntries(const QStringList& names);
    const QStringList& entries() const { return names_; }
    /// The button of the entry at the index, or null.
    QWidget* buttonAt(int index) const;
    /// The "…" standing for the entries that do not fit.
    QWidget* ellipsis() const { return ellipsis_; }

    /// Run with the clicked entry's index.
    std::function<void(int index)> entryClicked;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* makeSeparator();
    /// Hides as few entries as needed to fit the width.
    void fit();

    QHBoxLayout* layout_;
    QStringList names_;
    std::vector<QWidget*> buttons_;
    /// The separator in front of each entry but the first (null for the first).
    std::vector<QWidget*> separators_;
    QWidget* ellipsis_ = nullptr;
    QWidget* ellipsisSeparator_ = nullptr;
};
