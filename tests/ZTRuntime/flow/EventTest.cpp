// Events built from script text: settings inherited along the parent chain, the conditions and
// handlers, timeouts on a pinned clock, the two statistics records and the event sequences with
// their messages.
#include "flow/Block.h"
#include "flow/Event.h"
#include "graphics/GraphicsBase.h"
#include "flow/Response.h"
#include "script/Script.h"
#include "values/ScriptValue.h"
#include "flow/Trial.h"
#include "model/ZTKeywords.h"

#include "support/BuiltScript.h"
#include "support/PinnedClock.h"

#include <gtest/gtest.h>


using namespace zentrel;

namespace {

// Each test here builds a short script with BuiltScript, looks its events up by name and questions
// them directly, without running a trial. Where a setting can come from a parent, the test joins
// trial and block with setParentEvent, and what the trial then answers depends on that link.
// Conditions and handlers work on the n property of the script's values element, so writing or
// reading n steers or shows their effect. Timeout tests hold the clock still and move it in whole
// milliseconds through this factor. The sequence tests need no links and read what /trials left in
// the block.
constexpr qint64 kNsPerMs = 1000000;

// A failed read is reported under the property's name but does not stop the test, and the caller
// then compares whatever the value holds.
ScriptValue property(Event *event, const char *name)
{
    ScriptValue value;
    EXPECT_TRUE(event->getPropertyByName(QString::fromLatin1(name), value)) << name;
    return value;
}

// EXPECT_NE lets the function run on, so the null check is what keeps a script without a values
// element from crashing the test. The result of the lookup itself is not checked, so a misspelled
// name shows up only as a wrong number.
qint64 valueOf(Script &script, const char *name)
{
    ScriptValue value;
    PropertyBag *values = script.findElement(QStringLiteral("values"));
    EXPECT_NE(values, nullptr);
    if (values)
        values->getPropertyByName(QString::fromLatin1(name), value);
    return value.toInteger();
}

// The block sets everything once, t1 overrides nearly all of it, and t2 sets only its valid
// response, so one script shows both overriding and inheriting. The two handlers do not commute,
// one adding and one multiplying, so the value of n tells which ran first. Skip and quit wait for
// different values, 3 and 7, so that one cannot be mistaken for the other.
const char kChain[] = R"(<values>
/n = 0
</values>
<text err>
/items = ("wrong")
</text>
<block b>
/trials = [1 = t1; 2 = t2]
/errormessage = (text.err, 300)
/responsemode = correct
/showmousecursor = false
/ontrialbegin = [values.n = values.n * 10]
/quit = [values.n == 7]
</block>
<trial t1>
/validresponse = (57)
/errormessage = false
/responsemode = free
/showmousecursor = true
/ontrialbegin = [values.n = values.n + 1]
/skip = [values.n == 3]
</trial>
<trial t2>
/validresponse = (57)
</trial>
)";

TEST(EventInheritance, SettingsComeFromTheFirstEventAlongTheChainThatSetsThem)
{
    BuiltScript s(kChain);
    ASSERT_TRUE(s.built) << s.errors().join(QLatin1Char('\n')).toStdString();
    Event *block = s.event("b");
    Event *t1 = s.event("t1");
    Event *t2 = s.event("t2");
    ASSERT_TRUE(block && t1 && t2) << s.errors().join(QLatin1Char('\n')).toStdString();
    // Both trials hang directly below the block, so every setting they lack has just one place to
    // come from.
    t1->setParentEvent(block);
    t2->setParentEvent(block);

    // The pair (text.err, 300) makes one message, not two.
    EXPECT_EQ(block->errorMessage().size(), 1);
    // An explicit "false" gives no messages and stops the inheritance.
    EXPECT_TRUE(t1->errorMessage().isEmpty());
    EXPECT_EQ(t2->errorMessage(), block->errorMessage());
    // Neither t2 nor the block sets a correct message, and a chain that ends without a setting
    // gives an empty list.
    EXPECT_TRUE(t2->correctMessage().isEmpty());

    // The whole record is inherited: t2 reads the block's settings, t1 keeps its own.
    ASSERT_NE(t2->responseSettings(), nullptr);
    // Comparing the pointers proves that t2 shares the block's record; a copy with equal contents
    // would fail here.
    EXPECT_EQ(t2->responseSettings(), block->responseSettings());
    // The number 2 stands for "correct" in the block's script and 3 for "free" in t1's.
    EXPECT_EQ(t2->responseSettings()->mode(), 2);
    EXPECT_EQ(t1->responseSettings()->mode(), 3);

    // The cursor setting has three states: 1 for true, 0 for false and -1 when no event along the
    // chain sets it. A caller that treats it as a bool would take -1 for true.
    EXPECT_EQ(t1->showMouseCursor(), 1);
    EXPECT_EQ(t2->showMouseCursor(), 0);
    // Without the link t2 loses the block's values at once, so inherited settings are looked up at
    // each call and not stored in the trial.
    t2->setParentEvent(nullptr);
    EXPECT_EQ(t2->showMouseCursor(), -1);
    EXPECT_NE(t2->responseSettings(), block->responseSettings());
}

