#include "ui/RefOrder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// "é" precomposed (NFC) and as "e" with a combining accent (NFD).
const std::string composed = "caf\xc3\xa9";
const std::string decomposed = "cafe\xcc\x81";

TEST(RefOrder, NamesAreInCodePointOrderOfTheirCanonicalForms) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> ordered;
    };
    const std::vector<Case> cases = {
        {{"b", "B", "a"}, {"B", "a", "b"}},
        {{}, {}},
        {{"main"}, {"main"}},
        {{"feature/x", "feature", "feature-y"}, {"feature", "feature-y", "feature/x"}},
        // Code points, not the locale: "Z" (U+005A) before "a", "é" (U+00E9) after "z".
        {{"\xc3\xa9t\xc3\xa9", "zeta", "Zulu", "alpha"}, {"Zulu", "alpha", "zeta", "\xc3\xa9t\xc3\xa9"}},
        // Both forms sort as the composed one, after "cafz"; equal names keep their order.
        {{decomposed, "cafz", composed}, {"cafz", decomposed, composed}},
        {{composed, "cafz", decomposed}, {"cafz", composed, decomposed}},
    };
    for (const Case& test : cases) EXPECT_EQ(refOrdered(test.names), test.ordered);
}

TEST(RefOrder, PairsAreOrderedByNameThenId) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const Pairs pairs = {{"b", "2"}, {"a", "9"}, {decomposed, "2"}, {composed, "1"}, {"B", "5"}, {"a", "3"}};
    const Pairs ordered = {{"B", "5"}, {"a", "3"}, {"a", "9"}, {"b", "2"}, {composed, "1"}, {decomposed, "2"}};
    EXPECT_EQ(refOrdered(pairs), ordered);
}

TEST(RefOrder, EquivalentFormsHaveOneKey) {
    EXPECT_EQ(refOrderKey(composed), refOrderKey(decomposed));
    EXPECT_LT(refOrderKey("B"), refOrderKey("a"));
}

} // namespace
