/*
 * Writes log entries before and during the life of a LogCapture and checks that only the later
 * ones are recorded, in order.
 */
#include "platform/log/Log.h"

#include <gtest/gtest.h>

TEST(Log, CaptureSeesEntriesOnlyWhileInstalled) {
    OSLog log("test.subsystem", "main");
    log.write(LogType::defaultType, "before");
    std::vector<LogEntry> seen;
    {
        LogCapture capture;
        log.write(LogType::error, "during");
        log.write(LogType::debug, "debug text");
        // The entries are copied out before the capture ends.
        seen = capture.entries();
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, "during");
    EXPECT_EQ(seen[0].type, LogType::error);
    EXPECT_EQ(seen[0].subsystem, "test.subsystem");
    EXPECT_EQ(seen[1].type, LogType::debug);
}
