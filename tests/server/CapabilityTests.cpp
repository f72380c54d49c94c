/*
 * Pins the capability words, their order and the protocol constants to exact values. Lookup is
 * checked in both directions, and the agent string against the bundle's version.
 */
#include "platform/bundle/Bundle.h"
#include "server/Capability.h"
#include "server/Constants.h"

#include <gtest/gtest.h>

TEST(Capability, WireNamesInOrder) {
    const std::pair<Capability, std::string_view> cases[] = {
        {Capability::atomic, "atomic"},
        {Capability::deleteRefs, "delete-refs"},
        {Capability::quiet, "quiet"},
        {Capability::noProgress, "no-progress"},
        {Capability::ofsDelta, "ofs-delta"},
        {Capability::reportStatus, "report-status"},
        {Capability::sideBand, "side-band"},
        {Capability::sideBand64k, "side-band-64k"},
        {Capability::multiAckDetailed, "multi_ack_detailed"},
    };
    // The enumerators must count up from 0 in table order, atomic being 0 and multiAckDetailed 8,
    // so inserting or reordering one fails here.
    int order = 0;
    for (const auto& [capability, name] : cases) {
        EXPECT_EQ(static_cast<int>(capability), order++);
        EXPECT_EQ(capabilityName(capability), name);
        EXPECT_EQ(capabilityFromName(name), capability);
    }
}

TEST(Capability, OtherWordsGiveNone) {
    // Near misses: other case, a trailing space, and beginnings of known names such as multi_ack.
    // A word must match whole and exactly.
    for (std::string_view word :
         {"Side-Band", "SIDE-BAND-64K", "agent=git/2.39.5", "side-band-64", "", "quiet ", "multi_ack", "thin-pack"}) {
        EXPECT_EQ(capabilityFromName(word), std::nullopt) << word;
    }
}

TEST(Constants, Values) {
    EXPECT_EQ(flushPkt, "");
    EXPECT_EQ(packSignature, "PACK");
    EXPECT_EQ(zeroObjectID, std::string(40, '0'));
}

TEST(Constants, AgentCarriesTheShortVersion) {
    ASSERT_EQ(appVersion(), bundle::shortVersion());
    // Stops the test before the dereferences below when there is no version.
    ASSERT_TRUE(appVersion().has_value());
    EXPECT_FALSE(appVersion()->empty());
    EXPECT_EQ(agentCapability(), "agent=Vorlane/" + *appVersion());
    // Made once: the same object on every use.
    EXPECT_EQ(&agentCapability(), &agentCapability());
}
