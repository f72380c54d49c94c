#pragma once

#include <cstddef>
#include <functional>

/// The store's own threads: every task gets a thread at once (idle threads are reused), so a task
/// that blocks never holds up another.
void runOnStoreThread(std::function<void()> task);

/// Calls work(i) for every i below count, on several threads (this one among them) when there are
/// enough items for them, as for copies of many files; rethrows the first exception of any item
/// once every thread has ended.
void forEachIndexInParallel(std::size_t count, const std::function<void(std::size_t)>& work);
