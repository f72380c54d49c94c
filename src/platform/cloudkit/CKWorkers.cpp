#include "platform/cloudkit/CKWorkers.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {

class Workers {
public:
    void submit(std::function<void()> task) {
        std::unique_lock lock(mutex_);
        tasks_.push_back(std::move(task));
        if (idle_ >= tasks_.size()) {
            wake_.notify_one();
            return;
        }
        ++idle_;
        std::thread([this] { work(); }).detach();
    }

private:
    // An idle thread waits this long for new work before it ends.
    static constexpr auto idleLifetime = std::chrono::seconds(10);

    void work() {
        pthread_setname_np(pthread_self(), "cloudkit");
        std::unique_lock lock(mutex_);
        for (;;) {
            if (tasks_.empty() && !wake_.wait_for(lock, idleLifetime, [this] { return !tasks_.empty(); })) {
                --idle_;
                return;
            }
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            --idle_;
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
            ++idle_;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::size_t idle_ = 0;
};

Workers& workers() {
    // Never destroyed: detached threads may still use it while the process ends.
    static Workers* instance = new Workers();
    return *instance;
}

} // namespace

void runOnStoreThread(std::function<void()> task) { workers().submit(std::move(task)); }
