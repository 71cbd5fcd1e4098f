/*
 * Builds the events that carry synthetic input and simulated mouse actions through Qt's event
 * queue. A ZTEvent is a subtype with two integers, a text and a point; for WM_EYEDATA the signed
 * integer is really a pointer to a heap sample that the event owns. Constructors, copying,
 * gazeSample() and the destructor all rest on that convention. A DragDropMonkeyEvent instead
 * prepares ordinary mouse events in advance and leaves their ownership to whoever replays them.
 */
#include "app/ZTEvent.h"

#include "script/ScriptSupport.h"
#include "stimuli/VisualStimulus.h"
#include "input/SyntheticEvents.h"

#include <QDebug>
#include <QMouseEvent>

#include <cstring>

namespace zentrel {

namespace {

// The block that an event's copy of a sample leaves zero.
// The whole record: the right gaze and both eye positions are read from the copy too.
GazeSample *copyForEvent(const GazeSample &sample) { return new GazeSample(sample); }

ZTEventSubType subTypeOf(InputDeviceKind kind) { return messageTypeForInputDevice(kind, false); }

struct MappedPoint {
    QPointF local;
    QPointF window;
    QPointF screen;
};

// Every position stays at the point itself when it cannot be mapped.
MappedPoint mapped(const QPoint &point, int monitor)
{
    MappedPoint m{QPointF(point), QPointF(point), QPointF(point)};
    mapMonkeyPoint(point, monitor, m.local, m.window, m.screen);
    // Whatever the mapping stored as the local position is replaced by the point itself, so only
    // the window and screen positions can differ from it.
    m.local = QPointF(point);
    return m;
}

// The synthesized-by-application source lets a receiver tell these events from those of a real
// mouse. The caller owns the result.
QMouseEvent *leftButtonEvent(QEvent::Type type, const MappedPoint &m)
{
    return new QMouseEvent(type, m.local, m.window, m.screen, Qt::LeftButton, Qt::LeftButton,
                           Qt::NoModifier, Qt::MouseEventSynthesizedByApplication);
}

} // namespace

ZTEvent::ZTEvent() : QEvent(kType) {}

ZTEvent::ZTEvent(ZTEventSubType subType, quint64 wParam, qint64 lParam)
    : QEvent(kType), _subType(subType), _lParam(lParam), _wParam(wParam)
{
}

ZTEvent::ZTEvent(ZTEventSubType subType, const QPoint &point, quint64 wParam, qint64 lParam)
    : QEvent(kType), _subType(subType), _lParam(lParam), _wParam(wParam), _point(point)
{
}

ZTEvent::ZTEvent(ZTEventSubType subType, quint64 wParam, qint64 lParam, const QString &text)
    : QEvent(kType), _subType(subType), _lParam(lParam), _wParam(wParam), _text(text)
{
}

ZTEvent::ZTEvent(InputDeviceKind inputKind, quint64 wParam, qint64 lParam)
    : ZTEvent(subTypeOf(inputKind), wParam, lParam)
{
}

ZTEvent::ZTEvent(InputDeviceKind inputKind, quint64 wParam, const QString &text)
    : ZTEvent(subTypeOf(inputKind), wParam, 0, text)
{
}

ZTEvent::ZTEvent(InputDeviceKind inputKind, quint64 wParam, qint64 lParam, const QString &text)
    : ZTEvent(subTypeOf(inputKind), wParam, lParam, text)
{
}

ZTEvent::ZTEvent(InputDeviceKind inputKind, const QPoint &point, quint64 wParam, qint64 lParam)
    : ZTEvent(subTypeOf(inputKind), point, wParam, lParam)
{
}

// The event gets a heap copy, so the caller's sample may go away while the event is still queued.
ZTEvent::ZTEvent(const GazeSample &sample)
    : QEvent(kType), _subType(WM_EYEDATA), _lParam(qint64(reinterpret_cast<quintptr>(copyForEvent(sample))))
{
}

// The pointer is stored as it is and deleted with the event, so it must come from new and must not
// be freed or handed to a second event.
ZTEvent::ZTEvent(GazeSample *sample)
    : QEvent(kType), _subType(WM_EYEDATA), _lParam(qint64(reinterpret_cast<quintptr>(sample)))
{
}

ZTEvent::ZTEvent(const ZTEvent &other)
    : QEvent(other), _subType(other._subType), _lParam(other._lParam), _wParam(other._wParam),
      _timestamp(other._timestamp), _text(other._text), _point(other._point)
{
    // Each WM_EYEDATA event frees its own sample, so a copy needs one of its own.
    if (const GazeSample *sample = other.gazeSample())
        _lParam = qint64(reinterpret_cast<quintptr>(copyForEvent(*sample)));
}

// For other subtypes gazeSample() is null and the delete does nothing.
ZTEvent::~ZTEvent() { delete gazeSample(); }

const GazeSample *ZTEvent::gazeSample() const
{
    // The subtype alone decides whether lParam is a pointer. An event made as WM_EYEDATA through a
    // general constructor must therefore pass 0 or the address of a GazeSample from new, because
    // the destructor will delete it.
    if (_subType != WM_EYEDATA)
        return nullptr;
    return reinterpret_cast<const GazeSample *>(quintptr(_lParam));
}

QDebug operator<<(QDebug debug, const ZTEvent &event)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "ZTEvent(";
    eventSubTypeName(debug, event.subType());
    // nospace() is set again so that the rest stays unspaced whatever the name's output left
    // behind. The hex text goes out as a C string because QDebug would put quotes round a QString,
    // and the cast to unsigned shows an lParam of -1 as ffffffffffffffff.
    debug.nospace() << ", point=" << event.point() << ", wParam=0x"
                    << QString::number(event.wParam(), 16).toLatin1().constData() << ", lParam=0x"
                    << QString::number(quint64(event.lParam()), 16).toLatin1().constData() << ")";
    return debug;
}

MonkeyEvent::MonkeyEvent(QEvent::Type type, PropertyBag *target, QEvent *event, int inputKind, qint64 latency,
                         quint64 cue)
    : QEvent(type), _target(target), _event(event), _inputKind(inputKind), _latency(latency), _cue(cue)
{
}

QDebug operator<<(QDebug debug, const MonkeyEvent &) { return debug; }

DragDropMonkeyEvent::DragDropMonkeyEvent(VisualStimulus *source, VisualStimulus *target)
    : QEvent(kType), _source(source), _target(target)
{
    // Without a target this stays at (0, 0) on monitor 0.
    QPoint a;
    int targetMonitor = 0;
    if (target) {
        target->randomPoint(a);
        targetMonitor = target->monitor();
    }
    const MappedPoint atTarget = mapped(a, targetMonitor);
    // With no source it is a click: press and release share the target's point, and move() stays
    // null, so a replayer must check it.
    if (!source) {
        _press = leftButtonEvent(QEvent::MouseButtonPress, atTarget);
        _release = leftButtonEvent(QEvent::MouseButtonRelease, atTarget);
        return;
    }
    QPoint b;
    source->randomPoint(b);
    // One move halfway between the two points links press and release. Integer division drops the
    // fraction: from (10, 20) to (41, 60) it is (25, 40). It is mapped with the source's monitor,
    // while the release uses the target's.
    const QPoint mid((b.x() + a.x()) / 2, (b.y() + a.y()) / 2);
    _press = leftButtonEvent(QEvent::MouseButtonPress, mapped(b, source->monitor()));
    _move = leftButtonEvent(QEvent::MouseMove, mapped(mid, source->monitor()));
    _release = leftButtonEvent(QEvent::MouseButtonRelease, atTarget);
}

} // namespace zentrel
