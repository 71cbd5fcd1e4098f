#include "app/ZTRunLoop.h"

#include "app/Environment.h"
#include "input/Input.h"
#include "input/InputManager.h"
#include "app/PrecisionTimer.h"
#include "app/ZTEvent.h"
#include "platform/WinUtil.h"
#include "app/QtUtil.h"
#include "app/RunWindow.h"

#include <QApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>

namespace zentrel {

ZTRunLoop *g_runLoop = nullptr;

namespace {

// Set whenever the filter or the run loop sees an event; a timed wait ends on it.
bool s_eventSeen = false;

constexpr int kInputPriority = 2;  // above Qt::HighEventPriority, so input overtakes

bool isMouseButtonOrMove(QEvent::Type type)
{
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
        || type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
}

bool isKey(QEvent::Type type) { return type == QEvent::KeyPress || type == QEvent::KeyRelease; }

bool isPointerInput(QEvent::Type type) { return isMouseButtonOrMove(type) || type == QEvent::Wheel; }

// Qt hands window-system input to the top-level QWidgetWindow first, which passes it on to the
// widget: only the widget-level delivery is offered.
bool isWidgetWindow(const QObject *receiver)
{
    return receiver && qstrcmp(receiver->metaObject()->className(), "QWidgetWindow") == 0;
}

struct ModeSet {
    unsigned bits;
    bool has(int mode) const { return mode >= 0 && mode < 32 && (bits >> mode) & 1u; }
};

constexpr unsigned bit(int kind) { return 1u << unsigned(kind); }

const ModeSet kMouseButtonModes{bit(IN_DRAGDROP) | bit(IN_MOUSE) | bit(IN_MOUSEKEY) | bit(IN_MOUSEOVER)
                                | bit(IN_TOUCHSCREEN)};
const ModeSet kMouseMoveModes{bit(IN_DRAGDROP) | bit(IN_MOUSE) | bit(IN_MOUSEOVER) | bit(IN_TOUCHSCREEN)};
const ModeSet kAnySubTypeModes{bit(IN_COM) | bit(IN_LPT) | bit(IN_LPTDATA) | bit(IN_XID)};

struct ModeSubType {
    int mode;
    ZTEventSubType subType;
};

const ModeSubType kModeSubTypes[] = {
    {IN_DRAGDROP, WM_DRAGDROP},     {IN_EYETRACKER, WM_EYEDATA},  {IN_INSTRUCT, WM_INSTRUCT},
    {IN_KEYBOARD, WM_ZT_KEY},       {IN_LIKERT, WM_LIKERT},       {IN_OPENENDED, WM_OPENENDED},
    {IN_SLIDERTRIAL, WM_SLIDERTRIAL}, {IN_SPEECH, WM_SPEECH},     {IN_SURVEYITEM, WM_SURVEYPAGE},
    {IN_SURVEYPAGE, WM_SURVEYPAGE}, {IN_VOICEKEY, WM_ZT_VOICE},   {IN_VOICERECORD, WM_ZT_VOICE},
};

bool ztEventMatches(const ZTEvent &event, int mode)
{
    if (event.subType() == WM_ZT_ACTION || kAnySubTypeModes.has(mode))
        return true;
    for (const ModeSubType &row : kModeSubTypes) {
        if (row.mode == mode && row.subType == event.subType())
            return true;
    }
    return false;
}

void processPendingOnce() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// The queue mode of the response being collected; -1 when none is.
int collectingMode()
{
    const Input *input = Input::instance();
    return input && input->isActive() ? input->queueMode() : -1;
}

void processFor(int maxMs) { QCoreApplication::processEvents(QEventLoop::AllEvents, maxMs); }


// A slice of at most 1 ms, truncated to whole ms (0 below 1 ms).
int oneMsSlice(double remaining) { return remaining >= 1.0 ? 1 : 0; }

// Far from its end a wait sleeps for the next event, a millisecond at a time, rather than
// spinning: a spinning wait takes the processor from the work it is waiting for. The last 3 ms
// are spun, so that the wait still ends on time: a nap overruns by a fraction of a millisecond
// on an idle core, by more when every core is busy. Spinning only the last 1.5 ms saved some
// 7 ms of processor per 150 ms trial, but on a machine whose cores were all busy the frames
// then missed more blanks than the pacer alone did, where with 3 ms they missed fewer.
constexpr double kNapAboveMs = 3.0;
constexpr int kNapMs = 1;

bool napIfFar(double remaining)
{
    if (remaining < kNapAboveMs)
        return false;
    processEventsWaiting(kNapMs);
    return true;
}

// waitMode goes back to -1 however the wait ends, an exception included.
class WaitModeScope
{
public:
    WaitModeScope(int &waitMode, bool &waiting, int mode) : _waitMode(waitMode), _waiting(waiting), _wasWaiting(waiting)
    {
        _waitMode = mode;
        _waiting = true;
    }
    ~WaitModeScope()
    {
        _waitMode = -1;
        _waiting = _wasWaiting;
    }

private:
    int &_waitMode;
    bool &_waiting;
    const bool _wasWaiting;
};

} // namespace

ZTUpdateList::~ZTUpdateList() = default;

void ZTUpdateList::add(IUpdatable *updatable)
{
    if (updatable)
        _updatables.append(updatable);
}

void ZTUpdateList::remove(IUpdatable *updatable)
{
    if (!updatable)
        return;
    const int index = _updatables.indexOf(updatable);
    if (index >= 0)
        _updatables.remove(index);
}

bool ZTUpdateList::update()
{
    bool changed = false;
    const int count = _updatables.size();
    for (int i = 0; i < count && i < _updatables.size(); ++i) {
        if (_updatables.at(i)->update())
            changed = true;
    }
    return changed;
}

ZTRunLoop::ZTRunLoop()
{
    qDebug("ZTRunLoop(%p)::create() g_runLoop=%p", static_cast<void *>(this), static_cast<void *>(g_runLoop));
    g_runLoop = this;
}

ZTRunLoop::~ZTRunLoop()
{
    if (g_runLoop == this)
        g_runLoop = nullptr;
}

bool ZTRunLoop::event(QEvent *event)
{
    s_eventSeen = true;
    switch (int(event->type())) {
    case ZTEvent::kType:
        return true;
    case MonkeyEvent::kType:
    case MonkeyEvent::kSurveyType: {
        InputManager *manager = InputManager::instance();
        auto *monkey = dynamic_cast<MonkeyEvent *>(event);
        if (manager && monkey) {
            if (event->type() == MonkeyEvent::kType)
                manager->deliverMonkeyEvent(monkey);
            else
                manager->deliverSurveyMonkeyEvent(monkey);
        }
        return true;
    }
    default:
        return QObject::event(event);
    }
}

bool ZTRunLoop::eventFilter(QObject *watched, QEvent *event)
{
    Q_UNUSED(watched)
    s_eventSeen = true;
    InputManager *manager = InputManager::instance();
    if (manager && manager->filterEvent(event))
        return false;
    if (!_mouseTracking && manager && isPointerInput(event->type()))
        return false;
    if (_waitMode != -1 && matchesWaitMode(event, _waitMode)) {
        enqueueCopy(event);
    } else if (const int collecting = collectingMode();
               !_waiting && collecting != -1 && matchesWaitMode(event, collecting)) {
        // Input made while a response is collected counts whatever the GUI thread was doing when
        // it came (between two waits, in a flip): else nothing would ever take it. A wait of
        // another mode, or of none (a play-through sound), hears nothing else on purpose.
        enqueueCopy(event);
    }
    return false;
}

bool ZTRunLoop::acceptsEvent(QObject *receiver, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (isMouseButtonOrMove(type)) {
        const Qt::MouseEventSource source = static_cast<const QMouseEvent *>(event)->source();
        if (source == Qt::MouseEventSynthesizedBySystem || source == Qt::MouseEventSynthesizedByQt)
            return false;
        return !isWidgetWindow(receiver);
    }
    if (isKey(type)) {
        // The embedded browser hands its page's keys on as copies to the application.
        return !isWidgetWindow(receiver) && !(receiver && receiver->property("ztKeysForwarded").toBool());
    }
    if (type == QEvent::Wheel || type == QEvent::NativeGesture)
        return !isWidgetWindow(receiver);
    if (type == QEvent::Gesture || type == ZTEvent::kType)
        return true;
    return receiver && receiver == g_runLoop;
}

bool ZTRunLoop::matchesWaitMode(const QEvent *event, int mode)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseMove)
        return kMouseMoveModes.has(mode);
    if (isMouseButtonOrMove(type))
        return kMouseButtonModes.has(mode);
    if (isKey(type))
        return mode == IN_KEYBOARD;
    if (type == QEvent::Wheel)
        return mode == IN_MOUSE;
    if (type == ZTEvent::kType) {
        const auto *ztEvent = dynamic_cast<const ZTEvent *>(event);
        return ztEvent && ztEventMatches(*ztEvent, mode);
    }
    return false;
}

