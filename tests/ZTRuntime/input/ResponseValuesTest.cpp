// Response sets: entries parsed per input device, prepared for a run and matched against real
// Qt and custom input events. The owner is a trial of a fixture script built by the loader.
#include "model/ResponseFeedback.h"
#include "input/ResponseValues.h"

#include "model/Element.h"
#include "input/InputManager.h"
#include "script/Notification.h"
#include "net/Path.h"
#include "script/Script.h"
#include "script/ScriptLoad.h"
#include "flow/List.h"
#include "flow/Trial.h"
#include "stimuli/VisualStimulus.h"
#include "app/ZTEvent.h"
#include "values/ZTKey.h"
#include "platform/WinUtil.h"

#include "support/NotificationRecorder.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <functional>
#include <memory>

using namespace zentrel;

namespace {

// ZT_FIXTURES_DIR has to be a string literal itself, since the compiler joins it to the rest of
// the path.
const QString kTargets = QStringLiteral(ZT_FIXTURES_DIR "/responses/targets.ztx");

// A built script with the one trial the sets are made for. Each test makes its own, so
// notifications, list selections and counters from one test don't reach the next. The script owns
// what element and trial point to, so neither pointer may outlive this struct.
struct Targets
{
    // The path is set and the built-in objects exist before the build, and the lookup comes after
    // it, as there is no trial to find earlier. The checks here are EXPECT because ASSERT returns
    // from its function and can't be used in a constructor. A failure therefore doesn't stop the
    // test, which is why the tests check the trial for null first.
    Targets()
    {
        clearRootScriptPath();
        QString text;
        EXPECT_TRUE(Path::readScriptText(text, kTargets, QString()));
        script.setScriptPath(kTargets);
        script.createBuiltInObjects();
        built = script.build(kTargets, text);
        element = script.findElement(QStringLiteral("trial.choice"));
        // The cast gives null both when the element was not found and when it is no trial.
        trial = dynamic_cast<Trial *>(element);
        // The building state is switched back on after the build, so the tests parse and prepare
        // their sets with it on. A test that needs the state of a run has to switch it off itself.
        script.setBuilding(true);
    }

    // Members are constructed in this order and destroyed in reverse, so the recorder exists
    // before the script does and is still there while the script is destroyed.
    NotificationRecorder recorder;
    Script script;
    bool built = false;
    Element *element = nullptr;
    Trial *trial = nullptr;
};

// The messages an element collected from position from on: «E24:text» for errors.
QString messagesSince(const Element *owner, int from)
{
    QStringList parts;
    const QList<NotificationRef> &all = owner->notifications();
    // Callers pass the list's size from before the step they test, so older messages are skipped.
    // When nothing was added the loop doesn't run and the result is empty.
    for (int i = from; i < all.size(); ++i) {
        const NotificationRef &n = all.at(i);
        // Any type other than a script warning counts as an error here and gets the E.
        const QChar kind = n->type() == NotificationType::ScriptWarning ? QLatin1Char('W') : QLatin1Char('E');
        // The message text goes in last, so a percent sign followed by a digit inside it can't be
        // taken for a placeholder by a later arg().
        parts << QStringLiteral("%1%2:%3").arg(kind).arg(n->code()).arg(n->text());
    }
    return parts.join(QLatin1String(" | "));
}

// Puts the state of a set into one line that the tables below can compare as text. The wording and
// order must stay in step with the expected strings there; int() turns the flags into 0 or 1.
QString describe(const ResponseValues &set)
{
    return QStringLiteral("kind %1 any %2 none %3 entries %4")
        .arg(set.valueKind())
        .arg(int(set.acceptsAnyResponse()))
        .arg(int(set.acceptsNoResponse()))
        .arg(set.entries().size());
}

// The Qt key is left at 0, so a match can come from nothing but the native scan code or the text.
// The scan code goes through syntheticNativeScanCode() to get the form a native event carries. The
// event in a temporary result lives to the end of the full expression, long enough for a call to
// matches().
std::unique_ptr<QKeyEvent> key(QEvent::Type type, int scanCode, const QString &text)
{
    return std::make_unique<QKeyEvent>(type, 0, Qt::NoModifier, ZTKey::syntheticNativeScanCode(scanCode), 0, 0,
                                       text);
}

// The same button is given as the cause of the event and as the buttons held. For a move, pass
// Qt::NoButton, as no button causes it.
std::unique_ptr<QMouseEvent> mouse(QEvent::Type type, Qt::MouseButton button)
{
    const QPointF p(10, 10);
    return std::make_unique<QMouseEvent>(type, p, p, p, button, button, Qt::NoModifier);
}

} // namespace

// The other tests check no more than the trial pointer; this one also checks the build result, so
// a broken fixture shows up under its own name.
TEST(ResponseValues, TheFixtureBuilds)
{
    Targets t;
    EXPECT_TRUE(t.built);
    ASSERT_NE(t.trial, nullptr);
}

