// The automatic responder's choice from response sets: choice counts, the events each choice
// makes, incorrect choices and the delivery of port values, on sets parsed and prepared as a
// trial run prepares them.
#include "input/Input.h"
#include "input/InputManager.h"
#include "flow/List.h"
#include "script/Notification.h"
#include "input/ResponseValues.h"
#include "script/Script.h"
#include "flow/Trial.h"
#include "app/ZTEvent.h"
#include "values/ZTKey.h"
#include "app/ZTRunLoop.h"
#include "input/SerialPort.h"
#include "platform/Settings.h"
#include "platform/SerialPortInfo.h"
#include "support/PtyPair.h"

#include "support/BuiltScript.h"
#include "support/JudgedTrial.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSet>

#include <memory>

using namespace zentrel;

namespace {

// Feeds response lists through parsing and preparation, then checks which events the automatic
// responder makes from them. Tables of rows drive most tests: a set is built for a device, a
// choice or a random pick yields an event, and describe() turns that event into a short text to
// compare. Random picks are repeated and gathered, since a single pick proves little. The last
// test follows one picked value through InputManager to a serial port. A set must be parsed and
// prepared with the same device before it is asked for choices.
const char kScript[] = "<text blank>\n/items = (\"X\")\n</text>\n"
                       "<trial choice>\n/stimulusframes = [1 = blank]\n</trial>\n";

// Builds the small script above and keeps its trial, so each test can make sets that belong to a
// real parsed trial.
struct ChoiceFixture
{
    ChoiceFixture() : built(kScript)
    {
        trial = dynamic_cast<Trial *>(built.event("choice"));
        // A constructor cannot use the ASSERT macros, which return a value-less result, so a
        // missing trial is only recorded as a failure here.
        EXPECT_NE(trial, nullptr);
    }

    // A prepared set of the trial; the script deletes it.
    template <typename Set>
    Set *set(const char *list, int device)
    {
        auto *made = new Set(trial);
        EXPECT_TRUE(parseResponseList(trial, QString::fromLatin1(list), made, device)) << list;
        EXPECT_TRUE(made->prepare(trial, device)) << list;
        return made;
    }
    // A valid set linked to a correct set, both prepared.
    ValidResponseValues *linked(const char *validList, const char *correctList, int device)
    {
        auto *correct = set<CorrectResponseValues>(correctList, device);
        auto *valid = new ValidResponseValues(trial);
        EXPECT_TRUE(parseResponseList(trial, QString::fromLatin1(validList), valid, device));
        // The correct set is already prepared and gets linked before the valid set is prepared, so
        // that preparation runs with the link in place.
        valid->setCorrectValues(correct);
        EXPECT_TRUE(valid->prepare(trial, device));
        return valid;
    }

    BuiltScript built;
    Trial *trial = nullptr;
};

// "press 30", "release 48", "none", "ZTEvent 65", "mouse 9": what an event is, by its class.
QString describe(const QEvent *event)
{
    // A null event is a legitimate outcome, for example when noresponse is picked, and gets its
    // own word.
    if (!event)
        return QStringLiteral("none");
    if (const auto *key = dynamic_cast<const QKeyEvent *>(event)) {
        return QStringLiteral("%1 %2")
            .arg(key->type() == QEvent::KeyPress ? QStringLiteral("press") : QStringLiteral("release"))
            .arg(keyEventToScanCode(key));
    }
    if (dynamic_cast<const QMouseEvent *>(event))
        return QStringLiteral("mouse %1").arg(mouseMessageIndex(event));
    // The text comes last, so an event without text ends in a space: value 66 reads "ZTEvent 66 0
    // " and the expected strings must keep that space.
    if (const auto *z = dynamic_cast<const ZTEvent *>(event))
        return QStringLiteral("ZTEvent %1 %2 %3").arg(z->wParam()).arg(z->lParam()).arg(z->text());
    // No expected row uses this form; it makes an unexpected event show its type in the failure
    // message.
    return QStringLiteral("other %1").arg(int(event->type()));
}

// Describes an event and deletes it, for callers that receive ownership from responseEvent, the
// pick methods or chooseMonkeyResponse.
QString take(QEvent *event)
{
    const std::unique_ptr<QEvent> owned(event);
    return describe(owned.get());
}

} // namespace

