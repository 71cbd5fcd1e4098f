/*
 * Checks how a Script indexes and owns the elements constructed while it is current. Constructing
 * a RecordingElement registers it, so a test makes a Script, creates elements and then looks them
 * up by name, qualified name or kind, with keys in lower case. An element refused because its key
 * is taken is still owned by the Script, which deletes what it still owns when it ends. The
 * ownership tests therefore destroy elements early, under another Script or with no Script
 * current, and then check the tables or the count of destructor runs.
 */
#include "stimuli/ClearScreen.h"
#include "model/Element.h"
#include "graphics/GraphicsBase.h"
#include "script/Notification.h"
#include "script/Script.h"
#include "model/ZTKeywords.h"

#include "support/NotificationRecorder.h"
#include "support/RecordingElement.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace zentrel;

namespace {

// An empty name makes an unnamed element, which is entered under its bare keyword, such as "text".
struct Declaration {
    int type;
    const char *name;
};

// Elements made as the factory would, while the Script is current; the Script owns them.
std::vector<Element *> declare(std::initializer_list<Declaration> declarations)
{
    // The pointers stay in declaration order so that a test can pick an element by index. The
    // vector does not own them: after a test deletes one, its slot dangles.
    std::vector<Element *> made;
    for (const Declaration &d : declarations)
        made.push_back(new RecordingElement(d.type, QString::fromUtf8(d.name)));
    return made;
}

// QMap gives its keys in ascending order, so comparing this list checks the order as well as the
// membership.
QStringList keysOf(const QMap<QString, Element *> &map) { return map.keys(); }

} // namespace