// One entry per row, for one device: what the set holds after it and what was reported.
TEST(ResponseValues, EntriesParsePerDevice)
{
    Targets t;
    ASSERT_NE(t.trial, nullptr);
    // The expected text is the line from describe(), followed by " || " and the messages if the
    // entry caused some.
    struct Row {
        int device;
        const char *entry;
        const char *expected;
    };
    // Across the rows, kind 1 goes with codes such as keys, joystick buttons and mouse events, 2
    // with text answers and 3 with stimuli; 0 means that no kind was set. An unquoted number is a
    // scan code and a quoted letter a character, and a minus sign in either stands for the
    // release. The range holds for the number without its sign, so -256 fails as 300 does. An
    // expression such as values.code is stored as an entry without a look at its value, which is
    // judged in prepare().
    const Row rows[] = {
        // Special words.
        {IN_KEYBOARD, "anyresponse", "kind 1 any 1 none 0 entries 0"},
        {IN_KEYBOARD, "AnyResponse", "kind 1 any 1 none 0 entries 0"},
        {IN_KEYBOARD, "*", "kind 1 any 1 none 0 entries 0"},
        {IN_KEYBOARD, "noresponse", "kind 1 any 0 none 1 entries 0"},
        {IN_KEYBOARD, "NORESPONSE", "kind 1 any 0 none 1 entries 0"},
        {IN_KEYBOARD, "0", "kind 1 any 0 none 1 entries 0"},
        {IN_KEYBOARD, "\"\"", "kind 1 any 0 none 1 entries 0"},
        {IN_KEYBOARD, "", "kind 1 any 0 none 1 entries 0"},
        {IN_MOUSE, "\"\"", "kind 0 any 0 none 1 entries 0"},
        // Keys: scan codes, characters, releases, expressions.
        {IN_KEYBOARD, "30", "kind 1 any 0 none 0 entries 1"},
        {IN_KEYBOARD, "-30", "kind 1 any 0 none 0 entries 1"},
        {IN_KEYBOARD, "\"a\"", "kind 1 any 0 none 0 entries 1"},
        {IN_KEYBOARD, "\"-a\"", "kind 1 any 0 none 0 entries 1"},
        {IN_KEYBOARD, "\"ab\"", "kind 1 any 0 none 0 entries 0 || E24:'\"ab\"' is not a valid setting."},
        {IN_KEYBOARD, "300", "kind 1 any 0 none 0 entries 0 || E7:300 is invalid. Value must be an integer from 0 to 255."},
        {IN_KEYBOARD, "-256", "kind 1 any 0 none 0 entries 0 || E7:-256 is invalid. Value must be an integer from 0 to 255."},
        {IN_KEYBOARD, "values.code", "kind 1 any 0 none 0 entries 1"},
        {IN_COM, "255", "kind 1 any 0 none 0 entries 1"},
        {IN_VOICEKEY, "anyresponse", "kind 1 any 1 none 0 entries 0"},
        {IN_VOICEKEY, "7", "kind 1 any 0 none 0 entries 0 || E24:'7' is not a valid setting."},
        // Joystick inputs by name.
        {IN_JOYSTICK, "buttona", "kind 1 any 0 none 0 entries 1"},
        {IN_JOYSTICK, "noresponse", "kind 0 any 0 none 1 entries 0"},
        // Pointer devices: stimuli and mouse events.
        {IN_MOUSE, "left", "kind 3 any 0 none 0 entries 1"},
        {IN_MOUSE, "lbuttondown", "kind 1 any 0 none 0 entries 1"},
        {IN_MOUSE, "beep",
         "kind 0 any 0 none 0 entries 0 || E0:'beep' is not a valid setting. Only a visual stimulus may be specified."},
        {IN_MOUSEOVER, "beep", "kind 3 any 0 none 0 entries 0 || E24:'beep' is not a valid setting."},
        {IN_DRAGDROP, "right", "kind 3 any 0 none 0 entries 1"},
        // Text answers.
        {IN_OPENENDED, "\"yes\"", "kind 2 any 0 none 0 entries 1"},
        {IN_SURVEYPAGE, "\"next\"", "kind 2 any 0 none 0 entries 1"},
        {IN_SPEECH, "beep",
         "kind 0 any 0 none 0 entries 0 || E0:'beep' is not a valid setting. Only a visual stimulus may be specified."},
    };
    for (const Row &row : rows) {
        // A new set for each row, because the kind and both flags would otherwise carry over from
        // the row before.
        auto *set = new CorrectResponseValues(t.trial);  // the script deletes it
        // The trial is shared by the rows and keeps their messages, so the size is taken before
        // each entry.
        const int before = t.trial->notifications().size();
        // A rejected entry also returns true: "300" gives error 7 and no entry, yet parsing counts
        // as done. A caller learns of the bad entry from the notifications, not from the result.
        EXPECT_TRUE(set->parseValue(QString::fromUtf8(row.entry), row.device));
        const QString messages = messagesSince(t.trial, before);
        const QString actual = messages.isEmpty() ? describe(*set) : describe(*set) + QStringLiteral(" || ") + messages;
        EXPECT_EQ(actual.toStdString(), std::string(row.expected)) << row.device << " " << row.entry;
    }
    auto *set = new CorrectResponseValues(t.trial);
    // False is kept for devices that take no response entries at all: the survey item and the
    // numbers 21 and -1. The set stays empty after them.
    EXPECT_FALSE(set->parseValue(QStringLiteral("1"), IN_SURVEYITEM));
    EXPECT_FALSE(set->parseValue(QStringLiteral("1"), 21));
    EXPECT_FALSE(set->parseValue(QStringLiteral("1"), -1));
    EXPECT_TRUE(set->entries().isEmpty());
}

