// Blocks and expts run from hand-written scripts: the trial order of branches, sequence sets
// and skips, /stop and /quit, the branch rules and their messages, and the expt's groups.
#include "flow/Block.h"
#include "flow/Expt.h"
#include "input/Input.h"
#include "input/InputManager.h"
#include "script/Script.h"
#include "values/Selector.h"
#include "stimuli/Stimulus.h"
#include "flow/Trial.h"

#include "support/BuiltScript.h"
#include "support/RecordingData.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace zentrel;

namespace {

// A file that won't open is only a non-fatal failure naming the fixture; the function goes on and
// returns what the unopened file reads as. Tests that need a usable script therefore check
// `built.built` themselves.
QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(ZT_FIXTURES_DIR "/trials/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// A built fixture with the recording data element and a collector in place.
struct RunScript {
    explicit RunScript(const char *name) : text(fixture(name)), built(text.constData())
    {
        data = RecordingData::install(built.script);
    }
    // A name that belongs to an event of another type gives null through the cast, so callers
    // assert the pointer before using it.
    Block *block(const char *name) { return dynamic_cast<Block *>(built.event(name)); }
    Expt *expt(const char *name)
    {
        return dynamic_cast<Expt *>(built.script.exptMap().value(QString::fromLatin1(name), nullptr));
    }
    // A failed read marks the test as failed, names the property, and still returns the integer of
    // whatever `value` holds, so the test goes on.
    qint64 property(Event *event, const char *name)
    {
        ScriptValue value;
        EXPECT_TRUE(event->getPropertyByName(QString::fromLatin1(name), value)) << name;
        return value.toInteger();
    }

    // Declaration order matters: `built` is initialised from `text.constData()`, so `text` has to
    // come first. It also outlives `built`, because members are destroyed in reverse order.
    QByteArray text;
    BuiltScript built;
    RecordingData *data = nullptr;
    // Both input objects are constructed after the script is built but before the constructor body
    // installs the data element, and they are destroyed before the script.
    InputManager manager;
    Input input;
};

TEST(BlockRun, ABranchTargetRunsAtTheSamePositionAndThePositionThenAdvances)
{
    RunScript run("block_branch.ztx");
    ASSERT_TRUE(run.built.built);
    Block *block = run.block("b");
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(block->run(1, 0));
    // A row reads trial name, block number, trial number. The first argument of `run` is the block
    // number, so `run(1, 0)` gives a 1 in the middle column.
    EXPECT_EQ(run.data->rows, (QStringList{"t1 1 1", "t2 1 2", "t3 1 3"}));
    EXPECT_EQ(run.property(block, "currenttrialnumber"), 3);
    EXPECT_EQ(run.built.script.trialCounter(), 3);
}

TEST(BlockRun, SetsSkipsStopAndQuit)
{
    // `trialNumber` is the position the block has reached, which can exceed the number of rows:
    // `withskip` writes two rows but ends at 3, and `quiet` writes none and also ends at 3.
    struct Case {
        const char *block;
        QStringList rows;
        int trialNumber;
    };
    const Case cases[] = {
        {"sequenceset", {"t1 1 1", "t2 1 2", "t3 1 3"}, 3},
        // The skipped trial is counted but neither run nor recorded.
        {"withskip", {"t1 1 1", "t2 1 3"}, 3},
        {"stopping", {"t1 1 1", "t1 1 2"}, 2},
        // /quit ends the script after the quitting trial has written its row.
        {"quitting", {"quitter 1 1"}, 2},
        {"quiet", {}, 3},
    };
    for (const Case &c : cases) {
        // Each case builds its own script, since rows pile up in the data element and the script
        // abort left by `quitting` would end the runs that follow.
        RunScript run("block_sets.ztx");
        ASSERT_TRUE(run.built.built);
        Block *block = run.block(c.block);
        ASSERT_NE(block, nullptr) << c.block;
        // Stopping or quitting early still counts as a successful run, so every case expects true.
        EXPECT_TRUE(block->run(1, 0)) << c.block;
        EXPECT_EQ(run.data->rows, c.rows) << c.block;
        EXPECT_EQ(run.property(block, "currenttrialnumber"), c.trialNumber) << c.block;
    }
}

TEST(BlockRun, AFourPositionDrawFromTwoTrialsRunsFourTrialsTwiceEach)
{
    RunScript run("block_sets.ztx");
    ASSERT_TRUE(run.built.built);
    Block *block = run.block("drawn");
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(block->run(2, 0));
    // The draw order is random, so only totals are checked: four rows, of which each trial has
    // two. The fatal check on the size comes first.
    ASSERT_EQ(run.data->rows.size(), 4);
    // The filter matches substrings; the trailing space closes the block number, so "t1 2 " cannot
    // match a block 20.
    EXPECT_EQ(run.data->rows.filter(QStringLiteral("t1 2 ")).size(), 2);
    EXPECT_EQ(run.data->rows.filter(QStringLiteral("t2 2 ")).size(), 2);
}

TEST(BlockRun, AnAbortBeforeTheNextTrialEndsTheBlockWithSuccess)
{
    RunScript run("block_sets.ztx");
    ASSERT_TRUE(run.built.built);
    Block *block = run.block("withskip");
    ASSERT_NE(block, nullptr);
    run.built.script.setAbortBlock(true);
    // The block clears its own abort request when it starts; a script abort stays.
    run.built.script.setAbortScript(true);
    EXPECT_TRUE(block->run(1, 0));
    EXPECT_TRUE(run.data->rows.isEmpty());
}

TEST(BlockRun, ATrialBringsItsCountersAndCountedStimuliOnce)
{
    // `word` is shared by both trials and `other` belongs to `t` alone, which gives the merge a
    // duplicate across trials as well as one within a repeated trial.
    BuiltScript built(R"(
<text word>
/items = ("a", "b")
</text>
<text other>
/items = ("c")
</text>
<trial t>
/stimulusframes = [1 = word, other]
/timeout = 0
</trial>
<trial u>
/stimulusframes = [1 = word]
/timeout = 0
</trial>
)");
    ASSERT_TRUE(built.built) << built.errors().join(QLatin1Char('|')).toStdString();
    auto *t = dynamic_cast<Trial *>(built.event("t"));
    auto *u = dynamic_cast<Trial *>(built.event("u"));
    ASSERT_TRUE(t && u);
    QList<Selector *> counters;
    QList<Stimulus *> stimuli;
    // The lists are carried from call to call. Visiting t, u, t without a duplicate check would
    // give word, other, word, word, other; the expected result is just word, other, in order of
    // first appearance.
    for (const Trial *trial : {t, u, t})
        Block::mergeTrialMembers(*trial, counters, stimuli);
    QStringList names;
    QList<Selector *> itemCounters;
    // `qAsConst` keeps the range loop from detaching the list, which Qt containers do when
    // iterated as non-const.
    for (const Stimulus *stimulus : qAsConst(stimuli)) {
        names << stimulus->name();
        itemCounters << stimulus->itemCounter();
    }
    EXPECT_EQ(names, (QStringList{"word", "other"}));
    // This compares pointers and order: the merged counters are exactly the item counters of the
    // merged stimuli, with nothing added from elsewhere.
    EXPECT_EQ(counters, itemCounters);
}

// A block's run is an audit entry of its own, before those of its trials.
TEST(BlockRun, ABlockRunIsAnAuditEntryBeforeItsTrials)
{
    RunScript run("block_branch.ztx");
    ASSERT_TRUE(run.built.built);
    // Auditing has to be on before the run starts, because the block's own entry is the first one
    // expected.
    run.data->setRecordsAudit(true);
    Block *block = run.block("b");
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(block->run(1, 0));
    // The events' entries; the response collector writes its own between them.
    QStringList entries;
    for (const QString &line : run.data->auditLines()) {
        // The first word of an audit line is the element's full name, such as "trial.t1"; the rest
        // of the line is ignored.
        const QString name = line.section(QLatin1Char(' '), 0, 0);
        if (name.startsWith(QLatin1String("block.")) || name.startsWith(QLatin1String("trial.")))
            entries << name;
    }
    EXPECT_EQ(entries, (QStringList{"block.b", "trial.t1", "trial.t2", "trial.t3"}));
}

// The defaults element's /blockfeedback reaches every block; a block's own adds its pieces.
TEST(BlockFeedback, TheDefaultsPiecesReachEveryBlock)
{
    BuiltScript built(R"(
<defaults>
/blockfeedback = (correct, medianlatency)
</defaults>
<trial t>
/timeout = 0
</trial>
<block plain>
/trials = [1 = t]
</block>
<block own>
/trials = [1 = t]
/blockfeedback = (window)
</block>
)");
    ASSERT_TRUE(built.built) << built.errors().join(QLatin1Char('\n')).toStdString();
    // All four labels are tested in each case, so a piece that should be missing is caught too.
    // "Average Response Time" is in neither `shown` list and must be absent from both texts.
    const QStringList pieces{"Percent of Correct Responses", "Percent of Responses in Window", "Average Response Time",
                             "Median Response Time"};
    // `plain` shows the two default pieces; `own` shows those two plus its window piece, three in
    // all, so a block's setting extends the defaults instead of replacing them.
    const struct {
        const char *block;
        QStringList shown;
    } cases[] = {
        {"plain", {"Percent of Correct Responses", "Median Response Time"}},
        {"own", {"Percent of Correct Responses", "Percent of Responses in Window", "Median Response Time"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.block);
        auto *block = dynamic_cast<Block *>(built.event(c.block));
        ASSERT_NE(block, nullptr);
        // Empty statistics are enough here, since only the labels are compared and no trial has to
        // run.
        const QString text = block->blockFeedbackText(Statistics());
        for (const QString &piece : pieces)
            EXPECT_EQ(text.contains(piece), c.shown.contains(piece)) << piece.toStdString();
    }
}

// An event whose members cannot take the element named "bad": the reader throws.
template <typename Base>
class ThrowingMembers : public Base
{
public:
    explicit ThrowingMembers(const QString &name) : Base(name) {}
    // The exception leaves before `Base::addMember` is reached, so "bad" is never added. A null
    // element skips the name test and goes to the base unchanged.
    bool addMember(Element *element) override
    {
        if (element && element->name() == QLatin1String("bad"))
            throw std::runtime_error("no room");
        return Base::addMember(element);
    }
};

// The unnamed int is ignored; it is there so that the function's address fits the `make` pointer
// in the case table below.
template <typename Base>
Element *makeThrowing(int, const QString &name)
{
    return new ThrowingMembers<Base>(name);
}

// A setting whose reader throws is reported as unparsable; the event's later settings apply.
TEST(EventSettings, ASettingThatThrowsIsReportedAsUnparsable)
{
    // Each script lists "bad" after "good" and puts `/timeout = 5000` after the throwing setting,
    // so reading 5000 back proves that parsing went on past the exception.
    const struct {
        int type;
        Element *(*make)(int, const QString &);
        const char *script;
        // A label for the failure trace, not the event's name, which is "e" in all three scripts.
        const char *event;
    } cases[] = {
        {IT_TRIAL, &makeThrowing<Trial>,
         "<text good>\n/items = (\"g\")\n</text>\n<text bad>\n/items = (\"b\")\n</text>\n"
         "<trial e>\n/stimulusframes = [1 = good, bad]\n/timeout = 5000\n</trial>\n",
         "trial"},
        {IT_BLOCK, &makeThrowing<Block>,
         "<trial good>\n/timeout = 0\n</trial>\n<trial bad>\n/timeout = 0\n</trial>\n"
         "<block e>\n/trials = [1 = good; 2 = bad]\n/timeout = 5000\n</block>\n",
         "block"},
        {IT_EXPT, &makeThrowing<Expt>,
         "<trial t>\n/timeout = 0\n</trial>\n<block good>\n/trials = [1 = t]\n</block>\n"
         "<block bad>\n/trials = [1 = t]\n</block>\n<expt e>\n/blocks = [1 = good; 2 = bad]\n/timeout = 5000\n</expt>\n",
         "expt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.event);
        // Declared before `built` so that the replaced factory row is in force while the script is
        // parsed. It is destroyed after `built`, at the end of each case.
        Script::FactoryRowOverride throwing(c.type, c.make);
        BuiltScript built(c.script);
        // `count` compares whole strings, so the message must appear exactly once; `built.built`
        // is not asserted because an error is expected.
        EXPECT_EQ(built.errors().count(QStringLiteral("Unable to parse command.")), 1)
            << built.errors().join(QLatin1Char('|')).toStdString();
        const QString name = QStringLiteral("e");
        // Trials, blocks and expts are kept in separate indexes, so the lookup has to follow the
        // case's type.
        Element *element = c.type == IT_TRIAL ? built.script.trialIndex().value(name, nullptr)
            : c.type == IT_BLOCK              ? built.script.blockIndex().value(name, nullptr)
                                              : built.script.exptMap().value(name, nullptr);
        auto *event = dynamic_cast<Event *>(element);
        ASSERT_NE(event, nullptr);
        ScriptValue timeout;
        ASSERT_TRUE(event->getPropertyByName(QStringLiteral("timeout"), timeout));
        EXPECT_EQ(timeout.toInteger(), 5000);
    }
}

TEST(BlockTargets, ACorrectTargetThatHoldsNotLeavesTheBlockAfterOneRun)
{
    RunScript run("block_target.ztx");
    ASSERT_TRUE(run.built.built) << run.built.errors().join(QLatin1Char('\n')).toStdString();
    // 0 percent correct is not below 0: no repetition.
    Expt *single = run.expt("single");
    ASSERT_NE(single, nullptr);
    ASSERT_TRUE(single->run(1, 0));
    // A repetition would have added a second row.
    EXPECT_EQ(run.data->rows, (QStringList{"t1 1 1"}));
}

TEST(BlockTargets, TheTargetTextNeedsItsBracketsAndANumber)
{
    struct Case {
        const char *value;
        const char *error;
    };
    // A missing bracket has a message of its own. With both brackets present, a second part that
    // is not a number, or no second part at all, is answered by quoting the whole value, brackets
    // included.
    const Case cases[] = {
        {"block.b.percentcorrect, 80)", "Missing '('"},
        {"(block.b.percentcorrect, 80", "Missing ')'"},
        {"(block.b.percentcorrect, many)", "'(block.b.percentcorrect, many)' is not a valid setting."},
        {"(block.b.percentcorrect)", "'(block.b.percentcorrect)' is not a valid setting."},
    };
    for (const Case &c : cases) {
        const QByteArray text = QByteArray("<trial t1>\n/timeout = 0\n</trial>\n<block b>\n/trials = [1 = t1]\n"
                                           "/correcttarget = ")
            + c.value + "\n</block>\n";
        BuiltScript built(text.constData());
        // `contains` on a string list needs an entire message to be equal, not just a part of one.
        EXPECT_TRUE(built.errors().contains(QString::fromLatin1(c.error)))
            << c.value << ": " << built.errors().join(QLatin1Char('|')).toStdString();
    }
}

TEST(SequenceValidation, TheFirstEmptyPositionIsReportedForBlocksAndExpts)
{
    RunScript run("unassigned.ztx");
    const QStringList errors = run.built.errors();
    // List equality also fixes the count and the order: one report for the trial sequence, then
    // one for the block sequence.
    EXPECT_EQ(errors.filter(QStringLiteral("is unassigned.")),
              (QStringList{"trial 2 is unassigned.", "block 2 is unassigned."}));
}

TEST(Branching, ABranchToAStimulusNamesTheElementAndTheExpression)
{
    RunScript run("wrong_branch.ztx");
    ASSERT_TRUE(run.built.built);
    Expt *expt = run.expt("e");
    ASSERT_NE(expt, nullptr);
    // Drops whatever was recorded during the build, so the list compared below holds messages of
    // the run alone.
    run.built.recorder.clear();
    // The run returns true even though it ends on an execution error; the failure shows only in
    // the notifications.
    ASSERT_TRUE(expt->run(1, 0));
    // A run-time error ends the run: the trial's branch reports and gives no target, the block
    // ends at once and its own branch reports too; the expt returns without its end steps.
    EXPECT_EQ(run.data->rows, (QStringList{"t1 1 1"}));
    const QString expected =
        QStringLiteral("The element 'word' returned by branch expression 'text.word' is the wrong type.");
    EXPECT_EQ(run.built.texts(NotificationType::ExecutionError), (QStringList{expected, expected}));
    // A target of the wrong type is not kept, so the block has no branch target afterwards.
    EXPECT_EQ(run.block("b")->cachedBranchTarget(), nullptr);
}

TEST(ExptGroups, TheGroupFormulaAndTheSelection)
{
    struct Case {
        const char *subjectId;
        int group;
        bool selected;
    };
    // The values fit dropping the sign, taking the remainder by 4 and counting 0 as group 4: 7
    // gives 3, -1 gives 1, while 0 and -4 both give 4. The expt is selected for groups 1 and 3.
    const Case cases[] = {
        {"1", 1, true}, {"3", 3, true}, {"5", 1, true}, {"7", 3, true}, {"2", 2, false},
        {"0", 4, false}, {"-1", 1, true}, {"-4", 4, false},
    };
    RunScript run("expt_groups.ztx");
    ASSERT_TRUE(run.built.built);
    Expt *expt = run.expt("bysubject");
    ASSERT_NE(expt, nullptr);
    for (const Case &c : cases) {
        // Only the second argument, the subject id, varies. The same expt is reassigned each time,
        // so every call must fully replace the previous group and selection.
        expt->assignGroup(QStringLiteral("1"), QString::fromLatin1(c.subjectId), QStringLiteral("1"), 1);
        EXPECT_EQ(expt->currentGroupNumber(), c.group) << c.subjectId;
        EXPECT_EQ(expt->isSelectedForGroup(), c.selected) << c.subjectId;
        EXPECT_EQ(run.property(expt, "currentgroupnumber"), c.group);
    }
    EXPECT_EQ(run.property(expt, "groupcount"), 4);
}

TEST(ExptGroups, ALetterGroupIdIsReportedAndSelectsNothing)
{
    RunScript run("expt_groups.ztx");
    ASSERT_TRUE(run.built.built);
    Expt *expt = run.expt("bygroup");
    ASSERT_NE(expt, nullptr);
    run.built.recorder.clear();
    // The subject id is a valid number, so a result of 0 shows that this expt goes by the group id
    // and does not fall back on another one.
    expt->assignGroup(QStringLiteral("abc"), QStringLiteral("1"), QStringLiteral("1"), 1);
    // Groups count from 1, so 0 means that none was assigned.
    EXPECT_EQ(expt->currentGroupNumber(), 0);
    EXPECT_FALSE(expt->isSelectedForGroup());
    bool reported = false;
    // Scans all notifications and accepts others beside the expected one.
    for (const NotificationRef &n : run.built.recorder.all()) {
        reported = reported
            || n->text() == QLatin1String("Invalid Group Id 'abc'. The group assignment method requires a numeric ID.");
    }
    EXPECT_TRUE(reported);
}

TEST(ExptGroups, ExptsDrawingByRandomNumberAgreeOnTheGroup)
{
    RunScript run("expt_groups.ztx");
    ASSERT_TRUE(run.built.built);
    Expt *first = run.expt("random1");
    Expt *second = run.expt("random2");
    ASSERT_TRUE(first && second);
    // 1 to 3 cover each group once; 32768 checks the wrap at a large value: 32767 % 3 is 1, so the
    // group is 2.
    for (int random : {1, 2, 3, 32768}) {
        // The ids are left empty because these expts take their group from the last argument
        // alone.
        first->assignGroup(QString(), QString(), QString(), random);
        second->assignGroup(QString(), QString(), QString(), random);
        EXPECT_EQ(first->currentGroupNumber(), second->currentGroupNumber()) << random;
        EXPECT_EQ(first->currentGroupNumber(), (random - 1) % 3 + 1) << random;
        // Of the two, exactly one is selected for groups 1 and 2, none for group 3.
        EXPECT_EQ(first->isSelectedForGroup(), first->currentGroupNumber() == 2);
        EXPECT_EQ(second->isSelectedForGroup(), second->currentGroupNumber() == 1);
    }
}

TEST(ExptRun, StopIsCheckedBeforeEachBlockAndBlocksAreNumbered)
{
    RunScript run("expt_groups.ztx");
    ASSERT_TRUE(run.built.built);
    Expt *stopped = run.expt("stopped");
    ASSERT_NE(stopped, nullptr);
    // An expt stopped before its first block still returns true; it just leaves no rows.
    ASSERT_TRUE(stopped->run(1, 0));
    EXPECT_TRUE(run.data->rows.isEmpty());
    Expt *chain = run.expt("chain");
    ASSERT_NE(chain, nullptr);
    ASSERT_TRUE(chain->run(1, 0));
    // Trial numbers start again at 1 in each block while the block number goes up.
    EXPECT_EQ(run.data->rows, (QStringList{"t1 1 1", "t1 2 1"}));
    EXPECT_EQ(run.property(chain, "currentblocknumber"), 2);
    EXPECT_EQ(run.property(chain, "blockcount"), 2);
    // A first block number of 2 leaves block 1 out.
    run.data->rows.clear();
    // For an expt the first argument is the number of the block to start with. The rows were
    // cleared beforehand because the data element keeps adding to them.
    ASSERT_TRUE(chain->run(2, 0));
    EXPECT_EQ(run.data->rows, (QStringList{"t1 2 1"}));
}

TEST(ExptRun, AScriptAbortAfterABlockEndsTheExptAtOnce)
{
    RunScript run("block_sets.ztx");
    ASSERT_TRUE(run.built.built);
    // The quitting block's first trial sets the script abort: the expt stops after it.
    const QByteArray text = run.text + "\n<expt e>\n/blocks = [1 = quitting; 2 = sequenceset]\n</expt>\n";
    // This is a second script, made from the fixture's text plus an expt. It needs its own data
    // element, as the one in `run` belongs to the first script.
    BuiltScript built(text.constData());
    ASSERT_TRUE(built.built);
    RecordingData *data = RecordingData::install(built.script);
    auto *expt = dynamic_cast<Expt *>(built.script.exptMap().value(QStringLiteral("e"), nullptr));
    ASSERT_NE(expt, nullptr);
    EXPECT_TRUE(expt->run(1, 0));
    // `sequenceset` would have added three rows, so the single row shows that the second block
    // never started.
    EXPECT_EQ(data->rows, (QStringList{"quitter 1 1"}));
    // The abort request outlives the run; neither the block nor the expt clears it.
    EXPECT_TRUE(built.script.abortScript());
}

} // namespace