TEST(ResponseChoice, EventOfEachChoice)
{
    ChoiceFixture f;
    struct Row {
        int device;
        const char *list;
        int choice;
        const char *event;
    };
    // In the first list the characters take choices 0 and 1, giving codes 30 and 48, and the
    // single listed code 30 answers both 2 and 3. With "a" alone there are no codes to wrap over,
    // so choice 1 gives nothing. A leading minus asks for the release instead of the press.
    const Row rows[] = {
        // Characters first, then the scan codes; past the end the count wraps over the codes.
        {IN_KEYBOARD, "(\"a\", \"b\", 30)", 0, "press 30"},
        {IN_KEYBOARD, "(\"a\", \"b\", 30)", 1, "press 48"},
        {IN_KEYBOARD, "(\"a\", \"b\", 30)", 2, "press 30"},
        {IN_KEYBOARD, "(\"a\", \"b\", 30)", 3, "press 30"},
        {IN_KEYBOARD, "(\"-a\", -48)", 0, "release 30"},
        {IN_KEYBOARD, "(\"-a\", -48)", 1, "release 48"},
        {IN_KEYBOARD, "(\"a\")", 1, "none"},
        // Any response: the scan code of the choice, 1 for choice 0.
        {IN_KEYBOARD, "(anyresponse)", 0, "press 1"},
        {IN_KEYBOARD, "(anyresponse)", 57, "press 57"},
        {IN_KEYBOARD, "(anyresponse)", 256, "none"},
        // Ports hear their listed values as device bytes, never as keys.
        {IN_COM, "(65, 66)", 1, "ZTEvent 66 0 "},
        {IN_LPT, "(7)", 0, "ZTEvent 7 0 "},
        {IN_XID, "(\"A\")", 0, "ZTEvent 65 0 "},
        {IN_LPTDATA, "(anyresponse)", 0, "ZTEvent 1 0 "},
        {IN_COM, "(anyresponse)", 200, "ZTEvent 200 0 "},
        // Mouse messages: the listed one; any response replaces move and wheel by a double-click.
        {IN_MOUSE, "(lbuttondown, rbuttondown)", 1, "mouse 9"},
        {IN_MOUSE, "(lbuttondown, rbuttondown)", 2, "none"},
        {IN_MOUSEKEY, "(anyresponse)", 6, "mouse 0"},
        {IN_MOUSEKEY, "(anyresponse)", 7, "mouse 0"},
        {IN_MOUSEKEY, "(anyresponse)", 12, "mouse 12"},
        {IN_MOUSEKEY, "(anyresponse)", 20, "none"},
        {IN_OPENENDED, "(\"yes\", \"no\")", 1, "ZTEvent 0 0 no"},
        {IN_OPENENDED, "(\"yes\", \"no\")", 5, "ZTEvent 0 0 "},
        {IN_VOICEKEY, "(anyresponse)", 0, "ZTEvent 1 2 "},
    };
    for (const Row &row : rows) {
        // Each row gets a set of its own, so no row depends on choices made in an earlier one.
        auto *set = f.set<ValidResponseValues>(row.list, row.device);
        EXPECT_EQ(take(set->responseEvent(row.choice)), QString::fromLatin1(row.event))
            << row.list << " choice " << row.choice << " device " << row.device;
    }
}

// A slider trial's choices count the steps between its ends: any response is the minimum
// plus that many steps, always a position of the slider; a listed set's choice past its values
// is the choice plus one, within the ends.
// An open-ended trial's any response is an empty text.
TEST(ResponseChoice, SliderAndOpenEndedChoicesOfTheirQuestions)
{
    // The range of 0 to 100 in steps of 10 gives the 10 choices expected below.
    BuiltScript built("<slidertrial s>\n/range = (0, 100)\n/increment = 10\n</slidertrial>\n"
                      "<openended o>\n</openended>\n");
    ASSERT_TRUE(built.built) << built.errors().join(QLatin1Char('\n')).toStdString();
    auto *slider = dynamic_cast<Trial *>(built.event("s"));
    auto *open = dynamic_cast<Trial *>(built.event("o"));
    ASSERT_TRUE(slider && open);
    struct Row {
        Trial *trial;
        int device;
        const char *list;
        int count;
        int choice;
        const char *event;
    };
    // For any response, choice 7 is 0 + 7 * 10 = 70. Choice 10 still gives the end position 100
    // although the count is 10, while choice 11 would be 110 and gives nothing. For the list of 20
    // and 40, choice 4 is past the values and gives 4 + 1 = 5; choice 100 would give 101, beyond
    // the maximum, so there is no event.
    const Row rows[] = {
        {slider, IN_SLIDERTRIAL, "(anyresponse)", 10, 0, "ZTEvent 0 0 "},
        {slider, IN_SLIDERTRIAL, "(anyresponse)", 10, 7, "ZTEvent 70 0 "},
        {slider, IN_SLIDERTRIAL, "(anyresponse)", 10, 10, "ZTEvent 100 0 "},
        {slider, IN_SLIDERTRIAL, "(anyresponse)", 10, 11, "none"},
        {slider, IN_SLIDERTRIAL, "(20, 40)", 2, 1, "ZTEvent 40 0 "},
        {slider, IN_SLIDERTRIAL, "(20, 40)", 2, 4, "ZTEvent 5 0 "},
        {slider, IN_SLIDERTRIAL, "(20, 40)", 2, 100, "none"},
        // A valid set without values counts the steps too.
        {slider, IN_SLIDERTRIAL, "(noresponse)", 10, 0, "ZTEvent 1 0 "},
        {open, IN_OPENENDED, "(anyresponse)", 1, 0, "ZTEvent 0 0 "},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.list << " choice " << row.choice << " device " << row.device);
        // The sets are made by hand here because the trial changes from row to row, while the
        // fixture's helper is bound to one trial.
        auto *set = new ValidResponseValues(row.trial);
        ASSERT_TRUE(parseResponseList(row.trial, QString::fromLatin1(row.list), set, row.device));
        ASSERT_TRUE(set->prepare(row.trial, row.device));
        EXPECT_EQ(set->choiceCount(), row.count);
        EXPECT_EQ(take(set->responseEvent(row.choice)).toStdString(), row.event);
    }
}