// The two forms of a list differ in their brackets and separators: round ones hold entries split
// at commas, square ones hold expressions split at semicolons.
TEST(ResponseValues, AListIsParsedEntryByEntryOrAsBracketedExpressions)
{
    Targets t;
    ASSERT_NE(t.trial, nullptr);
    auto *set = new ValidResponseValues(t.trial);  // the script deletes it
    EXPECT_TRUE(parseResponseList(t.trial, QStringLiteral("(30, \"b\", noresponse)"), set, IN_KEYBOARD));
    // Three items give two entries, because noresponse sets a flag and is not stored as an entry.
    EXPECT_EQ(set->entries().size(), 2);
    EXPECT_TRUE(set->acceptsNoResponse());
    auto *bracketed = new ValidResponseValues(t.trial);
    EXPECT_TRUE(parseResponseList(t.trial, QStringLiteral("[values.code; values.letter]"), bracketed, IN_KEYBOARD));
    EXPECT_EQ(bracketed->entries().size(), 2);
    // Taken here and not at the start of the test, so that messages from the two lists above can't
    // mix with the one expected below.
    const int before = t.trial->notifications().size();
    // A list without its opening bracket is a syntax error and returns false, unlike a bad entry
    // inside a list. A lone value goes through parseValue() instead.
    EXPECT_FALSE(parseResponseList(t.trial, QStringLiteral("30"), set, IN_KEYBOARD));
    EXPECT_EQ(messagesSince(t.trial, before).toStdString(), "E1:Missing '('");
}

// A key table and a character list prepared from constants and expressions, matched against
// real key events: presses and releases by scan code and by text.
TEST(ResponseValues, KeyboardSetsMatchScanCodesAndCharacters)
{
    Targets t;
    ASSERT_NE(t.trial, nullptr);
    auto *set = new CorrectResponseValues(t.trial);
    // The list mixes the forms an entry can take: a scan code and a character for the press, both
    // again for the release, and two expressions whose values come from the fixture.
    ASSERT_TRUE(parseResponseList(t.trial, QStringLiteral("(30, \"a\", -31, \"-z\", values.code, values.letter)"), set,
                                  IN_KEYBOARD));
    // The expressions get their values here, so prepare() has to come before matches().
    ASSERT_TRUE(set->prepare(t.trial, IN_KEYBOARD));
    struct Case {
        QEvent::Type type;
        int scanCode;
        const char *text;
        bool matches;
    };
    // An event matches when its scan code or its character is listed for its own direction.
    // Pressing 44 with "a" matches through the character, although 44 is not listed; releasing it
    // with "a" fails, since "a" is listed for the press. Pressing 31 with "s" fails on both
    // counts: 31 is listed for its release and "s" not at all.
    const Case cases[] = {
        {QEvent::KeyPress, 30, "", true},        // listed scan code
        {QEvent::KeyRelease, 30, "", false},     // only its press is listed
        {QEvent::KeyPress, 44, "a", true},       // the character, lower case
        {QEvent::KeyPress, 44, "A", true},       // and upper case
        {QEvent::KeyRelease, 44, "a", false},
        {QEvent::KeyRelease, 31, "", true},      // a listed release
        {QEvent::KeyPress, 31, "s", false},
        {QEvent::KeyRelease, 44, "z", true},     // a listed character release
        {QEvent::KeyPress, 48, "", true},        // from values.code
        {QEvent::KeyPress, 2, "b", true},        // from values.letter
        {QEvent::KeyPress, 2, "1", false},
    };
    for (const Case &c : cases) {
        const auto event = key(c.type, c.scanCode, QString::fromLatin1(c.text));
        EXPECT_EQ(set->matches(event.get()), c.matches) << c.scanCode << " " << c.text;
    }
    // A null event stands for a missing response, and this set doesn't accept one.
    EXPECT_FALSE(set->matches(nullptr));
    // keys() puts scan codes and characters in one list, told apart by the second field, which is
    // true for a character. Characters appear in upper case, so "a" is found as 'A'. The direction
    // is not kept: 31 is in the list although the set has just its release.
    const QList<ResponseKey> keys = set->keys();
    EXPECT_TRUE(keys.contains(ResponseKey{30, false}));
    EXPECT_TRUE(keys.contains(ResponseKey{'A', true}));
    EXPECT_TRUE(keys.contains(ResponseKey{31, false}));
}

