/*
 * Recognises a Z-shaped touch path of three strokes: across by more than half the window width,
 * diagonally back, and across again. TouchBegin stores the starting quadrant, the origin and two
 * thresholds in the ZTSwipeGesture; a TouchUpdate then compares the averaged finger position with
 * that origin and cancels, waits or moves on to the next stroke. Progress lives in the gesture
 * object, while the recognizer holds just the finger count, which is checked on the last stroke
 * alone.
 */
#include "app/ZTSwipeGesture.h"

#include <QTouchEvent>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace zentrel {

Qt::GestureType g_swipeGestureType = Qt::GestureType(0);

namespace {

QPointF averageScreenPosition(const QTouchEvent *touch)
{
    const QList<QTouchEvent::TouchPoint> &points = touch->touchPoints();
    QPointF sum;
    for (const QTouchEvent::TouchPoint &point : points)
        sum += point.screenPos();
    return points.isEmpty() ? sum : sum / points.size();
}

// Rounded halves away from zero, as the centre is compared with whole pixels.
int roundHalfAway(double value) { return int(std::lround(value)); }

} // namespace

QGesture *ZTSwipeGestureRecognizer::create(QObject *target)
{
    // Qt also calls this with a null target while registering a recognizer, and the cast then
    // yields null. Without the attribute a widget is not sent touch events.
    if (auto *widget = qobject_cast<QWidget *>(target))
        widget->setAttribute(Qt::WA_AcceptTouchEvents);
    return new ZTSwipeGesture;
}

QGestureRecognizer::Result ZTSwipeGestureRecognizer::recognize(QGesture *state, QObject *watched, QEvent *event)
{
    if (!watched || !watched->isWidgetType())
        return Ignore;
    auto *gesture = static_cast<ZTSwipeGesture *>(state);
    switch (event->type()) {
    case QEvent::TouchBegin: {
        const auto *touch = static_cast<const QTouchEvent *>(event);
        if (!touch->device() || touch->device()->type() != QTouchDevice::TouchScreen)
            return Ignore;
        // Touch points are in screen coordinates, so they need the top-level window's geometry; a
        // child window's is relative to its parent.
        QWindow *window = touch->window();
        while (window && window->parent())
            window = window->parent();
        if (!window) {
            if (QWidget *widget = static_cast<QWidget *>(watched)->window())
                window = widget->windowHandle();
        }
        const QRect geometry = window ? window->geometry() : static_cast<QWidget *>(watched)->window()->geometry();
        const QPointF average = averageScreenPosition(touch);
        gesture->_origin = average;
        const int cx = (geometry.left() + geometry.right()) / 2;
        const int cy = (geometry.top() + geometry.bottom()) / 2;
        // For a 1920x1080 window at 0,0 the centre is 959,539: a start at 300,200 gives 1 + 2 = 3,
        // with a travel of 960 and a tolerance of 216.
        gesture->_quadrant = (roundHalfAway(average.x()) <= cx ? 1 : 0) + (roundHalfAway(average.y()) <= cy ? 2 : 0);
        gesture->_step = 0;
        gesture->_travel = geometry.width() * 0.5;
        gesture->_tolerance = geometry.height() * 0.2;
        return MayBeGesture;
    }
    case QEvent::TouchUpdate: {
        // Quadrant 0 starts no swipe, negative thresholds mark a touch that has ended, and step 3
        // one already recognised.
        if (gesture->_quadrant == 0 || !(gesture->_travel > 0) || !(gesture->_tolerance > 0) || gesture->_step == -1
            || gesture->_step == 3)
            return Ignore;
        const auto *touch = static_cast<const QTouchEvent *>(event);
        const QPointF average = averageScreenPosition(touch);
        const double dx = average.x() - gesture->_origin.x();
        const double dy = average.y() - gesture->_origin.y();
        const double h = gesture->_travel;
        const double v = gesture->_tolerance;
        const bool fingers = touch->touchPoints().size() == _touchPoints;
        // Per quadrant the direction of the first and last strokes and of the diagonal's rise.
        const double across = gesture->_quadrant == 2 ? -dx : dx;
        const bool downward = gesture->_quadrant != 1;
        bool cancel = false;
        bool advance = false;
        switch (gesture->_step) {
        case 0:
            cancel = std::abs(dy) > v;
            advance = across > h;
            break;
        // The diagonal has to undo the first stroke sideways and also rise or fall by more than
        // the tolerance; vertical drift the wrong way cancels.
        case 1:
            cancel = downward ? dy < -v : dy > v;
            advance = -across > h && (downward ? dy > v : dy < -v);
            break;
        case 2:
            cancel = std::abs(dy) > v;
            advance = fingers && across > h;
            break;
        default:
            break;
        }
        if (cancel)
            return CancelGesture;
        if (!advance)
            return MayBeGesture;
        // The next stroke is measured from where this one passed its threshold, not from where the
        // fingers turn.
        gesture->_origin = average;
        if (gesture->_step == 2) {
            gesture->_step = 3;
            return FinishGesture;
        }
        ++gesture->_step;
        return MayBeGesture;
    }
    case QEvent::TouchEnd:
        gesture->_travel = -1;
        gesture->_tolerance = -1;
        return gesture->state() != Qt::NoGesture ? FinishGesture : CancelGesture;
    case QEvent::TouchCancel:
        gesture->_travel = -1;
        gesture->_tolerance = -1;
        return CancelGesture;
    default:
        return Ignore;
    }
}

void ZTSwipeGestureRecognizer::reset(QGesture *state)
{
    // Makes further updates ignored until a TouchBegin picks a quadrant again.
    static_cast<ZTSwipeGesture *>(state)->_quadrant = 0;
    QGestureRecognizer::reset(state);
}

} // namespace zentrel
