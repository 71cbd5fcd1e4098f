/*
 * Runs one non-blocking pass over pending events, then forces out the deferred deletions that
 * processEvents leaves queued.
 */
#include "ZTRunLoop.h"

#include <QCoreApplication>
#include <QEvent>

namespace zentrel {

void ZTRunLoop::processEventsOnce()
{
    if (!QCoreApplication::instance())
        return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace zentrel