TEST(ElementRegistry, LookupsOverTheIndexes)
{
    using Find = std::function<PropertyBag *(Script &)>;
    struct Row {
        const char *what;
        std::initializer_list<Declaration> declarations;
        // The finders return PropertyBag pointers, so that lookups with different element types as
        // their result fit in one table.
        Find find;
        int expected;  // index into the declarations, -1 for none
    };
    // Two rows show how keys collide. "Hello" and "hello" both give the key text.hello, so the
    // lookup yields the first, index 0. A text named "a" takes the keys "a" and "text.a"; a
    // picture named "text.a" then finds its name key taken and gets no entry under
    // "picture.text.a" either, hence -1.
    const Row rows[] = {
        {"second text under a taken key is in no stimulus index", {{IT_TEXT, "Hello"}, {IT_TEXT, "hello"}},
         [](Script &s) { return s.findStimulus(QStringLiteral("text.hello")); }, 0},
        {"unnamed text under its keyword", {{IT_TEXT, ""}},
         [](Script &s) { return s.findStimulus(QStringLiteral("TEXT")); }, 0},
        {"second unnamed text gets no entry", {{IT_TEXT, ""}, {IT_TEXT, ""}},
         [](Script &s) { return s.stimulusMap().value(QStringLiteral("text")); }, 0},
        {"notrial stays out of the trial indexes", {{IT_TRIAL, "notrial"}},
         [](Script &s) { return s.findTrialElement(QStringLiteral("notrial")); }, -1},
        {"notrial is still in the element table", {{IT_TRIAL, "notrial"}},
         [](Script &s) { return s.findElement(QStringLiteral("trial.notrial")); }, 0},
        {"NoTrial is not the reserved name", {{IT_TRIAL, "NoTrial"}},
         [](Script &s) { return s.findTrialElement(QStringLiteral("notrial")); }, 0},
        {"findTrial through the element map", {{IT_TRIAL, "t1"}},
         [](Script &s) { return s.findTrial(QStringLiteral("trial.t1")); }, 0},
        {"findTrial of a likert through the trial map", {{IT_LIKERT, "l1"}},
         [](Script &s) { return s.findTrial(QStringLiteral("trial.l1")); }, 0},
        {"findTrial needs the qualifier", {{IT_TRIAL, "t1"}},
         [](Script &s) { return s.findTrial(QStringLiteral("t1")); }, -1},
        {"findTrial compares trial with case", {{IT_LIKERT, "l1"}},
         [](Script &s) { return s.findTrial(QStringLiteral("Trial.l1")); }, -1},
        {"findTrial of three parts", {{IT_LIKERT, "l1"}},
         [](Script &s) { return s.findTrial(QStringLiteral("trial.l1.x")); }, -1},
        {"findTrial returns any type from the map", {{IT_TEXT, "t1"}},
         [](Script &s) { return s.findTrial(QStringLiteral("text.t1")); }, 0},
        {"data stream by qualified name", {{IT_DATASTREAM, "s1"}},
         [](Script &s) { return s.findDataStream(QStringLiteral("datastream.s1")); }, 0},
        {"data stream by name", {{IT_DATASTREAM, "s1"}},
         [](Script &s) { return s.findDataStream(QStringLiteral("S1")); }, 0},
        {"data stream behind the last dot", {{IT_DATASTREAM, "s1"}},
         [](Script &s) { return s.findDataStream(QStringLiteral("a.b.s1")); }, 0},
        {"list by qualified name needs qualified", {{IT_LIST, "l1"}},
         [](Script &s) { return s.findListOrCounter(QStringLiteral("list.l1"), false); }, -1},
        {"list by qualified name", {{IT_LIST, "l1"}},
         [](Script &s) { return s.findListOrCounter(QStringLiteral("list.l1"), true); }, 0},
        {"counter by name", {{IT_COUNTER, "c"}},
         [](Script &s) { return s.findListOrCounter(QStringLiteral("C"), false); }, 0},
        {"clearscreen under its name", {{IT_CLEARSCREEN, "c"}},
         [](Script &s) { return s.findStimulus(QStringLiteral("c")); }, 0},
        {"clearscreen under its qualified name", {{IT_CLEARSCREEN, "c"}},
         [](Script &s) { return s.findStimulus(QStringLiteral("clearscreen.c")); }, 0},
        {"the qualified key of a clearscreen goes first", {{IT_CLEARSCREEN, "c"}},
         [](Script &s) { return s.stimulusMap().value(QStringLiteral("clearscreen.c")); }, 0},
        {"a name key taken by a qualified key blocks the second", {{IT_TEXT, "a"}, {IT_PICTURE, "text.a"}},
         [](Script &s) { return s.findStimulus(QStringLiteral("picture.text.a")); }, -1},
        {"page by name", {{IT_HTMLPAGE, "p"}}, [](Script &s) { return s.findPage(QStringLiteral("P")); }, 0},
        {"item by qualified name", {{IT_ITEM, "i"}}, [](Script &s) { return s.findItem(QStringLiteral("item.i")); }, 0},
        {"survey item", {{IT_RADIOBUTTONS, "r"}},
         [](Script &s) { return s.findSurveyItem(QStringLiteral("radiobuttons.r")); }, 0},
        {"owned trial stays out of the run index", {},
         [](Script &s) {
             // The owner has to exist first because the trial's constructor takes its pointer. The
             // trial is found in the element table by its qualified name, yet the trial lookup
             // must not return it. Neither is deleted here, since the Script owns both.
             auto *owner = new RecordingElement(IT_TEXT, QStringLiteral("owner"));
             new RecordingElement(IT_TRIAL, owner, QStringLiteral("inner"), true);
             EXPECT_NE(s.findElement(QStringLiteral("trial.inner")), nullptr);
             return s.findTrialElement(QStringLiteral("inner"));
         }, -1},
    };
    for (const Row &row : rows) {
        // A new Script for each row keeps the keys of one row from refusing elements of the next.
        Script script;
        // While the Script is building, messages such as the one for a missing name are collected
        // on the element instead of being posted.
        script.setBuilding(true);
        const std::vector<Element *> made = declare(row.declarations);
        // A row with -1 expects a null pointer. For the others at() checks the index, so a wrong
        // number in the table throws instead of reading past the vector.
        PropertyBag *expected = row.expected < 0 ? nullptr : made.at(size_t(row.expected));
        EXPECT_EQ(row.find(script), expected) << row.what;
    }
}

