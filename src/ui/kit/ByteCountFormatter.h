#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>

/// A byte count in the desktop's file style: decimal units, "Zero KB", "1 byte", "999 bytes",
/// "2 KB", "1.5 MB", "1.23 GB"; whole KB, one decimal for MB and two from GB on, trailing zeros
/// dropped, the locale's decimal separator.
QString fileByteCount(std::int64_t bytes, const QLocale& locale = QLocale());
