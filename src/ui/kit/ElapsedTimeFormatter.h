#pragma once

#include "Core/CommitSignature.h"
#include "ui/kit/MediumDateFormatter.h"

#include <QLocale>
#include <QString>

#include <memory>
#include <optional>

class Clock;
class UnitFormatter;

/// The relative text of a date in the lists: "just now", one largest unit of the age ("5 hours
/// ago", truncated), or from 30 days on the prefix and the medium date ("on Jan 5, 2024").
/// Main thread only, like the views that own one.
class ElapsedTimeFormatter {
public:
    using Date = Timestamp;
    /// An age of this many seconds or more is shown as a date.
    static constexpr double absoluteDateThreshold = 2592000;

    /// Ages are taken against the clock; texts are in the locale.
    explicit ElapsedTimeFormatter(const Clock& clock, QString absoluteDatePrefix = {},
                                  const QLocale& locale = QLocale());
    ~ElapsedTimeFormatter();
    ElapsedTimeFormatter(const ElapsedTimeFormatter&) = delete;
    ElapsedTimeFormatter& operator=(const ElapsedTimeFormatter&) = delete;

    /// The empty text for no date.
    QString string(const std::optional<Date>& date) const;

    const QString& absoluteDatePrefix() const { return absoluteDatePrefix_; }

    /// The largest non-zero unit among day, hour and minute of a non-negative age, truncated and
    /// spelled out in full ("1 hour" for 1 h 59 min); empty when it cannot be formatted.
    QString unitText(double seconds) const;

private:
    const Clock& clock_;
    QString absoluteDatePrefix_;
    MediumDateFormatter dateFormatter_;
    std::unique_ptr<UnitFormatter> unitFormatter_;
};