void ZTRunLoop::enqueueCopy(const QEvent *event)
{
    if (!event)
        return;
    const QEvent::Type type = event->type();
    if (isMouseButtonOrMove(type)) {
        const auto *mouse = dynamic_cast<const QMouseEvent *>(event);
        if (!mouse)
            return;
        _queue.emplace_back(new QMouseEvent(*mouse));
        if (type == QEvent::MouseButtonDblClick && mouse->source() != Qt::MouseEventSynthesizedByApplication) {
            // Readers that count presses see the second press of a double click too.
            _queue.emplace_back(new QMouseEvent(QEvent::MouseButtonPress, mouse->localPos(), mouse->windowPos(),
                                                mouse->screenPos(), mouse->button(), mouse->buttons(),
                                                mouse->modifiers(), Qt::MouseEventSynthesizedByApplication));
        }
    } else if (isKey(type)) {
        if (const auto *key = dynamic_cast<const QKeyEvent *>(event))
            _queue.emplace_back(new QKeyEvent(*key));
    } else if (type == QEvent::Wheel) {
        if (const auto *wheel = dynamic_cast<const QWheelEvent *>(event))
            _queue.emplace_back(new QWheelEvent(*wheel));
    } else if (type == ZTEvent::kType) {
        if (const auto *ztEvent = dynamic_cast<const ZTEvent *>(event))
            _queue.emplace_back(new ZTEvent(*ztEvent));
    }
}

