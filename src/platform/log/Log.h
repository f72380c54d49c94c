#pragma once

#include <functional>
#include <mutex>
#include <string>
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

    /// Writes one entry: to syslog, and to the capture when one is installed.
    void write(LogType type, const std::string& text) const;

private:
    std::string subsystem_;
    std::string category_;
};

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