// The same 300 that is refused at once when written as a number gets through parsing as
// values.big, because its value is not known until prepare() reads it.
TEST(ResponseValues, AnExpressionOutsideTheKeyRangeEndsThePreparation)
{
    Targets t;
    ASSERT_NE(t.trial, nullptr);
    // Targets leaves the building state on; here the set is prepared as it would be in a run.
    t.script.setBuilding(false);
    auto *set = new CorrectResponseValues(t.trial);
    ASSERT_TRUE(parseResponseList(t.trial, QStringLiteral("(values.big, 30)"), set, IN_KEYBOARD));
    // Drops what the fixture's build and the parsing have recorded, so the texts below come from
    // prepare() alone.
    t.recorder.clear();
    const int before = t.trial->notifications().size();
    EXPECT_FALSE(set->prepare(t.trial, IN_KEYBOARD));
    // The messages are gathered both from the recorder and from the trial, so the test doesn't
    // depend on which of them gets a message. One that reaches both appears twice, which does no
    // harm to a search with contains().
    QStringList texts;
    for (const NotificationRef &n : t.recorder.all())
        texts << n->text();
    const QString owned = messagesSince(t.trial, before);
    const QString all = texts.join(QLatin1String(" | ")) + owned;
    EXPECT_TRUE(all.contains(QLatin1String("Response value '300' is invalid."))) << all.toStdString();
    EXPECT_TRUE(all.contains(QLatin1String("The arguments 'values.big' are incorrect."))) << all.toStdString();
    // The entry after the failing one is not prepared.
    EXPECT_FALSE(set->pressTableHas(30));
}

// Each of these devices sends a ZTEvent: ports, joystick and voice key put their code in the
// second argument, and the text devices put the answer in the third.
TEST(ResponseValues, PortJoystickAndTextSetsMatchTheirDeviceEvents)
{
    Targets t;
    ASSERT_NE(t.trial, nullptr);
    auto *trial = t.trial;
    // The event is described by a function, so each case creates its own after the set has been
    // prepared.
    struct Case {
        int device;
        const char *list;
        std::function<QEvent *()> make;
        bool matches;
    };
    // Code 8 is a valid value that isn't listed, while 100000 and the joystick's 99 lie far above
    // the listed codes and must simply not match. Joystick names stand for codes: buttona is
    // matched by 1 and not by 2. Text answers are compared without regard to case, so "Yes" takes
    // "yES".
    const Case cases[] = {
        {IN_COM, "(7, 200)", [] { return new ZTEvent(IN_COM, 7, 0); }, true},
        {IN_COM, "(7, 200)", [] { return new ZTEvent(IN_COM, 8, 0); }, false},
        {IN_COM, "(7, 200)", [] { return new ZTEvent(IN_COM, 100000, 0); }, false},
        {IN_XID, "(200)", [] { return new ZTEvent(IN_XID, 200, 0); }, true},
        {IN_JOYSTICK, "(buttona)", [] { return new ZTEvent(IN_JOYSTICK, 1, 0); }, true},
        {IN_JOYSTICK, "(buttona)", [] { return new ZTEvent(IN_JOYSTICK, 2, 0); }, false},
        {IN_JOYSTICK, "(buttona)", [] { return new ZTEvent(IN_JOYSTICK, 99, 0); }, false},
        {IN_OPENENDED, "(\"Yes\")", [] { return new ZTEvent(IN_OPENENDED, 0, QStringLiteral("yES")); }, true},
        {IN_OPENENDED, "(\"Yes\")", [] { return new ZTEvent(IN_OPENENDED, 0, QStringLiteral("no")); }, false},
        {IN_SURVEYPAGE, "(\"next\")", [] { return new ZTEvent(IN_SURVEYPAGE, 0, QStringLiteral("NEXT")); }, true},
        {IN_VOICEKEY, "(anyresponse)", [] { return new ZTEvent(IN_VOICEKEY, 1, 0); }, true},
    };
    for (const Case &c : cases) {
        auto *set = new CorrectResponseValues(t.trial);
        ASSERT_TRUE(parseResponseList(t.trial, QString::fromLatin1(c.list), set, c.device));
        ASSERT_TRUE(set->prepare(trial, c.device)) << c.list;
        // The function returns a plain pointer, and the unique_ptr takes over its deletion.
        std::unique_ptr<QEvent> event(c.make());
        EXPECT_EQ(set->matches(event.get()), c.matches) << c.device << " " << c.list;
    }
}

