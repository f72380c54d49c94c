#include "ui/kit/MainQueueAdapter.h"

#include "platform/dispatch/DispatchQueue.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace {

void scheduleDrain() {
    // The application object lives until the process ends, so the invocation always has a target.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { drainMainQueue(); }, Qt::QueuedConnection);
}

} // namespace

void installMainQueueAdapter() {
    setMainQueueWakeup(scheduleDrain);
    // Items queued before the adapter was there.
    scheduleDrain();
}

void removeMainQueueAdapter() { setMainQueueWakeup(nullptr); }
