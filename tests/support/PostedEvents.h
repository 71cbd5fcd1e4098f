// Delivers the events posted to this thread so far, and those their delivery posts in turn, a
// given number of hops deep: a marker event follows them the same number of hops behind. Events
// of one priority are delivered in the order they were posted, and input events are posted above
// it, so once the marker's last hop arrives, every chain that started before it has arrived as
// well, however slowly the machine runs. No fixed pause.
#pragma once

#include "app/QtUtil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>

class PostedEventsMarker : public QObject
{
public:
    explicit PostedEventsMarker(int hops) : _left(hops) { post(); }
    bool arrived() const { return _left == 0; }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        if (--_left > 0)
            post();
        return true;
    }

private:
    void post() { QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::NormalEventPriority); }
    int _left;
};

// False only when a minute passed first: a hang guard, not a bound.
inline bool deliverPostedEvents(int hops = 3)
{
    PostedEventsMarker marker(hops);
    QElapsedTimer guard;
    guard.start();
    while (!marker.arrived() && guard.elapsed() < 60000)
        zentrel::processEventsWaiting(10);
    return marker.arrived();
}