TEST(ResponseChoice, PickedResponsesAreTheSetsOwn)
{
    ChoiceFixture f;
    struct Row {
        int device;
        const char *list;
        int choices;
        QSet<QString> events;
    };
    // The noresponse entry is not counted as a choice, so the second row still counts 2, yet a
    // pick may come out as "none".
    const Row rows[] = {
        {IN_KEYBOARD, "(\"a\", \"b\")", 2, {"press 30", "press 48"}},
        {IN_KEYBOARD, "(\"a\", \"b\", noresponse)", 2, {"press 30", "press 48", "none"}},
        {IN_MOUSE, "(lbuttondown, rbuttondown)", 2, {"mouse 1", "mouse 9"}},
        {IN_JOYSTICK, "(3)", 1, {"ZTEvent 3 0 "}},
    };
    for (const Row &row : rows) {
        auto *set = f.set<ValidResponseValues>(row.list, row.device);
        EXPECT_EQ(set->choiceCount(), row.choices) << row.list;
        QSet<QString> seen;
        // The collected texts must equal the row's set exactly: an outcome outside the list fails,
        // and so does a listed one that never appears in 200 picks.
        for (int i = 0; i < 200; ++i) {
            std::unique_ptr<QEvent> event(set->pickResponse());
            seen.insert(describe(event.get()));
            // Only real events can be matched against the set; a picked noresponse is null.
            if (event) {
                EXPECT_TRUE(set->matches(event.get())) << row.list << " " << describe(event.get()).toStdString();
            }
        }
        EXPECT_EQ(seen, row.events) << row.list;
        ASSERT_NE(set->selector(), nullptr);
        EXPECT_EQ(set->selector()->name(), QStringLiteral("responseselector"));
    }
}

TEST(ResponseChoice, IncorrectResponsesAvoidTheCorrectSet)
{
    ChoiceFixture f;
    struct Row {
        const char *valid;
        const char *correct;
        QSet<QString> events;
    };
    // In the first row only "c", scan code 46, is valid without being correct. In the second,
    // giving no response is wrong as well, because the correct set does not list it. The last row
    // does the same with bare scan codes: 31 is correct, which leaves 30.
    const Row rows[] = {
        {"(\"a\", \"b\", \"c\")", "(\"a\", \"b\")", {"press 46"}},
        {"(\"a\", \"b\", \"c\", noresponse)", "(\"a\", \"b\")", {"press 46", "none"}},
        // No incorrect response exists: the correct set's own choice.
        {"(\"a\", \"b\", \"c\")", "(\"a\", \"b\", \"c\")", {"press 30", "press 48", "press 46"}},
        {"(30, 31)", "(31)", {"press 30"}},
    };
    for (const Row &row : rows) {
        ValidResponseValues *valid = f.linked(row.valid, row.correct, IN_KEYBOARD);
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i)
            seen.insert(take(valid->pickIncorrectResponse()));
        EXPECT_EQ(seen, row.events) << row.valid << " against " << row.correct;
    }
}

