#include "ui/kit/ElapsedTimeFormatter.h"

#include "ui/kit/Clock.h"
#include "ui/kit/IcuLocale.h"

#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>

#include <cmath>

namespace {

constexpr double minute = 60;
constexpr double hour = 60 * minute;
constexpr double day = 24 * hour;
const QString justNow = QStringLiteral("just now");
const QString agoSuffix = QStringLiteral(" ago");

} // namespace

/// ICU's full-width unit texts ("1 minute", "5 days").
class UnitFormatter {
public:
    explicit UnitFormatter(const QLocale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        format_ = std::make_unique<icu::MeasureFormat>(icuLocale(locale), UMEASFMT_WIDTH_WIDE, status);
        if (U_FAILURE(status)) format_.reset();
    }

    QString text(double amount, icu::MeasureUnit* (*makeUnit)(UErrorCode&)) const {
        if (!format_) return {};
        UErrorCode status = U_ZERO_ERROR;
        icu::MeasureUnit* unit = makeUnit(status);
        if (U_FAILURE(status) || !unit) {
            delete unit;
            return {};
        }
        const icu::Measure measure(icu::Formattable(amount), unit, status); // Takes the unit.
        if (U_FAILURE(status)) return {};
        icu::UnicodeString text;
        icu::FieldPosition position(icu::FieldPosition::DONT_CARE);
        format_->formatMeasures(&measure, 1, text, position, status);
        return U_FAILURE(status) ? QString() : fromIcu(text);
    }

private:
    std::unique_ptr<icu::MeasureFormat> format_;
};

ElapsedTimeFormatter::ElapsedTimeFormatter(const Clock& clock, QString absoluteDatePrefix, const QLocale& locale)
    : clock_(clock),
      absoluteDatePrefix_(std::move(absoluteDatePrefix)),
      dateFormatter_(locale),
      unitFormatter_(std::make_unique<UnitFormatter>(locale)) {}

ElapsedTimeFormatter::~ElapsedTimeFormatter() = default;

QString ElapsedTimeFormatter::unitText(double seconds) const {
    if (seconds >= day) return unitFormatter_->text(std::floor(seconds / day), &icu::MeasureUnit::createDay);
    if (seconds >= hour) return unitFormatter_->text(std::floor(seconds / hour), &icu::MeasureUnit::createHour);
    if (seconds >= minute) return unitFormatter_->text(std::floor(seconds / minute), &icu::MeasureUnit::createMinute);
    return {};
}

QString ElapsedTimeFormatter::string(const std::optional<Date>& date) const {
    if (!date) return {};
    const Date now = clock_.now();
    const double age = (now - *date).count();
    if (age < minute) return justNow;
    if (age < absoluteDateThreshold) {
        const QString unit = unitText(age);
        if (!unit.isEmpty()) return unit + agoSuffix;
    }
    return absoluteDatePrefix_ + dateFormatter_.string(*date);
}