bool ZTRunLoop::takeFirst(std::unique_ptr<QEvent> &slot)
{
    if (_queue.empty())
        return false;
    slot = std::move(_queue.front());
    _queue.pop_front();
    return true;
}

bool ZTRunLoop::waitForEvent(std::unique_ptr<QEvent> &slot, double timeoutMs, int mode)
{
    if (timeoutMs >= 0)
        update();
    _queue.erase(std::remove_if(_queue.begin(), _queue.end(),
                                [mode](const std::unique_ptr<QEvent> &e) { return !matchesWaitMode(e.get(), mode); }),
                 _queue.end());
    deliverDeferredDeletions();
    if (takeFirst(slot))
        return true;

    const WaitModeScope scope(_waitMode, _waiting, mode);
    if (timeoutMs <= 0) {
        processPendingOnce();
    } else {
        const PrecisionTimer timer(true);
        s_eventSeen = false;
        double elapsed = 0.0;
        do {
            const double remaining = timeoutMs - elapsed;
            if (!napIfFar(remaining)) {
                if (remaining > 2.0)
                    processFor(2);
                else
                    processPendingOnce();
            }
            elapsed = timer.elapsedMsecs();
        } while (!s_eventSeen && elapsed < timeoutMs);
    }
    if (takeFirst(slot))
        return true;
    slot.reset();
    return false;
}

