#pragma once

#include "ui/kit/Clipboard.h"

/// A clipboard of the process's own.
class MemoryClipboard final : public Clipboard {
public:
    void setText(const QString& text) override { text_ = text; }
    QString text() const override { return text_; }

private:
    QString text_;
};
