/*
 * Builds the custom events without posting them and checks their fields, their printed form and
 * who frees the memory they point to. Constructor cases go through one shared comparison, while
 * byte-patterned gaze samples show whether an event copies, adopts or ignores the sample behind
 * it. Stimuli with fixed points make the coordinates of a synthetic drag predictable. Ownership
 * differs between the event classes, so each test ends by destroying or deleting exactly what its
 * event leaves to the caller.
 */
#include "script/ScriptSupport.h"
#include "stimuli/VisualStimulus.h"
#include "model/ZTKeywords.h"
#include "app/ZTEvent.h"

#include <gtest/gtest.h>

#include <QDebug>
#include <QMouseEvent>

#include <cstring>
#include <memory>

using namespace zentrel;

namespace {

// The rows are brace-initialised by position, so the order of these fields is part of every call
// to expectEvent.
struct Expected {
    const char *name;
    ZTEventSubType subType;
    quint64 wParam;
    qint64 lParam;
    QString text;
    QPoint point;
};

void expectEvent(const ZTEvent &event, const Expected &e)
{
    // Names the row in a failure message; without it, failures from different rows would point at
    // the same line of this helper.
    SCOPED_TRACE(e.name);
    EXPECT_EQ(int(event.type()), 5242);
    EXPECT_EQ(event.subType(), e.subType);
    EXPECT_EQ(event.wParam(), e.wParam);
    EXPECT_EQ(event.lParam(), e.lParam);
    EXPECT_EQ(event.text(), e.text);
    EXPECT_EQ(event.point(), e.point);
    // A newly built event carries no time. Zero marks it as unstamped, which posting relies on
    // when it decides whether to fill the time in.
    EXPECT_EQ(event.timestamp(), 0u);
}

QString debugText(const ZTEvent &event)
{
    QString text;
    // The temporary QDebug writes into the string and is destroyed at the end of this statement,
    // so the text is complete before it is read. Trimming removes the space that QDebug puts after
    // an item.
    QDebug(&text) << event;
    return text.trimmed();
}

// The bytes run from 1 to 251 and start again, so byte 250 is 251 and byte 251 is 1. No byte is
// zero, which makes a cleared or skipped field visible, and the odd period does not line up with
// field sizes that are powers of two.
GazeSample patternedSample()
{
    GazeSample sample;
    auto *bytes = reinterpret_cast<unsigned char *>(&sample);
    for (size_t i = 0; i < sizeof sample; ++i)
        bytes[i] = static_cast<unsigned char>(i % 251 + 1);
    return sample;
}

// Returns the same point on each call to randomPoint, so that positions derived from it can be
// compared exactly.
class FakeStimulus : public VisualStimulus
{
public:
    FakeStimulus(QPoint point, int monitor) : VisualStimulus(IT_TEXT, QString()), _point(point), _monitor(monitor) {}
    void applyDefaults() override {}
    int monitor() const override { return _monitor; }
    void randomPoint(QPoint &point) const override { point = _point; }

private:
    QPoint _point;
    int _monitor;
};

} // namespace

TEST(ZTEvent, ConstructorsSetTheirFields)
{
    const QString text = QStringLiteral("yes");
    expectEvent(ZTEvent(), {"none", WM_NONE, 0, 0, QString(), QPoint()});
    expectEvent(ZTEvent(WM_ZT_ACTION, 65, 7), {"sub-type", WM_ZT_ACTION, 65, 7, QString(), QPoint()});
    expectEvent(ZTEvent(WM_DRAGDROP, QPoint(3, 4), 1, 2), {"sub-type point", WM_DRAGDROP, 1, 2, QString(), QPoint(3, 4)});
    expectEvent(ZTEvent(WM_LIKERT, 5, 6, text), {"sub-type text", WM_LIKERT, 5, 6, text, QPoint()});
    expectEvent(ZTEvent(IN_KEYBOARD, 65, 1), {"kind", WM_ZT_KEY, 65, 1, QString(), QPoint()});
    // With one number before the text, the number goes to wParam and lParam stays 0; the next row
    // passes two and fills both.
    expectEvent(ZTEvent(IN_SPEECH, 9, text), {"kind text", WM_SPEECH, 9, 0, text, QPoint()});
    expectEvent(ZTEvent(IN_OPENENDED, 9, 8, text), {"kind value text", WM_OPENENDED, 9, 8, text, QPoint()});
    expectEvent(ZTEvent(IN_SLIDERTRIAL, QPoint(-1, 2), 3, 4), {"kind point", WM_SLIDERTRIAL, 3, 4, QString(), QPoint(-1, 2)});
    // Kinds without a sub-type of their own, and no SENDRESPONSE form from a kind.
    for (InputDeviceKind kind : {IN_COM, IN_JOYSTICK, IN_LPT, IN_LPTDATA, IN_MOUSE, IN_MOUSEOVER, IN_TOUCHSCREEN, IN_XID})
        EXPECT_EQ(ZTEvent(kind, 1, 2).subType(), WM_NONE) << kind;
}