// A bare list name in a set of typed or spoken answers reads the list through its selection:
// one answer a run, the list's next item the next run. The list as an element (list.animals)
// stands for all its items in a valid set and is error 24 in a correct set. Spoken answers
// taken from a list are compared trimmed, lower-cased and with single spaces.
TEST(ResponseValues, AListNameGivesItsSelectedItemAndTheListElementAllItems)
{
    Targets t;
    ASSERT_NE(t.trial, nullptr);
    auto *animals = dynamic_cast<List *>(t.script.findElement(QStringLiteral("list.animals")));
    ASSERT_NE(animals, nullptr);
    // The two lists hold the answers expected after the first and the second preparation. The
    // message is the one that a single preparation reports.
    struct Row {
        bool correctSet;
        int device;
        const char *list;
        QStringList firstRun;
        QStringList secondRun;
        const char *messages;
    };
    // The fixture's list holds "Cat" and "big  Dog", with two spaces. Typed answers keep that
    // spelling, while spoken ones become "cat" and "big dog". This applies to items read from the
    // list and not to constants: "Cow" keeps its capital in the spoken row.
    const Row rows[] = {
        {false, IN_OPENENDED, "(animals)", {"Cat"}, {"big  Dog"}, ""},
        {true, IN_OPENENDED, "(animals)", {"Cat"}, {"big  Dog"}, ""},
        {true, IN_SPEECH, "(animals)", {"cat"}, {"big dog"}, ""},
        {true, IN_OPENENDED, "(\"Cow\", animals)", {"Cow", "Cat"}, {"Cow", "big  Dog"}, ""},
        {false, IN_OPENENDED, "(list.animals)", {"Cat", "big  Dog"}, {"Cat", "big  Dog"}, ""},
        {false, IN_SPEECH, "(list.animals, \"Cow\")", {"cat", "big dog", "Cow"}, {"cat", "big dog", "Cow"}, ""},
        {true, IN_OPENENDED, "(list.animals, \"Cow\")", {"Cow"}, {"Cow"}, "E24:'list.animals' is not a valid setting."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.list << (row.correctSet ? " correct" : " valid") << " set, device "
                                        << row.device);
        // The rows share one list, so it is set back to its first item; otherwise a row would
        // start where the previous one stopped.
        animals->reset();
        // The cast gives both branches a common type, which the conditional operator can't find by
        // itself for two sibling classes.
        ResponseValues *set = row.correctSet ? static_cast<ResponseValues *>(new CorrectResponseValues(t.trial))
                                             : new ValidResponseValues(t.trial);
        ASSERT_TRUE(parseResponseList(t.trial, QString::fromLatin1(row.list), set, row.device));
        // Counted after parsing, so the comparison below covers the messages of the two
        // preparations and no others.
        const int from = t.trial->notifications().size();
        // Each pass is one run. The counter moves on before the set is prepared, so a bare
        // "animals" gives "Cat" in the first pass and "big  Dog" in the second, from the same set
        // without parsing it again.
        for (const QStringList &expected : {row.firstRun, row.secondRun}) {
            t.script.advanceTrialCounter();
            ASSERT_TRUE(set->prepare(t.trial, row.device));
            EXPECT_EQ(set->texts().join(QLatin1Char('|')).toStdString(), expected.join(QLatin1Char('|')).toStdString());
        }
        const QString expectedMessages = QString::fromLatin1(row.messages);
        // A refused entry is reported by each preparation, so the message is expected twice,
        // joined in the way messagesSince() does it.
        EXPECT_EQ(messagesSince(t.trial, from).toStdString(),
                  (expectedMessages.isEmpty() ? QString() : expectedMessages + QStringLiteral(" | ") + expectedMessages)
                      .toStdString());
        // Limited to the open-ended rows because the event below is an open-ended one.
        if (row.device == IN_OPENENDED) {
            const ZTEvent other(IN_OPENENDED, 0, QStringLiteral("animals"));
            EXPECT_FALSE(set->matches(&other)) << "the list's name is no answer";
        }
    }
}

