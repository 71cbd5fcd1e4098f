// Item sets and frames: the drawing orders of the random modes, the sequence mode's one empty
// answer, stepping back, and the frame steps on real stimuli.
#include "support/ItemStimulus.h"

#include "flow/Counter.h"
#include "stimuli/Frame.h"
#include "values/RandomGenerator.h"
#include "script/Script.h"
#include "model/ZTKeywords.h"
#include "stimuli/ZTSet.h"

#include <gtest/gtest.h>

#include <QList>
#include <QMap>

#include <chrono>
#include <future>

using namespace zentrel;

namespace {

// Tests share one pattern: members() makes the stimuli, fill() puts them in a ZTSet or a Frame,
// and choose() or direct calls to next() and previous() draw from it. Results are compared as
// indexes into the member list, so expectations do not depend on the generated names.
class ItemSetTest : public ::testing::Test
{
protected:
    void SetUp() override { script.setBuilding(true); }

    QList<Element *> members(int n)
    {
        QList<Element *> all;
        // The counter in the name rises with every stimulus of the test, so a second call repeats
        // no name: members(3) gives m1_0, m2_1, m3_2 and a following members(2) gives m4_0, m5_1.
        for (int i = 0; i < n; ++i)
            all << new ItemStimulus(QStringLiteral("m%1_%2").arg(++_made).arg(i));
        return all;
    }

    static void fill(ZTSet &set, const QList<Element *> &all, int mode, int orderLength)
    {
        for (Element *e : all)
            set.add(e);
        // Mode and order length are assigned after the adds, so these values stand whatever add()
        // does to them. An order length of 0 is the state of a set that no position has claimed
        // yet.
        set.mode = mode;
        set.orderLength = orderLength;
    }

    // The indexes of the chosen members, -1 for none.
    static QList<int> choose(ZTSet &set, const QList<Element *> &all, int n)
    {
        QList<int> chosen;
        for (int i = 0; i < n; ++i) {
            Element *e = nullptr;
            EXPECT_TRUE(set.next(e));
            EXPECT_EQ(e, set.current());
            // A null answer is in no list, so indexOf turns it into -1; next() must still answer
            // true for it.
            chosen << all.indexOf(e);
        }
        return chosen;
    }

    static bool isPermutation(const QList<int> &values, int from, int count)
    {
        // Works on a sorted copy of the slice, which must lie wholly within the values: 2, 0, 1
        // sorts to 0, 1, 2 and passes, while 2, 0, 2 sorts to 0, 2, 2 and fails at index 1.
        QList<int> part = values.mid(from, count);
        std::sort(part.begin(), part.end());
        for (int i = 0; i < count; ++i) {
            if (part.at(i) != i)
                return false;
        }
        return true;
    }

    Script script;
    int _made = 0;
};

} // namespace

TEST_F(ItemSetTest, RandomModesStepThroughBalancedOrders)
{
    for (int seed = 1; seed <= 20; ++seed) {
        // The seed base is static, so it outlives this test unless it is cleared after the loop.
        // The seed is printed with a failure so that the same draw can be repeated.
        RandomGenerator::setSeedBaseForTesting(seed);
        // Three members at three positions: one permutation, then a new one.
        const QList<Element *> three = members(3);
        ZTSet set;
        fill(set, three, Counter::NoReplace, 3);
        // Six draws span two orders of three. Each half is checked alone, because the last member
        // of one order may also open the next.
        const QList<int> chosen = choose(set, three, 6);
        EXPECT_TRUE(isPermutation(chosen, 0, 3)) << seed;
        EXPECT_TRUE(isPermutation(chosen, 3, 3)) << seed;

        // Two members at five positions: one order of five from 1, 2, 1, 2, 1, 2.
        const QList<Element *> two = members(2);
        ZTSet pair;
        fill(pair, two, Counter::NoReplace, 5);
        const QList<int> five = choose(pair, two, 5);
        // One of the six pool entries is left over, so one member comes three times and the other
        // twice, and chance decides which. A count of 2 or 3 alone would not notice a missing
        // member, hence the check for -1.
        const int firsts = int(five.count(0));
        EXPECT_TRUE(firsts == 2 || firsts == 3) << seed;
        EXPECT_FALSE(five.contains(-1)) << seed;

        // No repeats in a row within an order, as long as the members allow it.
        const QList<Element *> norepeat = members(3);
        ZTSet spread;
        fill(spread, norepeat, Counter::NoReplaceNoRepeat, 9);
        // Nine draws stay inside a single order of nine, so each neighbouring pair falls under the
        // rule. A tenth draw would begin a new order.
        const QList<int> nine = choose(spread, norepeat, 9);
        for (int i = 1; i < nine.size(); ++i)
            EXPECT_NE(nine.at(i), nine.at(i - 1)) << seed << " at " << i;
    }
    RandomGenerator::clearSeedBaseForTesting();

    // A set placed nowhere draws over its member count; a set of one member repeats.
    const QList<Element *> one = members(1);
    ZTSet single;
    fill(single, one, Counter::NoReplaceNoRepeat, 0);
    EXPECT_EQ(choose(single, one, 3), (QList<int>{0, 0, 0}));
    // The draws replaced the order length of 0 with the member count, here 1.
    EXPECT_EQ(single.orderLength, 1);
}

