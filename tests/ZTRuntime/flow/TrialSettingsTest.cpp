// Trials built from hand-written scripts: frame placement, the begin-response settings, the
// checks made after the attributes, the response time limit and the data rows of a run.
#include "flow/Block.h"
#include "input/Input.h"
#include "input/InputManager.h"
#include "script/Script.h"
#include "flow/Trial.h"
#include "input/ResponseValues.h"
#include "stimuli/Stimulus.h"

#include "support/BuiltScript.h"
#include "support/PinnedClock.h"
#include "support/RecordingData.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>

using namespace zentrel;

// Its own namespace: the sources of a test executable are compiled in batches.
namespace trial_settings_test {

namespace {

QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(ZT_FIXTURES_DIR "/trials/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

Trial *trialOf(BuiltScript &built, const char *name) { return dynamic_cast<Trial *>(built.event(name)); }

QString frameMember(Trial *trial, int index)
{
    const std::shared_ptr<ZTSet> set = trial->sequence().value(index);
    return set && set->count() > 0 ? set->at(0)->name() : QString();
}

qint64 property(Event *event, const char *name)
{
    ScriptValue value;
    EXPECT_TRUE(event->getPropertyByName(QString::fromLatin1(name), value)) << name;
    return value.toInteger();
}

TEST(TrialFrames, TimesBecomeFrameIndexesAndNumbersStayOneBased)
{
    const QByteArray text = fixture("trial_settings.ztx");
    BuiltScript built(text.constData());
    ASSERT_TRUE(built.built) << built.errors().join(QLatin1Char('\n')).toStdString();
    Trial *timed = trialOf(built, "timed");
    ASSERT_NE(timed, nullptr);
    const int at100 = int(std::llround(100.0 / timed->framePeriod()));
    ASSERT_EQ(timed->sequence().size(), at100 + 1);
    EXPECT_EQ(frameMember(timed, 0), QStringLiteral("a"));
    EXPECT_EQ(frameMember(timed, at100), QStringLiteral("b"));
    EXPECT_EQ(timed->countFrameStimuli(), 2);

    Trial *framed = trialOf(built, "framed");
    ASSERT_NE(framed, nullptr);
    ASSERT_EQ(framed->sequence().size(), 3);
    EXPECT_EQ(frameMember(framed, 0), QStringLiteral("a"));
    EXPECT_EQ(frameMember(framed, 1), QString());
    EXPECT_EQ(frameMember(framed, 2), QStringLiteral("b"));
}

TEST(TrialFrames, BeginResponseFrameAndTime)
{
    const QByteArray text = fixture("trial_settings.ztx");
    BuiltScript built(text.constData());
    ASSERT_TRUE(built.built);
    Trial *framed = trialOf(built, "framed");
    Trial *plain = trialOf(built, "plain");
    ASSERT_TRUE(framed && plain);
    // /beginresponseframe 1 is index 0; without a setting the property reads 0.
    EXPECT_EQ(framed->beginResponseFrame(2), 0);
    EXPECT_EQ(property(framed, "beginresponseframe"), 1);
    EXPECT_EQ(property(plain, "beginresponseframe"), 0);
    EXPECT_EQ(plain->beginResponseFrame(4), 4);
    EXPECT_TRUE(plain->hasResponseDelay());

    struct Case {
        const char *property;
        qint64 value;
        int beginIndex;
        bool delay;
    };
    const Case cases[] = {
        {"beginresponseframe", 0, 0, true},
        {"beginresponseframe", 3, 2, true},
        {"beginresponseframe", 9, 2, true},  // no later than the last frame
        {"beginresponseframe", -1, 0, false},
        {"beginresponsetime", -1, 0, false},
        {"beginresponsetime", 0, 0, true},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(plain->setPropertyByName(QString::fromLatin1(c.property), ScriptValue(c.value)));
        EXPECT_EQ(plain->beginResponseFrame(2), c.beginIndex) << c.property << " " << c.value;
        EXPECT_EQ(plain->hasResponseDelay(), c.delay) << c.property << " " << c.value;
    }
}

TEST(TrialValidation, ASharedTrialCodeWarnsButTheScriptBuilds)
{
    const QByteArray text = fixture("trial_settings.ztx");
    BuiltScript built(text.constData());
    EXPECT_TRUE(built.built);
    const QStringList warnings = built.texts(NotificationType::ScriptWarning);
    // The check runs as each trial is built, so the later trial names the earlier one.
    EXPECT_EQ(warnings.filter(QStringLiteral("This code is also used")),
              (QStringList{"This code is also used by trial 'codeone'."}));
}

TEST(TrialValidation, TimeLimitAndSequenceMessages)
{
    const QByteArray text = fixture("trial_limits.ztx");
    BuiltScript built(text.constData());
    const QStringList errors = built.errors();
    const QStringList expected{
        "Timeout and trialduration can not both be specified.",
        "Timeout and responsemode=timeout can not both be specified.",
        "Trialduration and responsemode=timeout can not both be specified.",
        "'No response' can not be specified unless the trial has a timeout.",
        "Stimulus sequence already defined.",
    };
    for (const QString &message : expected)
        EXPECT_EQ(errors.count(message), 1) << message.toStdString() << "\n" << errors.join('\n').toStdString();
}

// /responseinterrupt = trial waits for the frames to end, which an endless animation never does
// without a time limit: the build says so. A block's or expt's timeout may end the trial; which
// block runs it is known only then, so such scripts are left to the run's own check.
TEST(TrialValidation, AnEndlessAnimationNeedsATimeLimitToRunToTheEnd)
{
    const char kMessage[] =
        "The value of 'trial' for 'responseinterrupt' is incompatible with continuous looping animation without timeout.";
    struct Case {
        const char *trialSettings;
        const char *animation;
        const char *blockSettings;
        bool reported;
    };
    const Case cases[] = {
        {"/responseinterrupt = trial\n", "rotation(1000, -1, 0, 90)", "", true},
        {"/responseinterrupt = trial\n/timeout = 2000\n", "rotation(1000, -1, 0, 90)", "", false},
        {"/responseinterrupt = trial\n/trialduration = 2000\n", "rotation(1000, -1, 0, 90)", "", false},
        {"/responseinterrupt = trial\n", "rotation(1000, 2, 0, 90)", "", false},
        {"/responseinterrupt = immediate\n", "rotation(1000, -1, 0, 90)", "", false},
        {"/responseinterrupt = trial\n", "rotation(1000, -1, 0, 90)", "/timeout = 5000\n", false},
    };
    for (const Case &c : cases) {
        const QByteArray script = QByteArray("<text spinner>\n/items = (\"*\")\n/animation = ") + c.animation
            + "\n</text>\n<trial t>\n/validresponse = (57)\n/stimulusframes = [1 = spinner]\n" + c.trialSettings
            + "</trial>\n<block b>\n/trials = [1 = t]\n" + c.blockSettings + "</block>\n";
        BuiltScript built(script.constData());
        EXPECT_EQ(built.errors().count(QLatin1String(kMessage)), c.reported ? 1 : 0)
            << script.constData() << "\n" << built.errors().join('\n').toStdString();
        EXPECT_EQ(built.built, !c.reported) << script.constData();
    }
}

// A trial that waits for any key (or for nothing) needs neither valid responses nor a time
// limit: its mode makes its valid set take any response (or none). Other modes still do.
TEST(TrialValidation, TheResponseModeDecidesWhatAnEmptyValidSetTakes)
{
    const char kNoResponse[] = "'No response' can not be specified unless the trial has a timeout.";
    struct Case {
        const char *elements;  // before the trial
        const char *settings;
        bool builds;
        bool any;
        bool none;
    };
    const Case cases[] = {
        {"", "/response = anykey", true, true, false},
        {"", "/responsemode = anyresponse", true, true, false},
        {"<response waiting>\n/mode = anyresponse\n</response>\n", "/response = waiting", true, true, false},
        {"", "/responsemode = noresponse", true, false, true},
        // The valid set named stays, and takes any response besides.
        {"", "/validresponse = (\"a\")\n/responsemode = anyresponse", true, true, false},
        {"", "/responsemode = free", false, false, false},
        {"", "", false, false, false},
    };
    for (const Case &c : cases) {
        const QByteArray script = QByteArray(c.elements) + "<text note>\n/items = (\"Press any key\")\n</text>\n"
            + "<trial intro>\n/stimulusframes = [1 = note]\n" + c.settings + "\n</trial>\n";
        SCOPED_TRACE(script.constData());
        BuiltScript built(script.constData());
        EXPECT_EQ(built.built, c.builds) << built.errors().join('\n').toStdString();
        EXPECT_EQ(built.errors().count(QLatin1String(kNoResponse)), c.builds ? 0 : 1);
        Trial *trial = trialOf(built, "intro");
        ASSERT_NE(trial, nullptr);
        ASSERT_NE(trial->validResponses(), nullptr);
        EXPECT_EQ(trial->validResponses()->acceptsAnyResponse(), c.any);
        EXPECT_EQ(trial->validResponses()->acceptsNoResponse(), c.none);
    }
}

// A stimulus's own trial puts it at a position of its sequence: only an empty position inside the
// sequence takes it.
TEST(TrialFrames, AStimulusFrameTakesAnEmptyPositionInsideTheSequence)
{
    BuiltScript built("<text a>\n/items = (\"a\")\n</text>\n<text b>\n/items = (\"b\")\n</text>\n"
                      "<trial t>\n/stimulusframes = [1 = a; 3 = a]\n/timeout = 0\n</trial>\n");
    ASSERT_TRUE(built.built) << built.errors().join('\n').toStdString();
    Trial *trial = trialOf(built, "t");
    ASSERT_NE(trial, nullptr);
    auto *b = dynamic_cast<Stimulus *>(built.script.findStimulus(QStringLiteral("b")));
    ASSERT_NE(b, nullptr);
    const struct {
        int position;
        const char *error;  // empty: placed
    } cases[] = {
        {2, ""},
        {1, "Redefinition of event 1."},
        {2, "Redefinition of event 2."},
        {4, "Illegal reference to event 4: Element has only 3 events."},
        {0, "Event number must be greater than 0."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.position);
        built.recorder.clear();
        const bool placed = trial->setStimulusFrame(b, c.position);
        EXPECT_EQ(placed, !*c.error);
        QStringList reported;
        for (const NotificationRef &notification : built.recorder.all())
            reported << notification->text();
        EXPECT_EQ(reported, *c.error ? QStringList{QLatin1String(c.error)} : QStringList());
    }
    EXPECT_EQ(trial->sequence().size(), 3);
    EXPECT_EQ(frameMember(trial, 0), QStringLiteral("a"));
    EXPECT_EQ(frameMember(trial, 1), QStringLiteral("b"));
    EXPECT_EQ(frameMember(trial, 2), QStringLiteral("a"));
}

// The stimuli a trial's responses show are its members, with those of its frames: the window's
// three of the response settings, each /responsemessage stimulus, and the stimuli its frame lists
// name, each once.
TEST(TrialMembers, TheResponseStimuliJoinTheFrameStimuli)
{
    BuiltScript built(R"(
<text cue>
/items = ("+")
</text>
<text target>
/items = ("now")
</text>
<text hit>
/items = ("hit")
</text>
<text miss>
/items = ("miss")
</text>
<text yes>
/items = ("yes")
</text>
<text extra>
/items = ("extra")
</text>
<list more>
/items = (text.extra)
</list>
<response onwindow>
/mode = window
/rwcenter = 1000
/rwwidth = 800
/rwstimulus = target
/rwhitstimulus = hit
/rwmissstimulus = miss
</response>
<trial t>
/stimulusframes = [1 = cue, hit; 2 = list.more]
/responsemode = onwindow
/validresponse = ("a", "b")
/responsemessage = ("a", yes, 0)
/responsemessage = ("b", yes, 0)
</trial>
)");
    ASSERT_TRUE(built.built) << built.errors().join('\n').toStdString();
    Trial *trial = trialOf(built, "t");
    ASSERT_NE(trial, nullptr);
    QList<Stimulus *> gathered;
    trial->gatherStimuli(&gathered);
    QStringList names;
    for (const Stimulus *stimulus : qAsConst(gathered))
        names << stimulus->name();
    EXPECT_EQ(names, (QStringList{"cue", "hit", "target", "miss", "yes", "extra"}));
    EXPECT_EQ(trial->memberStimuli(), gathered);
    // Their item counters come with them.
    for (const Stimulus *stimulus : qAsConst(gathered))
        EXPECT_TRUE(trial->counters().contains(stimulus->itemCounter())) << stimulus->name().toStdString();
}

TEST(TrialLimits, ResponseTimeLimitTable)
{
    struct Case {
        const char *settings;
        qint64 framesFactor;  // how many frame periods F takes off
        qint64 base;          // the limit before F; -1: no value
    };
    const Case cases[] = {
        {"/trialduration = 2000\n/pretrialpause = 500\n/posttrialpause = 500\n/numframes = 3\n/beginresponseframe = 3\n", 2,
         1000},
        {"/timeout = 1000\n/pretrialpause = 100\n", 0, 900},
        {"/timeout = 50\n/pretrialpause = 100\n", 0, 0},
        {"/trialduration = 300\n/pretrialpause = 500\n", 0, 0},
        {"/numframes = 2\n", 0, -1},
    };
    for (const Case &c : cases) {
        const QByteArray script = QByteArray("<trial t>\n/validresponse = (57)\n") + c.settings + "</trial>\n";
        BuiltScript built(script.constData());
        ASSERT_TRUE(built.built) << c.settings;
        InputManager manager;
        Input input;
        Trial *trial = trialOf(built, "t");
        ASSERT_NE(trial, nullptr);
        ASSERT_TRUE(trial->prepare()) << c.settings;
        const qint64 expected = c.base < 0 ? kNoTime : qMax<qint64>(c.base - qint64(c.framesFactor * trial->framePeriod()), 0);
        EXPECT_EQ(trial->responseTimeLimit(false), expected) << c.settings;
        EXPECT_EQ(trial->responseTimeLimit(true), expected) << c.settings;
        trial->finishTrial();
    }
}

TEST(TrialLimits, TheParentsRemainingTimeCutsTheAdjustedLimitOnly)
{
    PinnedClock clock;
    BuiltScript built("<trial t>\n/timeout = 1000\n</trial>\n<block b>\n/trials = [1 = t]\n/timeout = 300\n</block>\n");
    ASSERT_TRUE(built.built);
    InputManager manager;
    Input input;
    Trial *trial = trialOf(built, "t");
    Event *block = built.event("b");
    ASSERT_TRUE(trial && block);
    trial->setParentEvent(block);
    block->setStartTime(built.script.elapsedMs());
    clock.advanceMs(100);
    ASSERT_TRUE(trial->prepare());
    EXPECT_EQ(trial->responseTimeLimit(true), 200) << "what is left of the block's 300 ms";
    EXPECT_EQ(trial->responseTimeLimit(false), 1000);
    trial->finishTrial();
}

TEST(TrialRun, OneRowPerTrialAndTheTrialNumbers)
{
    BuiltScript built("<trial t>\n/timeout = 0\n</trial>\n");
    ASSERT_TRUE(built.built);
    RecordingData *data = RecordingData::install(built.script);
    InputManager manager;
    Input input;
    Trial *trial = trialOf(built, "t");
    ASSERT_NE(trial, nullptr);
    ASSERT_TRUE(trial->run(2, 7));
    EXPECT_EQ(data->rows, (QStringList{"t 2 7"}));
    // A timed-out trial: no response, not correct, the limit as its latency.
    EXPECT_EQ(trial->response(), QStringLiteral("0"));
    EXPECT_FALSE(trial->isCorrect());
    EXPECT_EQ(property(trial, "count"), 1);
    EXPECT_EQ(built.script.trialCounter(), 1);
}

TEST(TrialRun, AnAbortedTrialStillLeavesOneRow)
{
    BuiltScript built("<trial t>\n/timeout = 0\n/recorddata = false\n/posttrialpause = 10\n</trial>\n");
    ASSERT_TRUE(built.built);
    RecordingData *data = RecordingData::install(built.script);
    InputManager manager;
    Input input;
    Trial *trial = trialOf(built, "t");
    ASSERT_NE(trial, nullptr);
    built.script.setAbortScript(true);
    ASSERT_TRUE(trial->run(1, 1));
    // While an abort is pending the trial's own row is written; no second row follows.
    EXPECT_EQ(data->rows, (QStringList{"t 1 1"}));
}

} // namespace

} // namespace trial_settings_test