TEST(ElementRegistry, MembershipAndSurveys)
{
    Script script;
    script.setBuilding(true);
    // A survey counts as a block too, so "s" is in the block map, but the reserved name noblock
    // keeps both the survey and the block so named out of it. The reserved names are matched with
    // case: noexpt stays out of the expt map, while NOEXPT enters it under the lower-cased key
    // "noexpt". That is why the map gives made[4], although the element table refused that
    // element.
    const std::vector<Element *> made = declare({{IT_SURVEY, "noblock"}, {IT_SURVEY, "s"}, {IT_BLOCK, "noblock"},
                                                 {IT_EXPT, "noexpt"}, {IT_EXPT, "NOEXPT"}});
    EXPECT_EQ(script.surveys(), (QList<Element *>{made[0], made[1]}));
    EXPECT_EQ(keysOf(script.blockMap()), QStringList{QStringLiteral("s")});
    EXPECT_EQ(keysOf(script.exptMap()), QStringList{QStringLiteral("noexpt")});
    EXPECT_EQ(script.exptMap().value(QStringLiteral("noexpt")), made[4]);
    EXPECT_TRUE(script.hasBlock(QStringLiteral("S")));
    EXPECT_FALSE(script.hasBlock(QStringLiteral("noblock")));
    EXPECT_TRUE(script.hasObject(QStringLiteral("Survey.NoBlock")));
    EXPECT_EQ(script.elements().size(), 4) << "the second expt under noexpt's key is refused";
    EXPECT_EQ(script.ownedElements().size(), 5) << "but owned all the same";
}

TEST(ElementRegistry, RunOrderIsByLowerCasedName)
{
    Script script;
    script.setBuilding(true);
    // Declaration order and case play no part: "B1" becomes "b1" and sorts between "a3" and "b2".
    // "S" comes first as "s", and "t" precedes "t_" because it is a prefix of it.
    declare({{IT_BLOCK, "b2"}, {IT_BLOCK, "B1"}, {IT_BLOCK, "a3"}, {IT_TRIAL, "t"}, {IT_TRIAL, "T_"}, {IT_TRIAL, "S"}});
    EXPECT_EQ(keysOf(script.blockMap()), (QStringList{"a3", "b1", "b2"}));
    EXPECT_EQ(keysOf(script.trialMap()), (QStringList{"s", "t", "t_"}));
}

TEST(ElementRegistry, QualifiedItemNames)
{
    Script script;
    script.setBuilding(true);
    // Elements on the stack must be declared after the Script. They are then destroyed before it
    // and leave its tables, so the Script does not delete them a second time.
    RecordingElement named(IT_PICTURE, QStringLiteral("p"));
    RecordingElement unnamed(IT_PICTURE, QString());
    EXPECT_EQ(qualifiedItemName(&named, QStringLiteral("1")), QStringLiteral("picture_p_1"));
    // An unnamed element answers name() with its keyword, but the item name must not repeat it:
    // the result is "picture_1" and not "picture_picture_1".
    EXPECT_EQ(qualifiedItemName(&unnamed, QStringLiteral("1")), QStringLiteral("picture_1"));
    EXPECT_EQ(qualifiedItemName(nullptr, QStringLiteral("1")), QStringLiteral("1"));
}

TEST(ElementRegistry, MonitorRecord)
{
    GraphicsBase *display = GraphicsBase::instance();
    // The display object is shared beyond this test, so both settings are given explicitly here
    // instead of relying on what earlier code left behind.
    display->setMultipleMonitorsSupported(false);
    display->setWindowLayout(true);
    Script script;
    script.setBuilding(true);
    RecordingElement a(IT_TEXT, QStringLiteral("a"));
    RecordingElement b(IT_TEXT, QStringLiteral("b"));
    // Index 0 is recorded as used, but brings neither a message nor a clear screen, even with both
    // restrictions in force.
    script.registerMonitor(&a, 0);
    EXPECT_TRUE(a.notifications().isEmpty());
    EXPECT_TRUE(script.clearScreens().isEmpty());
    // The first use of index 1 reports both restrictions on the element that asked for it and
    // still makes a clear screen. The numbering shifts twice: index 1 gives monitorNumber 2 and
    // the name "monitor3".
    script.registerMonitor(&a, 1);
    script.registerMonitor(&b, 1);
    EXPECT_EQ(script.usedMonitors(), (QList<int>{0, 1}));
    ASSERT_EQ(a.notifications().size(), 2);
    EXPECT_EQ(a.notifications().at(0)->text(), QStringLiteral("Multiple monitors are not supported on this platform."));
    EXPECT_EQ(a.notifications().at(1)->text(), QStringLiteral("Multiple monitors are not supported in windowed mode."));
    EXPECT_EQ(a.notifications().at(1)->code(), 0);
    EXPECT_TRUE(b.notifications().isEmpty()) << "each index is registered once";
    ASSERT_EQ(script.clearScreens().size(), 1);
    EXPECT_EQ(script.clearScreens().first()->monitorNumber(), 2);
    EXPECT_EQ(script.clearScreens().first()->name(), QStringLiteral("monitor3"));
    EXPECT_TRUE(script.ownsElement(script.clearScreens().first()));

    display->setMultipleMonitorsSupported(true);
    display->setWindowLayout(false);
    // With both restrictions lifted a new index raises no message, but it still adds a clear
    // screen, the second one.
    script.registerMonitor(&b, 2);
    EXPECT_TRUE(b.notifications().isEmpty());
    EXPECT_EQ(script.clearScreens().size(), 2);
    // Puts the shared setting back to unsupported, so that later code in the same process does not
    // inherit the change.
    display->setMultipleMonitorsSupported(false);
}