TEST(ZTEvent, InputDeviceSubTypes)
{
    EXPECT_EQ(messageTypeForInputDevice(IN_OPENENDED, true), WM_OPENENDED_SENDRESPONSE);
    EXPECT_EQ(messageTypeForInputDevice(IN_OPENENDED, false), WM_OPENENDED);
    EXPECT_EQ(messageTypeForInputDevice(IN_SLIDERTRIAL, true), WM_SLIDERTRIAL_SENDRESPONSE);
    EXPECT_EQ(messageTypeForInputDevice(IN_SURVEYITEM, false), WM_SURVEYPAGE);
    EXPECT_EQ(messageTypeForInputDevice(IN_VOICERECORD, false), WM_ZT_VOICE);
    EXPECT_EQ(messageTypeForInputDevice(IN_JOYSTICK, false), WM_NONE);
    // A kind outside the known range yields no sub-type, even when the send-response form is asked
    // for.
    EXPECT_EQ(messageTypeForInputDevice(-1, true), WM_NONE);
}

TEST(ZTEvent, DebugForm)
{
    EXPECT_EQ(debugText(ZTEvent(WM_ZT_ACTION, QPoint(10, -2), 0x41, 0x1f)),
              QStringLiteral("ZTEvent(WM_ZT_ACTION, point=QPoint(10,-2), wParam=0x41, lParam=0x1f)"));
    EXPECT_EQ(debugText(ZTEvent()),
              QStringLiteral("ZTEvent(UNKNOWN_ZTEventSubType(0), point=QPoint(0,0), wParam=0x0, lParam=0x0)"));
    // Values without a name keep their number in the text, negative ones included. 15 is still
    // named and 16 is not, which pins the upper end of the named range.
    EXPECT_EQ(eventSubTypeText(16), QStringLiteral("UNKNOWN_ZTEventSubType(16)"));
    EXPECT_EQ(eventSubTypeText(-3), QStringLiteral("UNKNOWN_ZTEventSubType(-3)"));
    EXPECT_EQ(eventSubTypeText(15), QStringLiteral("WM_ZT_VOICE"));
}

// Under AddressSanitizer a double free or a read of a freed sample fails this test.
TEST(ZTEvent, GazeSampleCopiesOwnTheirSample)
{
    const GazeSample original = patternedSample();
    auto first = std::make_unique<ZTEvent>(original);
    ASSERT_NE(first->gazeSample(), nullptr);
    EXPECT_NE(first->gazeSample(), &original);
    auto second = std::make_unique<ZTEvent>(*first);
    ASSERT_NE(second->gazeSample(), first->gazeSample());
    // The first event goes before the second is read. Had the copy constructor shared the pointer,
    // the loop below would read freed memory.
    first.reset();

    const auto *copy = reinterpret_cast<const unsigned char *>(second->gazeSample());
    const auto *source = reinterpret_cast<const unsigned char *>(&original);
    // The whole record, the right gaze and the eye positions (96 to 167) included.
    for (size_t i = 0; i < sizeof(GazeSample); ++i)
        EXPECT_EQ(copy[i], source[i]) << "byte " << i;

    // The pointer constructor adopts the sample instead of copying it, so there is no delete here:
    // the event frees it.
    auto *owned = new GazeSample(original);
    ZTEvent adopting(owned);
    EXPECT_EQ(adopting.gazeSample(), owned);
    EXPECT_EQ(std::memcmp(adopting.gazeSample(), &original, sizeof original), 0);
}

