#include "platform/cloudkit/CKWorkers.h"

#include "platform/dispatch/ThreadPool.h"

namespace {

// An idle thread waits this long for new work before it ends.
constexpr auto idleLifetime = std::chrono::seconds(10);

ThreadPool& workers() {
    static ThreadPool* instance = new ThreadPool("cloudkit", QualityOfService::default_, idleLifetime);
    return *instance;
}

} // namespace

void runOnStoreThread(std::function<void()> task) { workers().submit(std::move(task)); }