TEST_F(ItemSetTest, ConstantSequenceAndOtherModes)
{
    const QList<Element *> three = members(3);
    ZTSet sequence;
    fill(sequence, three, Counter::Sequence, 0);
    // The empty answer takes a turn of its own, so a round over three members is four calls long
    // and the fifth call is back at the first member.
    EXPECT_EQ(choose(sequence, three, 8), (QList<int>{0, 1, 2, -1, 0, 1, 2, -1}));

    ZTSet constant;
    fill(constant, three, Counter::Constant, 0);
    EXPECT_EQ(choose(constant, three, 2), (QList<int>{0, 0}));

    ZTSet empty;
    // Starts as a real member, so a null afterwards shows that next() wrote the answer.
    Element *e = three.at(0);
    EXPECT_TRUE(empty.next(e));
    EXPECT_EQ(e, nullptr);

    // Modes the parser never gives a set keep current as it is.
    ZTSet other;
    fill(other, three, Counter::Expression, 0);
    EXPECT_EQ(choose(other, three, 1), (QList<int>{-1}));

    // Mode 17 without a selector chooses nothing and says so.
    ZTSet selector;
    fill(selector, three, Counter::SelectorMode, 0);
    EXPECT_FALSE(selector.next(e));
    EXPECT_EQ(selector.current(), nullptr);

    script.advanceTrialCounter();
    script.advanceTrialCounter();
    // The draw itself stamps the set with the script's trial count, which is 2 after the two
    // advances.
    sequence.next(e);
    EXPECT_EQ(sequence.lastTrialCount(), 2);
}

TEST_F(ItemSetTest, EmptyRandomSetGivesNoMemberAndEnds)
{
    auto run = std::async(std::launch::async, [] {
        ZTSet set;
        set.mode = Counter::NoReplace;
        // Four positions with no members leave nothing to build an order from. The draw must still
        // come to an end and answer true with a null member.
        set.orderLength = 4;
        Element *e = nullptr;
        const bool answered = set.next(e);
        return answered && e == nullptr && set.current() == nullptr;
    });
    ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(run.get());
}

TEST_F(ItemSetTest, PreviousStepsBack)
{
    const QList<Element *> three = members(3);
    ZTSet random;
    fill(random, three, Counter::Replace, 3);
    Element *e = nullptr;
    EXPECT_FALSE(random.previous());
    random.next(e);
    Element *chosen = e;
    // In a random mode previous() takes back one position and leaves current() as it is. After a
    // single draw there is one position to take back, so the second call fails.
    EXPECT_TRUE(random.previous());
    EXPECT_EQ(random.current(), chosen);
    EXPECT_FALSE(random.previous());
    // The following next chooses the same member again.
    random.next(e);
    EXPECT_EQ(e, chosen);

    ZTSet sequence;
    fill(sequence, three, Counter::Sequence, 0);
    EXPECT_TRUE(sequence.previous());  // wraps to the last member
    EXPECT_EQ(sequence.current(), three.at(2));
    sequence.next(e);
    sequence.next(e);
    // Puts the sequence back at its start, so the next two draws give indexes 0 and 1. Without it
    // they would carry on the round and end on a later member.
    sequence.resetSelection();
    sequence.next(e);
    sequence.next(e);
    EXPECT_EQ(e, three.at(1));
    EXPECT_TRUE(sequence.previous());
    EXPECT_EQ(sequence.current(), three.at(0));

    ZTSet empty;
    empty.mode = Counter::Sequence;
    EXPECT_TRUE(empty.previous());
    EXPECT_EQ(empty.current(), nullptr);

    ZTSet other;
    other.mode = Counter::Expression;
    EXPECT_FALSE(other.previous());
}