TEST(ZTEvent, OtherSubTypesFreeNothing)
{
    GazeSample sample = patternedSample();
    {
        // The address sits in lParam just as it could for a gaze event, but the sub-type is
        // another one. The sample lives on the stack, so a destructor that freed it would corrupt
        // the heap; the inner scope runs that destructor before the sample is read again.
        ZTEvent event(WM_DRAGDROP, 0, qint64(reinterpret_cast<quintptr>(&sample)));
        EXPECT_EQ(event.gazeSample(), nullptr);
    }
    EXPECT_EQ(sample.flags, patternedSample().flags);
}

TEST(DragDropMonkeyEvent, DragWithSourceMovesThroughTheMidpoint)
{
    FakeStimulus source(QPoint(10, 20), 0);
    // The sums of the coordinates are odd on purpose of the check: (10 + 31) / 2 and (20 + 41) / 2
    // give 20.5 and 30.5, and the move is expected at (20, 30), truncated and not rounded.
    FakeStimulus target(QPoint(31, 41), 0);
    DragDropMonkeyEvent drag(&source, &target);
    EXPECT_EQ(int(drag.type()), 5243);
    ASSERT_TRUE(drag.press() && drag.move() && drag.release());
    // No run window here: every position stays at the point itself.
    EXPECT_EQ(drag.press()->localPos(), QPointF(10, 20));
    EXPECT_EQ(drag.press()->screenPos(), QPointF(10, 20));
    EXPECT_EQ(drag.move()->windowPos(), QPointF(20, 30));
    EXPECT_EQ(drag.release()->localPos(), QPointF(31, 41));
    for (const QMouseEvent *event : {drag.press(), drag.move(), drag.release()}) {
        EXPECT_EQ(event->button(), Qt::LeftButton);
        EXPECT_EQ(event->buttons(), Qt::LeftButton);
        EXPECT_EQ(event->modifiers(), Qt::NoModifier);
        EXPECT_EQ(event->source(), Qt::MouseEventSynthesizedByApplication);
    }
    EXPECT_EQ(drag.press()->type(), QEvent::MouseButtonPress);
    EXPECT_EQ(drag.move()->type(), QEvent::MouseMove);
    EXPECT_EQ(drag.release()->type(), QEvent::MouseButtonRelease);
    // The mouse events belong to the caller. If the drag also freed them in its destructor, these
    // deletes would free them twice.
    delete drag.press();
    delete drag.move();
    delete drag.release();
}

TEST(DragDropMonkeyEvent, WithoutSourceClicksTheTarget)
{
    FakeStimulus target(QPoint(-7, 5), 1);
    // With no source there is nothing to drag from: no move is made, and press and release both
    // land on the target's point. Callers must therefore test move() for null.
    DragDropMonkeyEvent drag(nullptr, &target);
    EXPECT_EQ(drag.move(), nullptr);
    ASSERT_TRUE(drag.press() && drag.release());
    EXPECT_EQ(drag.press()->localPos(), QPointF(-7, 5));
    EXPECT_EQ(drag.release()->screenPos(), QPointF(-7, 5));
    delete drag.press();
    delete drag.release();
}

TEST(MonkeyEvent, StoresItsFieldsAndOwnsNothing)
{
    // On the stack and outside the inner scope, so it outlives the monkey event; reading it
    // afterwards shows that the wrapper left it alone.
    ZTEvent wrapped(WM_LIKERT, 3, 0);
    {
        MonkeyEvent monkey(MonkeyEvent::kSurveyType, nullptr, &wrapped, IN_LIKERT, 250);
        EXPECT_EQ(int(monkey.type()), 1070);
        EXPECT_EQ(monkey.event(), &wrapped);
        EXPECT_EQ(monkey.inputKind(), int(IN_LIKERT));
        EXPECT_EQ(monkey.latency(), 250);
        QString text;
        QDebug(&text) << monkey;
        EXPECT_TRUE(text.trimmed().isEmpty());
    }
    EXPECT_EQ(wrapped.wParam(), 3u);
}
