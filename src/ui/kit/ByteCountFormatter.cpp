#include "ui/kit/ByteCountFormatter.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace {

struct Unit {
    const char* name;
    int decimals;
};

constexpr std::array<Unit, 6> units{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};

QString number(double value, int decimals, const QLocale& locale) {
    QString text = locale.toString(value, 'f', decimals);
    if (decimals == 0) return text;
    const QString point = locale.decimalPoint();
    while (text.endsWith(locale.zeroDigit())) text.chop(1);
    if (text.endsWith(point)) text.chop(point.size());
    return text;
}

} // namespace

QString fileByteCount(std::int64_t bytes, const QLocale& locale) {
    if (bytes == 0) return QStringLiteral("Zero KB");
    const double magnitude = std::abs(double(bytes));
    const QString sign = bytes < 0 ? locale.negativeSign() : QString();
    if (magnitude < 1000) {
        return sign + locale.toString(qlonglong(magnitude)) +
               (magnitude == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    }
    double value = magnitude / 1000;
    std::size_t unit = 0;
    // Move up a unit when rounding at this unit's precision would show 1000 or more.
    while (unit + 1 < units.size()) {
        const double scale = std::pow(10.0, units[unit].decimals);
        if (std::round(value * scale) / scale < 1000) break;
        value /= 1000;
        ++unit;
    }
    return sign + number(value, units[unit].decimals, locale) + u' ' + QLatin1String(units[unit].name);
}
