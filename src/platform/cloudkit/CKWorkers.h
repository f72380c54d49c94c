#pragma once

#include <functional>

/// The store's own threads: every task gets a thread at once (idle threads are reused), so a task
/// that blocks never holds up another.
void runOnStoreThread(std::function<void()> task);