TEST(EventInheritance, HandlersRunOwnFirstThenTheParentsOncePerId)
{
    BuiltScript s(kChain);
    ASSERT_TRUE(s.built);
    Event *block = s.event("b");
    Event *t1 = s.event("t1");
    t1->setParentEvent(block);
    t1->fireEvent(MEM_ONTRIALBEGIN);
    EXPECT_EQ(valueOf(s.script, "n"), 10);  // (0 + 1) * 10, not 0 * 10 + 1
    // No event in the chain has a handler for this id, so firing it must leave n at 10.
    t1->fireEvent(MEM_ONTRIALEND);
    EXPECT_EQ(valueOf(s.script, "n"), 10);
    // Firing on the block runs its own handler alone: 10 * 10 = 100. Had the call gone down to t1
    // as well, n would be 110 or 101.
    block->fireEvent(MEM_ONTRIALBEGIN);
    EXPECT_EQ(valueOf(s.script, "n"), 100);
}

// At n = 3 only t1 skips, because t2 has no /skip and its sibling's does not reach it. At n = 7
// both trials quit although neither has a /quit, since the condition stands on their common
// parent.
TEST(EventConditions, SkipIsOwnOnlyAndQuitFollowsTheParent)
{
    BuiltScript s(kChain);
    ASSERT_TRUE(s.built);
    Event *block = s.event("b");
    Event *t1 = s.event("t1");
    Event *t2 = s.event("t2");
    t1->setParentEvent(block);
    t2->setParentEvent(block);
    PropertyBag *values = s.script.findElement(QStringLiteral("values"));
    ASSERT_NE(values, nullptr);

    struct Row {
        qint64 n;
        bool t1Skips, t2Skips, t1Quits, t2Quits;
    };
    const Row rows[] = {
        {0, false, false, false, false},
        {3, true, false, false, false},
        {7, false, false, true, true},
    };
    // The script is built once and only n changes between rows, so each call has to evaluate its
    // condition afresh.
    for (const Row &r : rows) {
        values->setPropertyByName(QStringLiteral("n"), ScriptValue(r.n));
        EXPECT_EQ(t1->shouldSkip(), r.t1Skips) << r.n;
        EXPECT_EQ(t2->shouldSkip(), r.t2Skips) << r.n;
        EXPECT_EQ(t1->shouldQuit(), r.t1Quits) << r.n;
        EXPECT_EQ(t2->shouldQuit(), r.t2Quits) << r.n;
    }
    // The last row left n at 7, so the block's condition still holds; t2 stops quitting only
    // because it no longer has a parent to ask.
    t2->setParentEvent(nullptr);
    EXPECT_FALSE(t2->shouldQuit());
}

// With n = 0 the first /branch chooses nothing and the second supplies c. With n = 5 the first
// would choose b, which the test uses to tell a cached answer from a new evaluation.
TEST(EventConditions, TheFirstBranchThatChoosesATargetWinsAndIsCached)
{
    BuiltScript s(R"(<values>
/n = 0
</values>
<trial a>
/validresponse = (57)
/branch = [if (values.n == 5) trial.b]
/branch = [trial.c]
</trial>
<trial b>
/validresponse = (57)
</trial>
<trial c>
/validresponse = (57)
</trial>
)");
    ASSERT_TRUE(s.built) << s.errors().join(QLatin1Char('\n')).toStdString();
    Event *a = s.event("a");
    EXPECT_EQ(a->branchTarget(), s.event("c"));
    s.script.findElement(QStringLiteral("values"))->setPropertyByName(QStringLiteral("n"), ScriptValue(qint64(5)));
    EXPECT_EQ(a->branchTarget(), s.event("c"));  // cached until the next preparation
    // Setting the target to null empties the cache, so the next call goes through the branches
    // again and now finds b.
    a->setBranchTarget(nullptr);
    EXPECT_EQ(a->branchTarget(), s.event("b"));
    // The reserved trial is a branch to no target.
    ScriptExpression reserved{ScriptValue(Script::noTrial())};
    Event *target = nullptr;
    // The return value says whether the branch made a choice and the target says which. True with
    // a null target therefore differs from a branch whose condition failed, and callers must look
    // at both.
    EXPECT_TRUE(a->evaluateBranch(reserved, target));
    EXPECT_EQ(target, nullptr);
    // A trial without any /branch also answers null.
    EXPECT_EQ(s.event("c")->branchTarget(), nullptr);
}

