/*
 * Orders ref names, or pairs of name and id, by the UTF-8 bytes of their NFC form, so that an
 * accented letter sorts alike whether stored as one code point or as letter and accent. Both
 * refOrdered() overloads use sortedByKeys(), which sorts keys with their indexes and then moves
 * the elements out in that order.
 */
#include "ui/RefOrder.h"

#include "ui/kit/PlainText.h"

#include <QString>

#include <algorithm>
#include <cstddef>

QByteArray refOrderKey(const std::string& name) {
    return qtText(name).normalized(QString::NormalizationForm_C).toUtf8();
}

namespace {

/// Sorts the elements by their keys, each key computed once.
template <typename Element, typename MakeKey>
std::vector<Element> sortedByKeys(std::vector<Element> elements, MakeKey makeKey) {
    using Key = decltype(makeKey(elements.front()));
    std::vector<std::pair<Key, std::size_t>> keyed;
    keyed.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) keyed.emplace_back(makeKey(elements[i]), i);
    // Indexes are not compared; elements with equal keys keep their incoming order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Element> sorted;
    sorted.reserve(elements.size());
    for (const auto& entry : keyed) sorted.push_back(std::move(elements[entry.second]));
    return sorted;
}

} // namespace

std::vector<std::string> refOrdered(std::vector<std::string> names) {
    if (names.empty()) return names;
    return sortedByKeys(std::move(names), [](const std::string& name) { return refOrderKey(name); });
}

std::vector<std::pair<std::string, std::string>> refOrdered(std::vector<std::pair<std::string, std::string>> pairs) {
    if (pairs.empty()) return pairs;
    // The id decides between equal names: (b, 1), (a, 2), (a, 1) become (a, 1), (a, 2), (b, 1).
    return sortedByKeys(std::move(pairs), [](const std::pair<std::string, std::string>& pair) {
        return std::make_pair(refOrderKey(pair.first), refOrderKey(pair.second));
    });
}
