// The process-wide input pump: bounded waits against the stopwatch, the queue of copied input
// events and the update list that is updated once per wait or pump.
#pragma once

#include <QObject>
#include <QVector>

#include <algorithm>
#include <deque>
#include <memory>

class QEvent;

namespace zentrel {

class IUpdatable
{
public:
    virtual ~IUpdatable() = default;
    // True when this pass changed something.
    virtual bool update() = 0;
};

// Non-owning and ordered; a member may appear more than once. Members must not change the list
// from within their update.
class ZTUpdateList
{
public:
    virtual ~ZTUpdateList();

    void add(IUpdatable *updatable);
    void remove(IUpdatable *updatable);
    // Updates every member, without an early stop; true when any of them changed something.
    bool update();
    int updatableCount() const { return _updatables.size(); }

private:
    QVector<IUpdatable *> _updatables;
};

class ZTRunLoop : public QObject, public ZTUpdateList
{
    Q_OBJECT
public:
    // Becomes g_runLoop; the destructor clears it.
    ZTRunLoop();
    ~ZTRunLoop() override;

    bool event(QEvent *event) override;
    // Queues copies of events that answer the wait in progress, or, outside any wait, the
    // response being collected; never consumes an event.
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Whether the application offers the event to the filter while a script is active.
    static bool acceptsEvent(QObject *receiver, QEvent *event);
    static bool matchesWaitMode(const QEvent *event, int mode);
    void enqueueCopy(const QEvent *event);

    // Takes the first queued event of the mode into the slot, else pumps until any event is
    // seen or the timeout passes. A negative timeout skips the update pass.
    bool waitForEvent(std::unique_ptr<QEvent> &slot, double timeoutMs, int mode);
    // Pumps in 1 ms slices until ms pass or any event is seen; matching events stay queued.
    static void wait(double ms, int mode);
    // Pumps until the flag is clear or the timeout passes; true when it is clear.
    static bool waitForFlag(const bool *flag, double timeoutMs);
    // One update pass, one pass of pending events, deferred deletions.
    static void processEventsOnce();
    // The same for a caller's wait with remainingMs left: far from its end it sleeps up to a
    // millisecond for the next event instead of spinning.
    static void processEventsFor(double remainingMs);
    // Delivers the events pending now, and those their delivery posts (the responder's input,
    // the window system's), without the update pass.
    static void deliverPending();
    // Stamps, re-addresses key events, and posts key, mouse, wheel and ZTEvent input above
    // Qt's high priority. Ownership passes; false only for a null event. Any thread.
    // Gives an input event without a time stamp the event clock's present time.
    static void stampInputEvent(QEvent *event);
    static bool postInputEvent(QObject *receiver, QEvent *event);

    void clearQueue();
    int queuedCount() const { return int(_queue.size()); }
    template <typename Accept>
    bool anyQueued(Accept accept) const
    {
        return std::any_of(_queue.begin(), _queue.end(),
                           [&](const std::unique_ptr<QEvent> &e) { return accept(e.get()); });
    }
    int waitMode() const { return _waitMode; }

    // Returns the previous cursorVisible.
    bool setMouseState(bool mouseTracking, bool cursorVisible);
    bool isCursorVisible() const { return _cursorVisible; }
    bool isMouseTrackingEnabled() const { return _mouseTracking; }

private:
    bool takeFirst(std::unique_ptr<QEvent> &slot);

    std::deque<std::unique_ptr<QEvent>> _queue;
    int _waitMode = -1;
    bool _waiting = false;  // a wait is in progress, whatever its mode
    bool _cursorVisible = true;
    bool _mouseTracking = false;
};

extern ZTRunLoop *g_runLoop;

} // namespace zentrel