TEST_F(ItemSetTest, SequenceFrameStagesFromItsCurrentMember)
{
    const QList<Element *> three = members(3);
    Frame frame;
    fill(frame, three, Counter::Sequence, 0);
    Element *e = nullptr;
    frame.next(e);
    frame.next(e);  // the second member
    // The members are prepared by hand because the frame's own prepare is not called here.
    for (Element *m : three)
        static_cast<Stimulus *>(m)->prepare();
    EXPECT_TRUE(frame.stage());
    QList<int> stages;
    for (Element *m : three)
        stages << static_cast<ItemStimulus *>(m)->stages;
    // Staging begins at the current index 1 and runs to the end, so the first member is left out.
    EXPECT_EQ(stages, (QList<int>{0, 1, 1}));

    // A failed stage stops the frame.
    Frame failing;
    fill(failing, three, Counter::Constant, 0);
    static_cast<ItemStimulus *>(three.at(0))->stageAnswer = false;
    failing.next(e);
    EXPECT_FALSE(failing.stage());
}

TEST_F(ItemSetTest, FrameErasesSparePlayingStimuli)
{
    const QList<Element *> two = members(2);
    auto *sound = static_cast<ItemStimulus *>(two.at(0));
    sound->playing = true;
    for (const int mode : {int(Counter::Constant), int(Counter::Sequence)}) {
        Frame frame;
        fill(frame, two, mode, 0);
        // Both modes use the same two stimuli, so the counts go back to zero before each frame.
        sound->erases = 0;
        static_cast<ItemStimulus *>(two.at(1))->erases = 0;
        // With false the playing sound is spared and the other member is erased; with true the
        // sound is erased as well.
        EXPECT_TRUE(frame.erase(false));
        EXPECT_EQ(sound->erases, 0) << mode;
        EXPECT_EQ(static_cast<ItemStimulus *>(two.at(1))->erases, 1) << mode;
        EXPECT_TRUE(frame.erase(true));
        EXPECT_EQ(sound->erases, 1) << mode;
    }
    // The random modes erase their current member only.
    Frame random;
    fill(random, two, Counter::Replace, 1);
    Element *e = nullptr;
    random.next(e);
    sound->erases = 0;
    static_cast<ItemStimulus *>(two.at(1))->erases = 0;
    EXPECT_TRUE(random.erase(true));
    // Chance decides which member is current, so only the sum is fixed. Passing true keeps the
    // count at 1 even if the playing sound was drawn.
    EXPECT_EQ(sound->erases + static_cast<ItemStimulus *>(two.at(1))->erases, 1);
}

TEST_F(ItemSetTest, FrameStartsVisualAndOtherStimuliApart)
{
    auto *text = new ItemStimulus(QStringLiteral("shown"), IT_TEXT);
    auto *beep = new ItemStimulus(QStringLiteral("heard"), IT_SOUND);
    const QList<Element *> both{text, beep};
    Frame frame;
    fill(frame, both, Counter::Sequence, 0);
    EXPECT_TRUE(frame.startOutputVisual());
    EXPECT_EQ(text->starts, 1);
    EXPECT_EQ(beep->starts, 0);
    beep->startAnswer = false;
    // The refused start still counts as an attempt on the beep, and its false answer becomes the
    // frame's answer.
    EXPECT_FALSE(frame.startOutputNonVisual());
    EXPECT_EQ(beep->starts, 1);

    frame.recordOnset(40);
    EXPECT_EQ(text->stimulusOnset(0), 40);
    EXPECT_EQ(beep->stimulusOnset(0), 40);

    // Other modes start and time only their current member.
    Frame constant;
    fill(constant, both, Counter::Constant, 0);
    Element *e = nullptr;
    constant.next(e);
    // Having nothing to start counts as success. The beep would still refuse, so a true answer and
    // an unchanged count of 1 both show that it was not asked.
    EXPECT_TRUE(constant.startOutputNonVisual());  // the current member is visual
    EXPECT_EQ(beep->starts, 1);
    constant.recordOnset(50);
    EXPECT_EQ(text->stimulusOnset(-1), 50);
    // The 40 is left from the first frame, which shares these stimuli; only the text takes the new
    // onset.
    EXPECT_EQ(beep->stimulusOnset(-1), 40);
}
