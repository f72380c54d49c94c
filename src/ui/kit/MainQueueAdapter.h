#pragma once

/// Runs the main dispatch queue on Qt's event loop: every item queued on the main queue, from
/// any thread, wakes the application with a queued invocation that drains the queue in order.
/// Call after the QApplication is made and before appState() is first used.
void installMainQueueAdapter();

/// Stops waking the event loop for main-queue items.
void removeMainQueueAdapter();