// A drop is an answer when it lands on a listed stimulus that is a drop target of the trial.
TEST(ResponseValues, ADropAnswersOnlyOnADropTargetOfTheTrial)
{
    Targets t;
    // This test uses another trial of the fixture, the one with a drop target, and leaves t.trial
    // alone.
    auto *trial = dynamic_cast<Trial *>(t.script.findElement(QStringLiteral("trial.dragging")));
    ASSERT_NE(trial, nullptr);
    auto *left = dynamic_cast<VisualStimulus *>(t.script.findStimulus(QStringLiteral("left")));
    auto *right = dynamic_cast<VisualStimulus *>(t.script.findStimulus(QStringLiteral("right")));
    ASSERT_TRUE(left && right);
    // Both stimuli are in the trial's valid set, and one of them is a drop target. That difference
    // is what the matches below rest on.
    EXPECT_TRUE(trial->isDropTarget(left));
    EXPECT_FALSE(trial->isDropTarget(right));
    // This set comes from the fixture's own script and isn't parsed here, so changing the dragging
    // trial there changes this test.
    ValidResponseValues *valid = trial->validResponses();
    ASSERT_NE(valid, nullptr);
    ASSERT_TRUE(valid->prepare(trial, IN_DRAGDROP));
    // The event carries the target's address as a number. The pointer is first converted to
    // Stimulus, because a conversion to a base class can change the address and the number alone
    // no longer tells which class it was taken from. A null target stays null and arrives as 0.
    const auto dropOn = [](VisualStimulus *target) {
        return std::make_unique<ZTEvent>(WM_DRAGDROP, QPoint(5, 5),
                                         quint64(quintptr(static_cast<Stimulus *>(target))), 0);
    };
    EXPECT_TRUE(valid->matches(dropOn(left).get()));
    EXPECT_FALSE(valid->matches(dropOn(right).get())) << "listed, but no drop target";
    EXPECT_FALSE(valid->matches(dropOn(nullptr).get()));
}

