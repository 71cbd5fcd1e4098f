// The custom input events: ZTEvent carries every synthetic input (response buttons, pages,
// speech, ports, gaze samples, the run window's actions); MonkeyEvent and DragDropMonkeyEvent
// carry the automatic responder's simulated responses and drags.
#pragma once

#include "model/InputDeviceKind.h"

#include <QEvent>
#include <QPoint>
#include <QString>

#include <cstddef>

class QDebug;
class QMouseEvent;

namespace zentrel {

class PropertyBag;
class VisualStimulus;

enum ZTEventSubType : qint32 {
    WM_NONE = 0,
    WM_SPEECH = 1,
    WM_LIKERT = 2,
    WM_SLIDERTRIAL = 3,
    WM_SLIDERTRIAL_SENDRESPONSE = 4,
    WM_OPENENDED = 5,
    WM_OPENENDED_SENDRESPONSE = 6,
    WM_INSTRUCT = 7,
    WM_SURVEYPAGE = 8,
    WM_EYEDATA = 9,
    WM_DRAGDROP = 10,
    WM_ZT_KEY = 11,
    WM_WIM_DATA = 12,
    WM_ZT_MOUSEKEY = 13,
    WM_ZT_ACTION = 14,
    WM_ZT_VOICE = 15,
};

// The eye-tracker plug-ins' 272-byte gaze sample, little-endian as the plug-ins write it.
struct GazeSample
{
    quint32 flags;
    qint32 extra;
    qint64 timestamp;
    qint32 marker;
    quint8 unused20[4];
    double screen[6];       // left x, y, right x, y, focus x, y
    double leftGaze[3];
    double rightGaze[3];    // 96
    double leftEye[3];
    double rightEye[3];
    float pupils[4];        // 168
    qint32 leftValidity;
    qint32 rightValidity;
    double fixations[6];    // 192: left, right and focus fixation x, y
    qint64 fixationStart[3];
    quint8 hasFixation[3];  // 264
    quint8 apply;           // 267
    quint8 unused268[4];
};
static_assert(sizeof(GazeSample) == 272, "the plug-ins' record is 272 bytes");
static_assert(offsetof(GazeSample, timestamp) == 8 && offsetof(GazeSample, marker) == 16, "gaze sample layout");
static_assert(offsetof(GazeSample, screen) == 24 && offsetof(GazeSample, leftGaze) == 72, "gaze sample layout");
static_assert(offsetof(GazeSample, rightGaze) == 96 && offsetof(GazeSample, leftEye) == 120, "gaze sample layout");
static_assert(offsetof(GazeSample, rightEye) == 144 && offsetof(GazeSample, pupils) == 168, "gaze sample layout");
static_assert(offsetof(GazeSample, leftValidity) == 184 && offsetof(GazeSample, rightValidity) == 188, "gaze sample layout");
static_assert(offsetof(GazeSample, fixations) == 192 && offsetof(GazeSample, fixationStart) == 240, "gaze sample layout");
static_assert(offsetof(GazeSample, hasFixation) == 264 && offsetof(GazeSample, apply) == 267, "gaze sample layout");

class ZTEvent : public QEvent
{
public:
    static constexpr QEvent::Type kType = QEvent::Type(5242);
    // The event as a ZTEvent, or null for any other event.
    static const ZTEvent *from(const QEvent *event)
    {
        return event && event->type() == kType ? static_cast<const ZTEvent *>(event) : nullptr;
    }

    ZTEvent();
    ZTEvent(ZTEventSubType subType, quint64 wParam, qint64 lParam);
    ZTEvent(ZTEventSubType subType, const QPoint &point, quint64 wParam, qint64 lParam);
    ZTEvent(ZTEventSubType subType, quint64 wParam, qint64 lParam, const QString &text);
    ZTEvent(InputDeviceKind inputKind, quint64 wParam, qint64 lParam);
    ZTEvent(InputDeviceKind inputKind, quint64 wParam, const QString &text);
    ZTEvent(InputDeviceKind inputKind, quint64 wParam, qint64 lParam, const QString &text);
    ZTEvent(InputDeviceKind inputKind, const QPoint &point, quint64 wParam, qint64 lParam);
    // WM_EYEDATA: a copy of the sample, or the sample itself (ownership taken).
    explicit ZTEvent(const GazeSample &sample);
    explicit ZTEvent(GazeSample *sample);
    ZTEvent(const ZTEvent &other);
    ZTEvent &operator=(const ZTEvent &) = delete;
    ~ZTEvent() override;

    ZTEventSubType subType() const { return _subType; }
    qint64 lParam() const { return _lParam; }
    quint64 wParam() const { return _wParam; }
    quint32 timestamp() const { return _timestamp; }
    void setTimestamp(quint32 ms) { _timestamp = ms; }
    QString text() const { return _text; }
    QPoint point() const { return _point; }
    // The owned sample of a WM_EYEDATA event, else null.
    const GazeSample *gazeSample() const;

private:
    ZTEventSubType _subType = WM_NONE;
    qint64 _lParam = 0;
    quint64 _wParam = 0;
    quint32 _timestamp = 0;
    QString _text;
    QPoint _point;
};

QDebug operator<<(QDebug debug, const ZTEvent &event);

// The automatic responder's response for a trial or page; the wrapped event is not owned.
class MonkeyEvent : public QEvent
{
public:
    static constexpr QEvent::Type kType = QEvent::Type(1069);
    static constexpr QEvent::Type kSurveyType = QEvent::Type(1070);

    // The cue is the responder's number of the cue that made the response; 0 names none.
    MonkeyEvent(QEvent::Type type, PropertyBag *target, QEvent *event, int inputKind, qint64 latency,
                quint64 cue = 0);

    PropertyBag *target() const { return _target; }
    QEvent *event() const { return _event; }
    int inputKind() const { return _inputKind; }
    qint64 latency() const { return _latency; }
    quint64 cue() const { return _cue; }

private:
    PropertyBag *_target;
    QEvent *_event;
    int _inputKind;
    qint64 _latency;
    quint64 _cue;
};

QDebug operator<<(QDebug debug, const MonkeyEvent &event);

// A simulated drag from a random point of the source to one of the target (a click on the
// target without a source). The three mouse events pass to the event queue when replayed; this
// event deletes none of them.
class DragDropMonkeyEvent : public QEvent
{
public:
    static constexpr QEvent::Type kType = QEvent::Type(5243);

    DragDropMonkeyEvent(VisualStimulus *source, VisualStimulus *target);

    QMouseEvent *press() const { return _press; }
    QMouseEvent *move() const { return _move; }
    QMouseEvent *release() const { return _release; }
    VisualStimulus *source() const { return _source; }
    VisualStimulus *target() const { return _target; }

private:
    QMouseEvent *_press = nullptr;
    QMouseEvent *_move = nullptr;
    QMouseEvent *_release = nullptr;
    VisualStimulus *_source;
    VisualStimulus *_target;
};

} // namespace zentrel