// Ownership: every element the Script registered is deleted exactly once by the Script; the
// checks below would show a leak, a double delete or a dangling entry under ASan and LSan.
TEST(ElementOwnership, RefusedDuplicatesAreOwnedAndDeleted)
{
    // The counter is static and handed out by reference. It has to be reset before the block, or
    // destructions from earlier tests would be counted.
    RecordingElement::destroyedCount() = 0;
    {
        Script script;
        script.setBuilding(true);
        const std::vector<Element *> made =
            declare({{IT_TEXT, ""}, {IT_TEXT, ""}, {IT_EXPT, "x"}, {IT_EXPT, "X"}});
        // The four elements share two keys, "text" and "expt.x", so two are entered and four are
        // owned.
        EXPECT_EQ(script.elements().size(), 2);
        EXPECT_EQ(script.ownedElements().size(), 4);
        // Destroying a refused one must not take the first one's entries with it.
        delete made[1];
        delete made[3];
        EXPECT_EQ(script.findStimulus(QStringLiteral("text")), made[0]);
        EXPECT_EQ(script.findElement(QStringLiteral("expt.x")), made[2]);
        EXPECT_EQ(script.exptMap().value(QStringLiteral("x")), made[2]);
        EXPECT_EQ(script.objects().value(QStringLiteral("expt.x")), made[2]);
    }
    // Two were deleted by hand and two by the Script at the end of the block. A count of 4 shows
    // that the Script did not try the first two again.
    EXPECT_EQ(RecordingElement::destroyedCount(), 4);
}

TEST(ElementOwnership, RenamedElementIsDeletedOnceAndLeavesNoEntry)
{
    RecordingElement::destroyedCount() = 0;
    {
        Script script;
        script.setBuilding(true);
        auto *renamed = new RecordingElement(IT_TEXT, QStringLiteral("a"));
        // Renaming does not move the entries: they stay under the name given at construction, as
        // the lookup of "t" below shows for the trial now called "u".
        renamed->setName(QStringLiteral("b"));
        auto *kept = new RecordingElement(IT_TRIAL, QStringLiteral("t"));
        kept->setName(QStringLiteral("u"));
        // The removal has to find the entries under "a" although the element is now called "b".
        // Going by the current name would leave a dangling pointer under the old key.
        delete renamed;
        EXPECT_EQ(script.findStimulus(QStringLiteral("a")), nullptr);
        EXPECT_EQ(script.findStimulus(QStringLiteral("text.a")), nullptr);
        EXPECT_FALSE(script.hasStimulus(QStringLiteral("a")));
        EXPECT_FALSE(script.hasObject(QStringLiteral("text.a")));
        EXPECT_EQ(script.findTrialElement(QStringLiteral("t")), kept);
    }
    EXPECT_EQ(RecordingElement::destroyedCount(), 2);
}

TEST(ElementOwnership, DestroyedUnderAnotherScript)
{
    // Held by pointer so that this Script can be ended explicitly after the second one, which is
    // made later and is the current one inside the block.
    auto first = std::make_unique<Script>();
    auto *early = new RecordingElement(IT_TEXT, QStringLiteral("x"));
    {
        Script second;
        auto *namesake = new RecordingElement(IT_TEXT, QStringLiteral("x"));
        // Both Scripts hold the key "x". The destructor must remove the entry from the Script that
        // registered the element; if it went to the current one, it would either drop the namesake
        // or leave the first Script with a dangling entry.
        delete early;  // while the second Script is current
        EXPECT_EQ(second.findStimulus(QStringLiteral("x")), namesake);
        EXPECT_EQ(second.objects().value(QStringLiteral("text.x")), namesake);
        EXPECT_EQ(first->findStimulus(QStringLiteral("x")), nullptr);
        EXPECT_EQ(first->findElement(QStringLiteral("text.x")), nullptr);
        EXPECT_FALSE(first->hasObject(QStringLiteral("text.x")));
        // The pointer dangles from the delete on, so it may be compared as an address but not
        // dereferenced.
        EXPECT_FALSE(first->ownsElement(early));
    }
    first.reset();
}

