/*
 * Sends each log entry to the installed capture, to syslog and, where syslog would not be seen, to
 * standard error. One global pointer names the current capture and a global mutex guards it, while
 * each capture guards its own entries with a second mutex. The global mutex is taken before the
 * capture's own, and that order has to stay. Only the standard error line is escaped here; the
 * capture and the syslog call get the text as passed.
 */
#include "platform/log/Log.h"

#include "platform/text/EscapedText.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace {

std::mutex captureMutex;
LogCapture* installedCapture = nullptr;

const char* typeName(LogType type) {
    switch (type) {
    case LogType::debug:
        return "debug";
    case LogType::error:
        return "error";
    case LogType::defaultType:
        break;
    }
    return "default";
}

/// Writes the whole line in one call where it can, so that lines of several threads do not mix.
void writeToStandardError(const std::string& line) {
    std::string_view rest = line;
    while (!rest.empty()) {
        ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        // A failed write is dropped, since there is nowhere left to report it.
        if (written <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

int syslogPriority(LogType type) {
    switch (type) {
    case LogType::debug:
        return LOG_DEBUG;
    case LogType::error:
        return LOG_ERR;
    case LogType::defaultType:
        break;
    }
    return LOG_NOTICE;
}

} // namespace

OSLog::OSLog(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)),
      category_(std::move(category)) {}

void OSLog::write(LogType type, const std::string& text) const {
    {
        std::lock_guard lock(captureMutex);
        if (installedCapture) {
            // Appended with the global mutex held, so the capture's destructor cannot finish while
            // the entry is being added.
            installedCapture->append({subsystem_, category_, type, text});
        }
    }
    // The text is an argument and not the format, so percent signs in it stay plain characters.
    syslog(syslogPriority(type), "[%s:%s] %s", subsystem_.c_str(), category_.c_str(), text.c_str());
    // Decided once per process, at the first entry; a syslog socket that appears later changes
    // nothing.
    static const bool mirrored = logsToStandardError();
    if (mirrored) writeToStandardError(standardErrorLine(std::chrono::system_clock::now(), type, text));
}

bool logsToStandardError(const std::filesystem::path& socket, int descriptor) {
    struct stat status {};
    bool listening = ::stat(socket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
    return !listening || ::isatty(descriptor) == 1;
}

std::string standardErrorLine(std::chrono::system_clock::time_point time, LogType type, std::string_view text) {
    const auto since = time.time_since_epoch();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    // Takes the whole seconds off: 12.345 s since the epoch leaves 345.
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(since - std::chrono::seconds(seconds)).count();
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char stamp[40];
    std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    // The fraction goes over the terminator strftime left at offset `length`.
    std::snprintf(stamp + length, sizeof stamp - length, ".%03d", static_cast<int>(milliseconds));
    return std::string(stamp) + " " + typeName(type) + " " + escapedText(text, escapeNothingMore) + "\n";
}

LogCapture::LogCapture() {
    std::lock_guard lock(captureMutex);
    // The newest capture takes over from one already installed, which gets no more entries.
    installedCapture = this;
}

LogCapture::~LogCapture() {
    std::lock_guard lock(captureMutex);
    // A capture that has been replaced leaves its successor installed. When the current one goes,
    // no earlier one is put back.
    if (installedCapture == this) installedCapture = nullptr;
}

std::vector<LogEntry> LogCapture::entries() const {
    // Hands out a copy, so the caller can walk it while other threads go on logging.
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<std::string> LogCapture::texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    result.reserve(entries_.size());
    for (const auto& entry : entries_) result.push_back(entry.text);
    return result;
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

void LogCapture::append(LogEntry entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}
