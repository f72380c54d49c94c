#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

/// Stand-in for the unified log: entries with a subsystem, a category and a type.
enum class LogType { defaultType, debug, error };

struct LogEntry {
    std::string subsystem;
    std::string category;
    LogType type;
    std::string text;
};

/// A log handle for one subsystem and category.
class OSLog {
public:
    OSLog(std::string subsystem, std::string category);

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    /// Writes one entry: to syslog, to standard error when logsToStandardError() held at the
    /// first entry, and to the capture when one is installed.
    void write(LogType type, const std::string& text) const;

private:
    std::string subsystem_;
    std::string category_;
};

/// Whether entries also go to standard error: when no syslog socket is at the path (containers
/// and machines without a syslog daemon lose them otherwise), or the descriptor is a terminal.
bool logsToStandardError(const std::filesystem::path& socket = "/dev/log", int descriptor = 2);

/// An entry as one line of standard error: local time to the millisecond, the type ("default",
/// "debug", "error") and the text with its control characters escaped, then a line break.
std::string standardErrorLine(std::chrono::system_clock::time_point time, LogType type, std::string_view text);

/// Collects the log entries written while it lives; tests read them.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogEntry> entries() const;
    /// The texts of the entries, in order.
    std::vector<std::string> texts() const;
    void clear();

private:
    friend class OSLog;
    void append(LogEntry entry);

    mutable std::mutex mutex_;
    std::vector<LogEntry> entries_;
};