// Mouse-event sets judge events by their class: a wheel is a QWheelEvent, and a plain QEvent
// of a mouse-like type (tracking changes) is no mouse event.
TEST(ResponseValues, MouseEventSetsMatchByEventClass)
{
    Targets t;
    ASSERT_NE(t.trial, nullptr);
    auto *trial = t.trial;
    auto *set = new CorrectResponseValues(t.trial);
    // Wheel and move have no button, while lbuttondown names both a button and a direction. That
    // is why the release of the left button and the press of the right one must fail below.
    ASSERT_TRUE(parseResponseList(t.trial, QStringLiteral("(lbuttondown, mousewheel, mousemove)"), set, IN_MOUSE));
    ASSERT_TRUE(set->prepare(trial, IN_MOUSE));
    EXPECT_TRUE(set->matches(mouse(QEvent::MouseButtonPress, Qt::LeftButton).get()));
    EXPECT_FALSE(set->matches(mouse(QEvent::MouseButtonRelease, Qt::LeftButton).get()));
    EXPECT_FALSE(set->matches(mouse(QEvent::MouseButtonPress, Qt::RightButton).get()));
    const QPointF p(5, 5);
    // An angle delta of 120 is one step of an ordinary wheel.
    QWheelEvent wheel(p, p, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    EXPECT_TRUE(set->matches(&wheel));
    // Its type sounds like a mouse event, but the object is a plain QEvent without a button or
    // position to read. Going by the type and casting it would read members that aren't there.
    QEvent trackingChange(QEvent::MouseTrackingChange);
    EXPECT_FALSE(set->matches(&trackingChange));
    // -1 means that the event has no place among the mouse messages.
    EXPECT_EQ(mouseMessageIndex(&trackingChange), -1);
    EXPECT_EQ(mouseMessageIndex(&wheel), 7);
    struct Row {
        QEvent::Type type;
        Qt::MouseButton button;
        int index;
    };
    // The indexes fit groups of three, in the order double click, press and release: left takes 0
    // to 2, middle press is 4 in a group from 3, and right release is 10 in a group from 8. Move
    // is 6 and the wheel, checked above, is 7. XButton1 press at 12 and XButton2 double click at
    // 14 continue the same pattern from 11.
    const Row rows[] = {
        {QEvent::MouseButtonDblClick, Qt::LeftButton, 0}, {QEvent::MouseButtonPress, Qt::LeftButton, 1},
        {QEvent::MouseButtonRelease, Qt::LeftButton, 2},  {QEvent::MouseButtonPress, Qt::MiddleButton, 4},
        {QEvent::MouseMove, Qt::NoButton, 6},             {QEvent::MouseButtonRelease, Qt::RightButton, 10},
        {QEvent::MouseButtonPress, Qt::XButton1, 12},     {QEvent::MouseButtonDblClick, Qt::XButton2, 14},
    };
    for (const Row &row : rows)
        EXPECT_EQ(mouseMessageIndex(mouse(row.type, row.button).get()), row.index) << row.type;
}

// Any response, no response and the link from the valid set to the correct set.
TEST(ResponseValues, ValidSetsFollowTheirCorrectSet)
{
    Targets t;
    ASSERT_NE(t.trial, nullptr);
    auto *trial = t.trial;
    ValidResponseValues *valid = nullptr;
    CorrectResponseValues *correct = nullptr;
    // Both pointers go in as null and come back set: parsing the correct responses also creates
    // the valid set and links the two.
    ASSERT_TRUE(parseCorrectResponse(t.trial, QStringLiteral("(30)"), valid, correct, IN_KEYBOARD));
    ASSERT_NE(valid, nullptr);
    EXPECT_EQ(valid->correctValues(), correct);
    // Just a correct list was parsed, yet the valid set is not empty and has the kind of its
    // correct set, through the link.
    EXPECT_FALSE(valid->isEmpty());
    EXPECT_EQ(valid->valueKind(), int(VK_CODES));
    ASSERT_TRUE(valid->prepare(trial, IN_KEYBOARD));
    ASSERT_TRUE(correct->prepare(trial, IN_KEYBOARD));
    EXPECT_TRUE(valid->matches(key(QEvent::KeyPress, 30, QString()).get()));
    EXPECT_FALSE(valid->matches(key(QEvent::KeyPress, 31, QString()).get()));
    // One key and not two: 30 is accepted through both sets but listed once.
    EXPECT_EQ(valid->keyList().size(), 1);

    // A valid set accepting any response takes presses only; a correct one every event.
    auto *any = new ValidResponseValues(t.trial);
    auto *anyCorrect = new CorrectResponseValues(t.trial);
    ASSERT_TRUE(parseResponseList(t.trial, QStringLiteral("(anyresponse)"), any, IN_KEYBOARD));
    ASSERT_TRUE(parseResponseList(t.trial, QStringLiteral("(anyresponse)"), anyCorrect, IN_KEYBOARD));
    any->prepare(trial, IN_KEYBOARD);
    anyCorrect->prepare(trial, IN_KEYBOARD);
    EXPECT_TRUE(any->matches(key(QEvent::KeyPress, 57, QString()).get()));
    EXPECT_FALSE(any->matches(key(QEvent::KeyRelease, 57, QString()).get()));
    EXPECT_TRUE(anyCorrect->matches(key(QEvent::KeyRelease, 57, QString()).get()));
    // Any response still means that there was one, so a missing event doesn't match.
    EXPECT_FALSE(any->matches(nullptr));
    // The count covers the key codes from 0 to 255.
    EXPECT_EQ(any->choiceCount(), 256);

    auto *none = new ValidResponseValues(t.trial);
    // Mode 4 makes the set accept a missing response, so a null event now matches.
    none->applyResponseMode(4);
    EXPECT_TRUE(none->matches(nullptr));
    // This set has neither entries nor a correct set to follow. Its kind is open until prepare()
    // chooses one for the device, which is stimuli for the mouse.
    auto *empty = new ValidResponseValues(t.trial);
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_EQ(empty->valueKind(), int(VK_NONE));
    empty->prepare(trial, IN_MOUSE);
    EXPECT_EQ(empty->valueKind(), int(VK_STIMULI));
}

TEST(ResponseValues, ChoiceCountsPerDevice)
{
    Targets t;
    ASSERT_NE(t.trial, nullptr);
    auto *trial = t.trial;
    struct Row {
        int device;
        const char *list;
        int count;
    };
    // Scan codes and characters count alike, so 30, 31 and "a" make three. For anyresponse the
    // number depends on the device: 256 keys, 28 joystick inputs, 21 for the mouse keys and a
    // single one for the voice key.
    const Row rows[] = {
        {IN_KEYBOARD, "(30, 31, \"a\")", 3}, {IN_KEYBOARD, "(*)", 256}, {IN_JOYSTICK, "(anyresponse)", 28},
        {IN_MOUSE, "(lbuttondown, rbuttondown)", 2}, {IN_MOUSEKEY, "(anyresponse)", 21},
        {IN_VOICEKEY, "(anyresponse)", 1}, {IN_OPENENDED, "(\"a\", \"b\")", 2},
    };
    for (const Row &row : rows) {
        auto *set = new ValidResponseValues(t.trial);
        ASSERT_TRUE(parseResponseList(t.trial, QString::fromLatin1(row.list), set, row.device));
        set->prepare(trial, row.device);
        EXPECT_EQ(set->choiceCount(), row.count) << row.list;
    }
    // An empty valid set counts its correct set's choices.
    ValidResponseValues *valid = nullptr;
    CorrectResponseValues *correct = nullptr;
    ASSERT_TRUE(parseCorrectResponse(t.trial, QStringLiteral("(30, 31)"), valid, correct, IN_KEYBOARD));
    // Both sets are prepared before the count is taken, since the valid set's number comes from
    // the other one.
    valid->prepare(trial, IN_KEYBOARD);
    correct->prepare(trial, IN_KEYBOARD);
    EXPECT_EQ(valid->choiceCount(), 2);
}

TEST(ResponseValues, FeedbackRecordsKeepTheirResponsesAsASet)
{
    Targets t;
    ASSERT_NE(t.trial, nullptr);
    // The record creates its set of responses itself, so there is one to ask for before a response
    // has been added.
    ResponseFeedback feedback(t.trial);
    ASSERT_NE(feedback.responses(), nullptr);
    // A record takes a single value without brackets, and the spaces around it are ignored.
    EXPECT_TRUE(feedback.addResponse(QStringLiteral(" 30 "), IN_KEYBOARD));
    EXPECT_TRUE(feedback.setStimulus(QStringLiteral("left")));
    // The stimulus was given by its bare name and is kept under its full one, with the element
    // type in front.
    EXPECT_EQ(feedback.stimulus().text().toStdString(), "text.left");
    EXPECT_TRUE(feedback.setDuration(QStringLiteral("250")));
    // The record's set follows the same order as the others: prepare, then match.
    feedback.responses()->prepare(t.trial, IN_KEYBOARD);
    EXPECT_TRUE(feedback.responses()->matches(key(QEvent::KeyPress, 30, QString()).get()));
}

TEST(ResponseValues, OnScreenButtonsComeFromTheSetsWithoutAHardwareKeyboard)
{
    Targets t;
    ASSERT_NE(t.trial, nullptr);
    InputManager manager;
    // 0 acts as a machine without a hardware keyboard, whatever the test machine has. The setting
    // is global and not part of the manager, so it is handed back at the end of the test.
    setHardwareKeyboardOverride(0);
    struct Row {
        int kind;
        const char *valid;
        const char *correct;  // null: no correct set
        // "#n" stands for the key name of scan code n.
        const char *labels;
        bool focus;
    };
    // Buttons come from both sets together, and a key in both gets one button: "a" with "a" and 57
    // gives A and #57. Any response gives one button, for code 255. Mouse buttons appear in a
    // fixed order and not in that of the list, and lbuttondown with lbuttonup makes a single Left.
    // Moves and the wheel give no button. In these rows the focus is taken exactly when there are
    // buttons.
    const Row rows[] = {
        {IN_KEYBOARD, "(\"a\", \"b\")", nullptr, "A|B", true},
        {IN_KEYBOARD, "(\"a\")", "(\"a\", 57)", "A|#57", true},
        {IN_KEYBOARD, "(anyresponse)", nullptr, "#255", true},
        {IN_KEYBOARD, "(noresponse)", nullptr, "", false},
        {IN_MOUSEKEY, "(rbuttondown, lbuttondown, lbuttonup, mousemove)", nullptr, "Left|Right", true},
        {IN_MOUSEKEY, "(mousewheel)", "(xbutton1down)", "XButton1", true},
        {IN_MOUSEKEY, "(anyresponse)", nullptr, "#255", true},
        {IN_MOUSEKEY, "(mousemove)", nullptr, "", false},
        {IN_MOUSE, "(lbuttondown)", nullptr, "", false},
    };
    for (const Row &row : rows) {
        auto *valid = new ValidResponseValues(t.trial);
        ASSERT_TRUE(parseResponseList(t.trial, QLatin1String(row.valid), valid, row.kind)) << row.valid;
        // The buttons are made from prepared sets, so both are prepared before the manager sees
        // them.
        ASSERT_TRUE(valid->prepare(t.trial, row.kind)) << row.valid;
        CorrectResponseValues *correct = nullptr;
        if (row.correct) {
            correct = new CorrectResponseValues(t.trial);
            ASSERT_TRUE(parseResponseList(t.trial, QLatin1String(row.correct), correct, row.kind)) << row.correct;
            ASSERT_TRUE(correct->prepare(t.trial, row.kind)) << row.correct;
        }
        ASSERT_TRUE(manager.setupResponseButtons(row.kind, valid, correct));
        QStringList expected;
        // Empty parts are skipped so that "" means no labels and not one empty label. For "#57"
        // the name is looked up from the number after the sign, so the table doesn't depend on how
        // a key is called.
        for (const QString &label : QString::fromLatin1(row.labels).split(QLatin1Char('|'), Qt::SkipEmptyParts))
            expected << (label.startsWith(QLatin1Char('#')) ? scanCodeToKeyName(label.mid(1).toInt()) : label);
        QStringList labels;
        for (const ZTKeyButton &button : manager.responseButtons())
            labels << button._label;
        EXPECT_EQ(labels, expected) << row.valid;
        EXPECT_EQ(manager.responseButtonsFocus(), row.focus) << row.valid;
    }

    // With a hardware keyboard the keyboard's buttons are not shown; the run widget still takes
    // the focus.
    setHardwareKeyboardOverride(1);
    auto *valid = new ValidResponseValues(t.trial);
    ASSERT_TRUE(parseResponseList(t.trial, QStringLiteral("(\"a\")"), valid, IN_KEYBOARD));
    ASSERT_TRUE(valid->prepare(t.trial, IN_KEYBOARD));
    ASSERT_TRUE(manager.setupResponseButtons(IN_KEYBOARD, valid, nullptr));
    EXPECT_TRUE(manager.responseButtons().isEmpty());
    EXPECT_TRUE(manager.responseButtonsFocus());
    // -1 removes the override, so that later tests see the machine's real state again.
    setHardwareKeyboardOverride(-1);
}
