#include "ui/kit/MediumDateFormatter.h"

#include "ui/kit/IcuLocale.h"

#include <unicode/datefmt.h>

struct MediumDateFormatter::Implementation {
    std::unique_ptr<icu::DateFormat> format;
};

MediumDateFormatter::MediumDateFormatter(const QLocale& locale) : implementation_(std::make_unique<Implementation>()) {
    implementation_->format.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icuLocale(locale)));
}

MediumDateFormatter::~MediumDateFormatter() = default;

QString MediumDateFormatter::string(Timestamp date) const {
    if (!implementation_->format) return {};
    const UDate milliseconds = date.time_since_epoch().count() * 1000.0;
    icu::UnicodeString text;
    implementation_->format->format(milliseconds, text);
    return fromIcu(text);
}

QString mediumDate(Timestamp date, const QLocale& locale) { return MediumDateFormatter(locale).string(date); }