TEST(ResponseChoice, TheTrialsChoiceFallsBackToTheOtherSet)
{
    ChoiceFixture f;
    // With "a" the only correct key, code 30 is the correct response and 48 the incorrect one, so
    // the text alone tells which was chosen.
    ValidResponseValues *valid = f.linked("(\"a\", \"b\")", "(\"a\")", IN_KEYBOARD);
    auto *correct = valid->correctValues();
    // Neither parsed nor prepared, so it stands for a valid set that offers nothing to choose.
    auto *empty = new ValidResponseValues(f.trial);
    auto *monkeySet = f.set<ValidResponseValues>("(57)", IN_KEYBOARD);
    struct Row {
        ResponseValues *monkey;
        ValidResponseValues *valid;
        CorrectResponseValues *correct;
        bool wantCorrect;
        const char *event;
    };
    // A monkey set goes before both others: its 57 comes out even when a correct response is
    // wanted. Without a correct set either valid key will do, and with an empty valid set the
    // correct key is given even though an incorrect one was wanted. With no sets at all there is
    // no event.
    const Row rows[] = {
        {nullptr, valid, correct, true, "press 30"},
        {nullptr, valid, correct, false, "press 48"},
        {monkeySet, valid, correct, true, "press 57"},
        {nullptr, valid, nullptr, true, "press 30|press 48"},
        {nullptr, empty, correct, false, "press 30"},
        {nullptr, nullptr, nullptr, true, "none"},
    };
    for (const Row &row : rows) {
        // A bar separates alternatives. The 20 picks check that nothing else comes out, not that
        // each alternative does.
        const QStringList allowed = QString::fromLatin1(row.event).split(QLatin1Char('|'));
        for (int i = 0; i < 20; ++i) {
            const QString got = take(chooseMonkeyResponse(row.monkey, row.valid, row.correct, row.wantCorrect));
            EXPECT_TRUE(allowed.contains(got)) << row.event << " got " << got.toStdString();
        }
    }
}

TEST(ResponseChoice, StimulusSetWithNothingToPointAtPostsTheFailure)
{
    ChoiceFixture f;
    auto *set = f.set<ValidResponseValues>("(blank)", IN_TOUCHSCREEN);
    // Clearing what parsing and preparation may have reported leaves the count below to the choice
    // alone.
    f.built.recorder.clear();
    EXPECT_EQ(take(set->responseEvent(0)), QStringLiteral("none"));
    ASSERT_EQ(f.built.recorder.count(), 1);
    EXPECT_EQ(f.built.recorder.all().first()->text(),
              QStringLiteral("Monkey response failed for trial.choice: No non-empty response stimuli are available to "
                             "select for a mouse response."));
}

TEST(ResponseChoice, PortValueReachesThePortAsItsPendingByte)
{
    PtyPair pty;
    ASSERT_TRUE(pty.isOpen());
    // The pty has to be listed and mapped to COM1 before the port list is refreshed, and the
    // refresh has to come before the port is opened by that name.
    setSettingValue(SettingKey::SerialPortsExtra, QStringList{pty.slavePath()});
    openSettings()->setValue(QStringLiteral("SerialPorts/COM1"), pty.slavePath());
    SerialPortInfo::availablePorts(true);
    Script script;
    script.setMonkeyMode(QStringLiteral("monkey"));
    ZTRunLoop loop;
    InputManager manager;
    Input input;
    SerialPort port(QStringLiteral("com1"));
    ASSERT_TRUE(port.open());
    JudgedTrial trial(IN_COM);
    InputDeviceRef device = trial.inputDevice();
    device._port = &port;
    // The reference is changed and then set on the trial again, so that the trial's device carries
    // this test's port when input is prepared.
    trial.setInputDevice(device);
    auto *set = new ValidResponseValues(&trial);
    ASSERT_TRUE(parseResponseList(&trial, QStringLiteral("(65)"), set, IN_COM));
    ASSERT_TRUE(set->prepare(&trial, IN_COM));
    ASSERT_TRUE(input.prepare(&trial));
    // The event carries the picked response together with its trial and device, which is what the
    // manager needs to find the port.
    MonkeyEvent event(MonkeyEvent::kType, &trial, set->pickResponse(), IN_COM, 1);
    EXPECT_TRUE(manager.deliverMonkeyEvent(&event));
    quint8 byte = 0;
    // Nothing is written to the pty in this test, so the byte read can only be the one delivered
    // as pending.
    ASSERT_TRUE(port.readByte(byte));
    EXPECT_EQ(byte, 65);
    // Declared before the port and the trial, the input outlives both, so it is reset while they
    // still exist.
    input.reset();
}
