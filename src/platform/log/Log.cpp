/*
 * Sends each entry to syslog and, while one is installed, to a LogCapture. Captures install
 * themselves on construction, the latest replacing the one before, through a global pointer
 * guarded by captureMutex.
 */
#include "platform/log/Log.h"

#include <atomic>
#include <syslog.h>

namespace {

std::mutex captureMutex;
LogCapture* installedCapture = nullptr;

int syslogPriority(LogType type) {
    switch (type) {
    case LogType::debug: return LOG_DEBUG;
    case LogType::error: return LOG_ERR;
    case LogType::defaultType: break;
    }
    return LOG_NOTICE;
}

} // namespace

OSLog::OSLog(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void OSLog::write(LogType type, const std::string& text) const {
    {
        // Held through append, so the capture cannot be destroyed in between. The lock order is
        // captureMutex, then the capture's own mutex_.
        std::lock_guard lock(captureMutex);
        if (installedCapture) {
            installedCapture->append({subsystem_, category_, type, text});
        }
    }
    syslog(syslogPriority(type), "[%s:%s] %s", subsystem_.c_str(), category_.c_str(), text.c_str());
}

LogCapture::LogCapture() {
    std::lock_guard lock(captureMutex);
    installedCapture = this;
}

LogCapture::~LogCapture() {
    std::lock_guard lock(captureMutex);
    // An older capture that dies after a newer one was made must leave the newer one installed.
    if (installedCapture == this) installedCapture = nullptr;
}

std::vector<LogEntry> LogCapture::entries() const {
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
