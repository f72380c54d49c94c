/*
 * Checks what trace writes to the log for each channel: the text with its prefix, the log type, or
 * nothing when the channel is off. A LogCapture is opened before the call and its entries are
 * compared afterwards. The other tests pin the set of enabled channels, the mapping from symbol to
 * channel, and the text a TextError reports.
 */
#include "Core/TextError.h"
#include "Core/Trace.h"
#include "platform/bundle/Bundle.h"
#include "platform/log/Log.h"

#include <gtest/gtest.h>

struct TraceCase {
    TraceModule module;
    std::string message;
    // When false, type and text below are not compared and their values in the table do not
    // matter.
    bool written;
    LogType type;
    std::string text;
};

TEST(Trace, EntryTextAndTypePerChannel) {
    // Request, response and info put a symbol and a space before the message, even an empty one.
    // An error is written bare and stands out by its log type instead.
    const TraceCase cases[] = {
        {TraceModule::request, "GET x", true, LogType::defaultType, ">> GET x"},
        {TraceModule::response, "done", true, LogType::defaultType, "<< done"},
        {TraceModule::info, "listening", true, LogType::defaultType, "* listening"},
        {TraceModule::info, "", true, LogType::defaultType, "* "},
        {TraceModule::error, "it failed", true, LogType::error, "it failed"},
        {TraceModule::gitRequest, "0009done", false, LogType::debug, ""},
        {TraceModule::gitReply, "0008NAK", false, LogType::debug, ""},
    };
    for (const auto& c : cases) {
        // A new capture for each row, so that the count of one below covers this call alone.
        LogCapture capture;
        trace(c.module, c.message);
        auto entries = capture.entries();
        if (!c.written) {
            EXPECT_TRUE(entries.empty()) << c.message;
            continue;
        }
        // Asserted, because entries[0] would be out of range if nothing was written.
        ASSERT_EQ(entries.size(), 1u) << c.message;
        EXPECT_EQ(entries[0].text, c.text);
        EXPECT_EQ(entries[0].type, c.type);
        EXPECT_EQ(entries[0].category, "main");
        EXPECT_EQ(entries[0].subsystem, bundle::identifier());
    }
}

TEST(Trace, EnabledChannels) {
    const auto& enabled = enabledTraceModules();
    // The whole set is compared, so enabling another channel fails here as well as in the rows
    // marked as not written.
    EXPECT_EQ(enabled, (std::set<TraceModule>{TraceModule::request, TraceModule::response, TraceModule::info,
                                              TraceModule::error}));
}

TEST(Trace, ChannelFromSymbol) {
    EXPECT_EQ(traceModuleFromSymbol("*"), TraceModule::info);
    EXPECT_EQ(traceModuleFromSymbol(">>"), TraceModule::request);
    // A symbol must match as a whole: "<" is a channel of its own although "<<" starts with it,
    // and ">>>" is none. A channel that is switched off still has its symbol.
    EXPECT_EQ(traceModuleFromSymbol("<"), TraceModule::gitReply);
    EXPECT_EQ(traceModuleFromSymbol("!"), TraceModule::error);
    EXPECT_EQ(traceModuleFromSymbol(""), std::nullopt);
    EXPECT_EQ(traceModuleFromSymbol(">>>"), std::nullopt);
    EXPECT_EQ(traceModuleFromSymbol("info"), std::nullopt);
}

TEST(TextError, DescriptionIsTheText) {
    EXPECT_EQ(TextError("Invalid request").errorDescription(), "Invalid request");
    EXPECT_STREQ(TextError("Invalid request").what(), "Invalid request");
    EXPECT_EQ(TextError("").errorDescription(), "");
}
