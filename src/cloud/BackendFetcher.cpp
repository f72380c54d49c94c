#include "cloud/Backend.h"

#include <chrono>
#include <thread>

// Not built yet: serving the queued requests (reading the cache, downloading pack records,
// completing the requests). Until then this loop only waits while the queue is empty.
void Backend::runObjectFetcher() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