void ZTRunLoop::wait(double ms, int mode)
{
    ZTRunLoop *loop = g_runLoop;
    if (loop && ms >= 0)
        loop->update();
    int unusedMode = -1;
    bool unusedWaiting = false;
    const WaitModeScope scope(loop ? loop->_waitMode : unusedMode, loop ? loop->_waiting : unusedWaiting, mode);
    if (ms <= 0) {
        processPendingOnce();
    } else {
        const PrecisionTimer timer(true);
        s_eventSeen = false;
        double elapsed = 0.0;
        do {
            if (!napIfFar(ms - elapsed))
                processFor(oneMsSlice(ms - elapsed));
            elapsed = timer.elapsedMsecs();
        } while (!s_eventSeen && elapsed < ms);
    }
    deliverDeferredDeletions();
}

bool ZTRunLoop::waitForFlag(const bool *flag, double timeoutMs)
{
    if (g_runLoop && timeoutMs >= 0)
        g_runLoop->update();
    const PrecisionTimer timer(true);
    double elapsed = 0.0;
    do {
        if (!napIfFar(timeoutMs - elapsed))
            processFor(oneMsSlice(timeoutMs - elapsed));
        elapsed = timer.elapsedMsecs();
    } while (flag && *flag && elapsed < timeoutMs);
    deliverDeferredDeletions();
    return !flag || !*flag;
}

void ZTRunLoop::processEventsOnce() { processEventsFor(0); }

void ZTRunLoop::processEventsFor(double remainingMs)
{
    if (!QCoreApplication::instance())
        return;
    if (g_runLoop)
        g_runLoop->update();
    if (!napIfFar(remainingMs))
        processPendingOnce();
    deliverDeferredDeletions();
}

void ZTRunLoop::deliverPending()
{
    if (!QCoreApplication::instance())
        return;
    // A responder's event posts its input, and window-system input passes from the connection
    // to the window system's queue and then to the widget: a pass each.
    constexpr int kPasses = 3;
    for (int pass = 0; pass < kPasses; ++pass)
        processPendingOnce();
    deliverDeferredDeletions();
}

void ZTRunLoop::stampInputEvent(QEvent *event)
{
    if (auto *input = dynamic_cast<QInputEvent *>(event)) {
        if (input->timestamp() == 0)
            input->setTimestamp(ulong(quint32(currentEventTime())));
    } else if (auto *ztEvent = dynamic_cast<ZTEvent *>(event)) {
        if (ztEvent->timestamp() == 0)
            ztEvent->setTimestamp(quint32(currentEventTime()));
    }
}

bool ZTRunLoop::postInputEvent(QObject *receiver, QEvent *event)
{
    if (!event)
        return false;
    stampInputEvent(event);
    const QEvent::Type type = event->type();
    if (isKey(type)) {
        QWidget *focus = QApplication::focusWidget();
        receiver = focus;
        if (g_runWindow) {
            QWidget *response = g_runWindow->responseWidget();
            if (!focus || (response && isAncestorOrSelf(response, focus))) {
                if (QWidget *runWidget = g_runWindow->runWidget())
                    receiver = runWidget;
            }
        }
        if (!receiver)
            receiver = QCoreApplication::instance();
    }
    // A producer that names no receiver posts to the run loop, whose handler sees the event.
    if (!receiver)
        receiver = g_runLoop ? static_cast<QObject *>(g_runLoop) : QCoreApplication::instance();
    if (!receiver) {
        delete event;
        return true;
    }
    const bool raised = isKey(type) || isPointerInput(type) || type == ZTEvent::kType;
    QCoreApplication::postEvent(receiver, event, raised ? kInputPriority : Qt::NormalEventPriority);
    return true;
}

void ZTRunLoop::clearQueue() { _queue.clear(); }

bool ZTRunLoop::setMouseState(bool mouseTracking, bool cursorVisible)
{
    const bool previous = _cursorVisible;
    _mouseTracking = mouseTracking;
    _cursorVisible = cursorVisible;
    if (cursorVisible)
        showCursor();
    else
        hideCursor();
    RunWindow::setMouseTrackingAll(mouseTracking);
    return previous;
}

} // namespace zentrel
