#pragma once

#include <QString>

#include <ostream>

// GoogleTest prints a QString as its UTF-16 code units without this.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
