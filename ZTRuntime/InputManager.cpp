/*
 * Turns the automatic responder's events into input on the run loop's queue. An ordinary event is
 * posted as it is, while a drag and drop is split into its mouse steps, posted in order. Survey
 * events take the same path, and filterEvent lets every event through.
 */
#include "InputManager.h"

#include "ZTEvent.h"
#include "ZTRunLoop.h"

#include <QMouseEvent>

namespace zentrel {

namespace {

InputManager *s_instance = nullptr;

} // namespace

InputManager::InputManager() { s_instance = this; }

InputManager::~InputManager()
{
    if (s_instance == this)
        s_instance = nullptr;
}

InputManager *InputManager::instance() { return s_instance; }

bool InputManager::filterEvent(QEvent *event)
{
    Q_UNUSED(event)
    return false;
}

bool InputManager::deliverMonkeyEvent(MonkeyEvent *event)
{
    if (!event || !event->event())
        return false;
    if (event->inputKind() == IN_DRAGDROP) {
        auto *drag = dynamic_cast<DragDropMonkeyEvent *>(event->event());
        if (!drag)
            return false;
        // Each post hands its mouse event to the queue; the drag event itself keeps none.
        if (!ZTRunLoop::postInputEvent(g_runLoop, drag->press()))
            return false;
        // Without a source there is nothing to drag, so only press and release are posted. A
        // failed post ends the sequence, but steps already queued stay there.
        if (drag->source() && !ZTRunLoop::postInputEvent(g_runLoop, drag->move()))
            return false;
        return ZTRunLoop::postInputEvent(g_runLoop, drag->release());
    }
    return ZTRunLoop::postInputEvent(g_runLoop, event->event());
}

bool InputManager::deliverSurveyMonkeyEvent(MonkeyEvent *event) { return deliverMonkeyEvent(event); }

} // namespace zentrel
