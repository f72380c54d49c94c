#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

/// One row of the file browser: the kind's image, the name, the item count or size, a date field
/// (never shown) and a progress indicator. The file browser fills it.
class FileBrowserCell : public QWidget {
    Q_OBJECT
public:
    explicit FileBrowserCell(QWidget* parent);

    QLabel* iconView() const { return iconView_; }
    QLabel* nameField() const { return nameField_; }
    QLabel* infoField() const { return infoField_; }
    QLabel* dateField() const { return dateField_; }
    QProgressBar* progressIndicator() const { return progressIndicator_; }

    /// The name in the label colour, or faint (a placeholder).
    void setNameFaint(bool faint);
    /// Texts in the selection's text colour while the row is selected.
    void setSelected(bool selected);

private:
    void applyColors();

    bool faint_ = false;
    bool selected_ = false;
    QLabel* iconView_;
    QLabel* nameField_;
    QLabel* infoField_;
    QLabel* dateField_;
    QProgressBar* progressIndicator_;
};
