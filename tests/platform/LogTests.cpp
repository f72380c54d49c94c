/*
 * Checks log capture, the choice between syslog and standard error, the layout of a standard error
 * line, and a real entry written through a redirected descriptor. The tests touch state shared by
 * the whole process: the installed capture, the time zone and descriptor 2. The capture ends with
 * its scope and descriptor 2 is put back, but the time zone stays at UTC.
 */
#include "CloudKitTestSupport.h"
#include "platform/log/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

TEST(Log, CaptureSeesEntriesOnlyWhileInstalled) {
    OSLog log("test.subsystem", "main");
    log.write(LogType::defaultType, "before");
    std::vector<LogEntry> seen;
    {
        LogCapture capture;
        log.write(LogType::error, "during");
        log.write(LogType::debug, "debug text");
        // The entries go into a vector outside the block because the capture ends at the brace.
        // With `before` written earlier, exactly two are expected.
        seen = capture.entries();
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, "during");
    EXPECT_EQ(seen[0].type, LogType::error);
    EXPECT_EQ(seen[0].subsystem, "test.subsystem");
    EXPECT_EQ(seen[1].type, LogType::debug);
}

TEST(Log, StandardErrorIsUsedWithoutASyslogSocketOrOnATerminal) {
    TemporaryDirectory scratch;
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const auto socketPath = scratch.path() / "log";
    // The path does not exist yet, and the pipe is no terminal, so the missing socket alone
    // decides.
    EXPECT_TRUE(logsToStandardError(socketPath, pipeEnds[1])) << "no socket";

    int listener = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    // Binding creates the socket file, which turns the answer for the same pipe from true to
    // false.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_FALSE(logsToStandardError(socketPath, pipeEnds[1])) << "a socket, stderr a pipe";

    // A pseudo-terminal stands in for a real one. grantpt and unlockpt must come before its other
    // end is opened, and O_NOCTTY keeps it from becoming the controlling terminal of the test
    // process.
    int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    int follower = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(follower, 0);
    EXPECT_TRUE(logsToStandardError(socketPath, follower)) << "a socket, stderr a terminal";

    // A plain file where the socket should be is no daemon either.
    std::filesystem::path plain = scratch.path() / "plain";
    // The temporary stream is closed at the end of the statement, so the file exists before the
    // check.
    std::ofstream(plain) << "x";
    EXPECT_TRUE(logsToStandardError(plain, pipeEnds[1]));
    for (int fd : {pipeEnds[0], pipeEnds[1], listener, terminal, follower}) ::close(fd);
}

TEST(Log, AStandardErrorLineHasTimeTypeAndTheTextOnOneLine) {
    // The line shows local time, so the zone is fixed and tzset applies it before formatting.
    // 1798858925 is then 03:02:05 on 2 January 2027, and 7 ms is padded to `.007`.
    setenv("TZ", "UTC", 1);
    ::tzset();
    const auto time = std::chrono::system_clock::from_time_t(1798858925) + std::chrono::milliseconds(7);
    // A newline or escape byte in the text is written out visibly, so remote text can neither
    // start a line of its own nor colour the terminal. The next case shows a backslash and UTF-8
    // letters passing unchanged.
    EXPECT_EQ(standardErrorLine(time, LogType::error, "Inflate error\nremote: \x1b[31mred"),
              "2027-01-02 03:02:05.007 error Inflate error\\nremote: \\u{1b}[31mred\n");
    EXPECT_EQ(standardErrorLine(time, LogType::defaultType, "* Listening on port 9418 \\ Grüße"),
              "2027-01-02 03:02:05.007 default * Listening on port 9418 \\ Grüße\n");
    // An empty text still leaves the space after the type.
    EXPECT_EQ(standardErrorLine(time, LogType::debug, ""), "2027-01-02 03:02:05.007 debug \n");
}

TEST(Log, EntriesReachStandardErrorWhenNoSyslogSocketListens) {
    TemporaryDirectory scratch;
    const auto captured = scratch.path() / "stderr";
    int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    // Keeps a second descriptor for the real standard error, without which it could not be put
    // back after the redirection.
    int saved = ::dup(STDERR_FILENO);
    // Decided for the process at its first entry, with standard error as it is now.
    const bool expected = logsToStandardError("/dev/log", file);
    ::dup2(file, STDERR_FILENO);
    OSLog("test.subsystem", "main").write(LogType::error, "first line\nsecond line");
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);
    std::ifstream in(captured);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The outcome depends on whether the machine has a syslog socket, so both are accepted: one
    // complete line in the file, or nothing.
    if (expected) {
        EXPECT_TRUE(written.ends_with(" error first line\\nsecond line\n")) << written;
        // The only real newline is the one ending the line; the one inside the text was escaped.
        EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
    } else {
        EXPECT_EQ(written, "");
    }
}