TEST(ElementOwnership, KindIndexesForgetAnElementDestroyedEarly)
{
    Script script;
    // Five kinds are declared so that the separate indexes checked below all get an entry.
    const std::vector<Element *> made =
        declare({{IT_TRIAL, "t"}, {IT_BLOCK, "b"}, {IT_LIST, "l"}, {IT_SURVEY, "s"}, {IT_DATASTREAM, "d"}});
    for (Element *element : made)
        delete element;
    // An element is held in the general tables as well as in the index of its kind. An index left
    // out of the cleanup would keep a dangling pointer here.
    EXPECT_TRUE(script.trialMap().isEmpty());
    EXPECT_TRUE(script.trialIndex().isEmpty());
    EXPECT_TRUE(script.blockMap().isEmpty());
    EXPECT_TRUE(script.blockIndex().isEmpty());
    EXPECT_TRUE(script.selectors().isEmpty());
    EXPECT_TRUE(script.selectorIndex().isEmpty());
    EXPECT_TRUE(script.surveys().isEmpty());
    EXPECT_TRUE(script.dataStreams().isEmpty());
    EXPECT_TRUE(script.elements().isEmpty());
    EXPECT_EQ(script.objects().size(), 1) << "only the script object is left";
}

TEST(ElementOwnership, OwnersDoNotDeleteWhatTheyMade)
{
    RecordingElement::destroyedCount() = 0;
    {
        Script script;
        auto *owner = new RecordingElement(IT_TEXT, QStringLiteral("t"));
        auto *counter = new RecordingElement(IT_COUNTER, owner, QStringLiteral("c"), true);
        // Being the owner does not include deleting: the counter survives this and remains the
        // Script's to delete.
        delete owner;
        EXPECT_TRUE(script.ownsElement(counter));
        // The parent pointer is not cleared, so it must not be followed once the owner is gone.
        // Here just the two addresses are compared.
        EXPECT_EQ(counter->parent(), owner) << "not followed after the owner is gone";
    }
    EXPECT_EQ(RecordingElement::destroyedCount(), 2);
}

TEST(ElementOwnership, ProcessWideElementOutlivesTwoScripts)
{
    std::unique_ptr<RecordingElement> placeholder;
    auto first = std::make_unique<Script>();
    {
        // While this scope object lives no Script is current, so what is constructed in it
        // registers nowhere. Its destructor makes the first Script current again.
        Script::ProcessWideScope processWide;
        EXPECT_EQ(Script::current(), nullptr);
        placeholder = std::make_unique<RecordingElement>(IT_TRIAL, QStringLiteral("notrial"));
    }
    EXPECT_EQ(Script::current(), first.get());
    EXPECT_EQ(placeholder->owningScript(), nullptr);
    EXPECT_FALSE(first->ownsElement(placeholder.get()));
    EXPECT_FALSE(first->hasObject(QStringLiteral("trial.notrial")));
    first.reset();
    {
        Script second;
        // The same type and name as the placeholder, in a new Script. A duplicate message would
        // mean that the placeholder had left its key behind somewhere.
        RecordingElement local(IT_TRIAL, QStringLiteral("notrial"));
        EXPECT_TRUE(local.notifications().isEmpty()) << "the placeholder holds no key here";
    }
    EXPECT_EQ(placeholder->name(), QStringLiteral("notrial"));
    placeholder.reset();  // its owner, not a Script, deletes it
}

TEST(ElementOwnership, ObjectOutlivingItsScriptLeavesNothingBehind)
{
    // Declared outside the block so that the element is still alive when the Script ends.
    std::unique_ptr<RecordingElement> survivor;
    {
        Script script;
        survivor = std::make_unique<RecordingElement>(IT_TEXT, QStringLiteral("s"));
        // Taken back from the Script, as a holder that outlives it would.
        script.unregisterElement(survivor.get());
    }
    // Both links to the Script must be null by now. The destructor run by the reset below would
    // otherwise reach into a Script that no longer exists.
    EXPECT_EQ(survivor->registryScript(), nullptr);
    EXPECT_EQ(survivor->owningScript(), nullptr);
    survivor.reset();
}
