#include "platform/dispatch/Thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <system_error>
#include <thread>

namespace {

// The OS keeps 15 bytes of a thread name plus the terminator.
constexpr std::size_t maximumNameLength = 15;

// Niceness added for background work: lower priority, never higher than the process's.
constexpr int backgroundNiceness = 10;

} // namespace

std::string_view qualityOfServiceName(QualityOfService qos) {
    switch (qos) {
    case QualityOfService::userInteractive:
        return "userInteractive";
    case QualityOfService::userInitiated:
        return "userInitiated";
    case QualityOfService::default_:
        return "default";
    case QualityOfService::utility:
        return "utility";
    case QualityOfService::background:
        return "background";
    }
    return "unknown";
}

void applyThreadSettings(const std::string& name, QualityOfService qos) {
    pthread_setname_np(pthread_self(), name.substr(0, maximumNameLength).c_str());
    if (qos == QualityOfService::background) {
        // On Linux the nice value of PRIO_PROCESS with a thread id applies to that thread.
        const auto tid = static_cast<id_t>(gettid());
        errno = 0;
        const int current = getpriority(PRIO_PROCESS, tid);
        if (errno == 0) setpriority(PRIO_PROCESS, tid, std::min(current + backgroundNiceness, 19));
    }
}

std::string currentThreadName() {
    char name[maximumNameLength + 1] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

void startThread(const std::string& name, QualityOfService qos, std::function<void()> body) {
    std::thread([name, qos, body = std::move(body)] {
        applyThreadSettings(name, qos);
        body();
    }).detach();
}

std::vector<std::thread> startThreads(std::size_t count, const std::function<void()>& body) {
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        try {
            threads.emplace_back(body);
        } catch (const std::system_error&) {
            break;
        }
    }
    return threads;
}