TEST(EventTimeouts, TheSmallestRemainingTimeAlongTheChain)
{
    // The clock is declared before the script, so it is already pinned when the script is built
    // and is released only after the script is gone.
    PinnedClock clock;
    BuiltScript s(R"(<block b>
/timeout = 5000
</block>
<trial plain>
/validresponse = (57)
</trial>
<trial short>
/timeout = 1000
</trial>
<trial long>
/timeout = 9000
</trial>
)");
    ASSERT_TRUE(s.built) << s.errors().join(QLatin1Char('\n')).toStdString();
    Event *block = s.event("b");
    Event *plain = s.event("plain");
    Event *shortOne = s.event("short");
    Event *longOne = s.event("long");
    const qint64 now = s.script.elapsedMs();

    EXPECT_FALSE(plain->hasTimeout());
    // The value for "no timeout" is the smallest qint64. It would win any plain minimum, so it has
    // to be ruled out, for instance with hasTimeout(), before times are compared.
    EXPECT_EQ(plain->remainingTime(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(plain->remainingTime(), kNoTime);

    block->setStartTime(now);
    clock.advance(1200 * kNsPerMs);
    struct Row {
        Event *trial;
        qint64 expected;
    };
    for (Event *trial : {plain, shortOne, longOne}) {
        trial->setParentEvent(block);
        // The trials start 1000 ms after the block. With the clock at 1200 ms the block has run
        // for 1200 ms and each trial for 200 ms.
        trial->setStartTime(now + 1000);
    }
    // The block has 5000 - 1200 = 3800 ms left. The trial "short" has 1000 - 200 = 800, which is
    // less and wins; "long" has 9000 - 200 = 8800, so the block's 3800 limits it. A trial without
    // a timeout takes the block's time unchanged.
    const Row rows[] = {{plain, 3800}, {shortOne, 800}, {longOne, 3800}, {block, 3800}};
    for (const Row &r : rows) {
        EXPECT_TRUE(r.trial->hasTimeout()) << r.trial->name().toStdString();
        EXPECT_EQ(r.trial->remainingTime(), r.expected) << r.trial->name().toStdString();
    }
}

TEST(EventTimeouts, TimedOutComparesWithTheTimeoutCapturedAtPreparation)
{
    PinnedClock clock;
    BuiltScript s(R"(<block b>
/timeout = 5000
</block>
<block outer>
/timeout = 2000
</block>
<trial t>
/validresponse = (57)
</trial>
)");
    ASSERT_TRUE(s.built);
    Event *block = s.event("b");
    Event *outer = s.event("outer");
    Event *trial = s.event("t");
    block->setStartTime(s.script.elapsedMs());
    // The limit is frozen here, which is why the later write of 100 has no effect: at 4999 ms the
    // block would otherwise be long overdue.
    block->captureTimeout();
    EXPECT_EQ(block->timeoutMs(), 5000);
    // A later write does not move the captured limit.
    ASSERT_TRUE(block->setPropertyByName(QStringLiteral("timeout"), ScriptValue(qint64(100))));
    clock.advance(4999 * kNsPerMs);
    EXPECT_FALSE(block->isTimedOut());
    // The limit is inclusive: at exactly 5000 ms the block has timed out.
    clock.advance(kNsPerMs);
    EXPECT_TRUE(block->isTimedOut());

    // A trial has no timeout of its own: it asks its parent; the parent its own parent.
    trial->setParentEvent(block);
    // The trial was given neither a start time nor a captured limit, so the true answer can only
    // be the block's.
    EXPECT_TRUE(trial->isTimedOut());
    trial->setParentEvent(nullptr);
    EXPECT_FALSE(trial->isTimedOut());

    Event *fresh = s.event("t");
    // The outer block starts at the clock's present reading of 5000 ms, so its 2000 ms end at
    // 7000. The first block's expired limit plays no part once the trial hangs below outer.
    outer->setStartTime(s.script.elapsedMs());
    outer->captureTimeout();
    fresh->setParentEvent(outer);
    EXPECT_FALSE(fresh->isTimedOut());
    clock.advance(2000 * kNsPerMs);
    EXPECT_TRUE(fresh->isTimedOut());
}

// The arguments of recordStatistics are the latency, whether the response was correct and whether
// it fell inside the window. Two trials of 300 and 500 ms give a mean of 400, and one of the two
// inside the window gives 50 percent.
TEST(EventStatistics, PropertiesReadTheCurrentAndTotalRecords)
{
    BuiltScript s("<trial t>\n/validresponse = (57)\n</trial>\n");
    ASSERT_TRUE(s.built);
    Event *t = s.event("t");
    t->recordStatistics(300, true, true);
    t->recordStatistics(500, true, false);
    EXPECT_EQ(property(t, "meanlatency").toDouble(), 400.0);
    EXPECT_EQ(property(t, "trialcount").toInteger(), 2);
    EXPECT_EQ(property(t, "percentinwindow").toInteger(), 50);
    // The reset clears the current record only. Afterwards the current count is 1 while the total
    // is 3, with a total mean of (300 + 500 + 400) / 3 = 400.
    t->resetStatistics();
    t->recordStatistics(400, true, true);
    EXPECT_EQ(property(t, "trialcount").toInteger(), 1);
    EXPECT_EQ(property(t, "totaltrialcount").toInteger(), 3);
    EXPECT_EQ(property(t, "totalmeanlatency").toDouble(), 400.0);
    // The streaks run on over a reset: they read the total record.
    EXPECT_EQ(property(t, "correctstreak").toInteger(), 3);
    // Trials keep no counted stimuli.
    EXPECT_EQ(property(t, "selectedcount").toInteger(), 0);
    EXPECT_EQ(property(t, "unselectedcount").toInteger(), 0);
}

TEST(EventProperties, SwitchesAndTheOwnResponseWindow)
{
    BuiltScript s(R"(<trial t>
/validresponse = (57)
/screencapture = true
/recorddata = false
</trial>
)");
    ASSERT_TRUE(s.built) << s.errors().join(QLatin1Char('\n')).toStdString();
    Event *t = s.event("t");
    EXPECT_TRUE(property(t, "screencapture").toBool());
    ScriptValue photo;
    // The script does not mention photo capture, so this reads the default, and the read must
    // succeed even for a switch that was never set.
    ASSERT_TRUE(t->getProperty(PROP_PHOTOCAPTURE, photo, -1));
    EXPECT_FALSE(photo.toBool());
    EXPECT_FALSE(property(t, "recorddata").toBool());
    ASSERT_TRUE(t->setProperty(PROP_PHOTOCAPTURE, ScriptValue(true), -1));
    // The switch is kept as a number, so true is stored as 1.
    EXPECT_EQ(t->_photoCapture, 1);

    ASSERT_TRUE(t->setPropertyByName(QStringLiteral("windowcenter"), ScriptValue(qint64(500))));
    ASSERT_TRUE(t->setPropertyByName(QStringLiteral("windowwidth"), ScriptValue(qint64(200))));
    EXPECT_EQ(property(t, "windowcenter").toInteger(), 500);
    // The window is symmetric about its center: 500 - 200 / 2 = 400 and 500 + 200 / 2 = 600.
    EXPECT_EQ(t->ownResponse()->window().windowStart(), 400);
    EXPECT_EQ(t->ownResponse()->window().windowEnd(), 600);
    // Onset and offset are read, never written, through an event.
    EXPECT_FALSE(t->setProperty(PROP_WINDOWONSET, ScriptValue(qint64(1)), -1));
    EXPECT_FALSE(t->setProperty(PROP_WINDOWOFFSET, ScriptValue(qint64(1)), -1));
}

TEST(EventSequences, PlacementsMergesAndMessages)
{
    // A firstMode of -1 marks the rows in which no set lies at the first position, so the checks
    // on the set are left out for them.
    struct Row {
        const char *trials;
        QStringList errors;
        int length;
        int firstMode;
        int firstMembers;
    };
    // A second set at a taken position is merged when both are plain or the new one is a sequence.
    // A noreplace set is refused with a message, and the first set stays as it was, with mode 0
    // and one member. A missing bracket leaves the sequence empty, while position 0 still leaves
    // one unassigned position.
    const Row rows[] = {
        {"[1-3 = t1]", {}, 3, 0, 1},
        // Two plain sets at one position merge into one sequence set.
        {"[1 = t1; 1 = t2]", {}, 1, 15, 2},
        {"[1 = t1; 1 = sequence(t2)]", {}, 1, 15, 2},
        {"[1 = t1; 1 = noreplace(t2)]", {"Redefinition of event 1."}, 1, 0, 1},
        {"[0 = t1]", {"Event number must be greater than 0.", "trial 1 is unassigned."}, 1, -1, 0},
        {"[1 = t1", {"Missing ']'"}, 0, -1, 0},
        {"1 = t1]", {"Missing '['"}, 0, -1, 0},
    };
    for (const Row &r : rows) {
        const QByteArray text = QByteArray("<block b>\n/trials = ") + r.trials
            + "\n</block>\n<trial t1>\n/validresponse = (57)\n</trial>\n<trial t2>\n/validresponse = (57)\n</trial>\n";
        BuiltScript s(text.constData());
        // The whole list is compared, so the rows without errors also prove that nothing was
        // reported.
        EXPECT_EQ(s.errors(), r.errors) << r.trials;
        Event *block = s.event("b");
        ASSERT_NE(block, nullptr) << r.trials;
        EXPECT_EQ(block->sequence().size(), r.length) << r.trials;
        // The row for position 0 has a sequence of length 1 with nothing in it, so emptiness alone
        // would not be enough to skip it.
        if (r.firstMode < 0 || block->sequence().isEmpty())
            continue;
        const std::shared_ptr<ZTSet> first = block->sequence().first();
        ASSERT_TRUE(first) << r.trials;
        EXPECT_EQ(first->mode, r.firstMode) << r.trials;
        EXPECT_EQ(first->members.size(), r.firstMembers) << r.trials;
    }
}

TEST(EventSequences, EachPlacementRaisesTheSetsOrderLength)
{
    BuiltScript s("<block b>\n/trials = [1-3 = noreplace(t1, t2); 5 = t1]\n</block>\n<trial t1>\n/validresponse = (57)\n</trial>\n"
                  "<trial t2>\n/validresponse = (57)\n</trial>\n");
    // The empty position is reported, and the sequence keeps its shape.
    EXPECT_EQ(s.errors(), QStringList({"trial 4 is unassigned."}));
    EventSequence &sequence = s.event("b")->sequence();
    ASSERT_EQ(sequence.size(), 5);
    // Positions 1 to 3 share one set object, so a change through one position shows at the others.
    // Each placement adds one to its order length, giving 3, while the separate set at position 5
    // has 1.
    EXPECT_EQ(sequence.at(0), sequence.at(2));
    EXPECT_EQ(sequence.at(0)->orderLength, 3);
    EXPECT_EQ(sequence.at(3), nullptr);
    EXPECT_EQ(sequence.at(4)->orderLength, 1);
}

TEST(EventSequences, AReferencePastTheEndAndTheLengths)
{
    BuiltScript s("<block b>\n</block>\n");
    Event *block = s.event("b");
    ASSERT_NE(block, nullptr);
    EventSequence sequence;
    // The sequence is a local one, so the block's own, which is empty here, is not involved.
    ASSERT_TRUE(block->initSequence(sequence, 3));
    EXPECT_FALSE(block->addToSequence(sequence, std::make_shared<ZTSet>(), 5));
    ASSERT_FALSE(block->notifications().isEmpty());
    EXPECT_EQ(block->notifications().last()->text(),
              QStringLiteral("Invalid reference to event 5: Element has only 3 events."));
    // Below 1 the sequence is left alone; otherwise it is emptied and refilled.
    sequence[0] = std::make_shared<ZTSet>();
    EXPECT_FALSE(block->initSequence(sequence, 0));
    EXPECT_EQ(sequence.size(), 3);
    ASSERT_TRUE(block->initSequence(sequence, 2));
    // The set put at index 0 before is gone, so refilling keeps nothing, not even at positions
    // that exist in both lengths.
    EXPECT_EQ(sequence, EventSequence({nullptr, nullptr}));

    EXPECT_EQ(block->sequenceLength(QString(), MEM_TRIALS), 0);
    // The length is the highest position named anywhere in the text, here 9 from the first entry,
    // and not the last one or the number of positions listed.
    EXPECT_EQ(block->sequenceLength(QStringLiteral("[2, 9 = a; 4-6 = b]"), MEM_TRIALS), 9);
    // The highest time becomes its frame count plus one; without a display no period is known.
    const GraphicsBase *graphics = GraphicsBase::existingInstance();
    // The added one makes time 0 the first frame, so a sequence with times has at least one
    // position.
    EXPECT_EQ(block->sequenceLength(QStringLiteral("[0 = a; 500 = b]"), MEM_STIMULUSTIMES),
              graphics ? graphics->msToFrames(500) + 1 : 1);
}

} // namespace
