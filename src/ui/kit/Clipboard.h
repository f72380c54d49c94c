#pragma once

#include <QString>

/// The general clipboard, as text.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    /// Replaces everything on the clipboard with the text.
    virtual void setText(const QString& text) = 0;
    virtual QString text() const = 0;
};

/// The desktop's clipboard (not the X11 selection).
class SystemClipboard final : public Clipboard {
public:
    void setText(const QString& text) override;
    QString text() const override;
};
