#pragma once

#include "Core/CommitSignature.h"

#include <QLocale>
#include <QString>

#include <memory>

/// The locale's medium date without time, "Jan 5, 2024" in en_US, in the local time zone.
class MediumDateFormatter {
public:
    explicit MediumDateFormatter(const QLocale& locale = QLocale());
    ~MediumDateFormatter();
    MediumDateFormatter(const MediumDateFormatter&) = delete;
    MediumDateFormatter& operator=(const MediumDateFormatter&) = delete;

    QString string(Timestamp date) const;

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

/// The medium date of one date, for a single use.
QString mediumDate(Timestamp date, const QLocale& locale = QLocale());
