#pragma once

#include <QByteArray>

#include <string>
#include <utility>
#include <vector>

// Ref names are ordered as plain text, not by the locale: canonically equivalent names are equal
// (both are normalised to NFC), and the others compare by their code points, which is the order
// of their UTF-8 bytes. Upper case thus comes before lower case ("B" < "a").

/// The name normalised to NFC, as UTF-8 bytes; compare two of them bytewise.
QByteArray refOrderKey(const std::string& name);

/// The names in ref order; equivalent names keep their order.
std::vector<std::string> refOrdered(std::vector<std::string> names);

/// The (name, id) pairs in ref order of the names, then of the ids.
std::vector<std::pair<std::string, std::string>> refOrdered(std::vector<std::pair<std::string, std::string>> pairs);
