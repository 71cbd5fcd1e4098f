/*
 * Checks what is released when a script, and then a whole run, comes to an end. A script owns the
 * elements made while it is current and lets go of them in teardown(); the run loop, results
 * manager and parallel port are shared by the process and go with shutdownSharedState() or with
 * the outermost script. CountingElement keeps its counts in static counters, so destruction can be
 * checked after the objects are gone. Both ways of closing down may be repeated without effect.
 */
#include "flow/Defaults.h"
#include "app/Environment.h"
#include "graphics/GraphicsBase.h"
#include "net/ResultsManager.h"
#include "data/RunInfo.h"
#include "script/Script.h"
#include "script/SharedRunState.h"
#include "model/ZTKeywords.h"
#include "app/ZTRunLoop.h"
#include "platform/ParallelPort.h"

#include "support/RunTestElements.h"

#include <gtest/gtest.h>

using namespace zentrel;
using namespace runtest;

TEST(Teardown, EmptiesTheTablesAndDeletesEachOwnedElementOnce)
{
    // The counters outlive a single test, so they start from zero here.
    CountingElement::destroyed() = 0;
    CountingElement::destroyedTwice() = 0;
    CountingElement *placeholder = nullptr;
    {
        // An element made inside this scope belongs to no script. It therefore has to survive the
        // teardown below, and the test deletes it itself.
        Script::ProcessWideScope scope;
        placeholder = new CountingElement(IT_TEXT, QStringLiteral("placeholder"));
    }
    {
        Script script;
        auto *trial = new CountingElement(IT_TRIAL, QStringLiteral("t"));
        new CountingElement(IT_SHAPE, trial, QStringLiteral("owned"), true);  // made by an owner
        new CountingElement(IT_TEXT, QStringLiteral("a"));
        // A table keyed by name can hold only one of the two, so elements must be deleted by way
        // of the owned list, or this one would be left over.
        new CountingElement(IT_TEXT, QStringLiteral("a"));  // a duplicate without its own key
        new CountingElement(IT_EXPT, QString());             // keyless
        // Uses up a number, so that getting 1 again after the teardown proves that the counter was
        // reset.
        script.takeExptNumber();
        auto *defaults = new Defaults;
        script.setDefaultsElement(defaults);
        // Five counting elements, the defaults and their response element make 7. Only the five
        // count their destruction, hence the 5 below.
        ASSERT_EQ(script.ownedElements().size(), 7);  // with the defaults' own response element
        script.teardown();
        EXPECT_EQ(CountingElement::destroyed(), 5);
        EXPECT_EQ(CountingElement::destroyedTwice(), 0);
        EXPECT_TRUE(script.ownedElements().isEmpty());
        EXPECT_TRUE(script.elements().isEmpty());
        EXPECT_TRUE(script.trialMap().isEmpty());
        EXPECT_TRUE(script.stimulusMap().isEmpty());
        EXPECT_TRUE(script.exptMap().isEmpty());
        EXPECT_EQ(script.defaultsElement(), nullptr);
        EXPECT_EQ(script.objects().size(), 1);  // the script object itself
        EXPECT_EQ(script.takeExptNumber(), 1);
        script.teardown();  // a second teardown finds nothing
        EXPECT_EQ(CountingElement::destroyed(), 5);
    }
    // The script's destructor has run by now, after two teardowns, and must not have deleted
    // anything again.
    EXPECT_EQ(CountingElement::destroyed(), 5);
    EXPECT_EQ(placeholder->name(), QStringLiteral("placeholder"));  // still alive
    delete placeholder;
}

TEST(Teardown, ArgumentsAndAbortRequestsStayReadable)
{
    Script script;
    // Both requests are made before the shutdown, which must drop the elements but not the
    // requests, so they can still be asked for once the run is over.
    script.setAbortAll(true);
    script.setAbortScript(true);
    new CountingElement(IT_TEXT, QStringLiteral("x"));
    script.shutdownRun();
    EXPECT_TRUE(script.abortAll());
    EXPECT_TRUE(script.abortScript());
    EXPECT_TRUE(script.ownedElements().isEmpty());
}

TEST(SharedRunState, InitialisesOnceAndShutsDownTwiceHarmlessly)
{
    ASSERT_TRUE(initializeSharedState());
    // The three addresses are kept to show that a second initialisation creates nothing new.
    ZTRunLoop *loop = g_runLoop;
    ResultsManager *results = ResultsManager::instance();
    ParallelPort *port = ParallelPort::instance();
    ASSERT_NE(loop, nullptr);
    ASSERT_NE(results, nullptr);
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(isSharedStateInitialized());
    EXPECT_TRUE(initializeSharedState());
    EXPECT_EQ(g_runLoop, loop);
    EXPECT_EQ(ResultsManager::instance(), results);
    EXPECT_EQ(ParallelPort::instance(), port);
    // Set by hand so that the shutdown can be seen to clear it.
    setRunPrepared(true);
    shutdownSharedState();
    EXPECT_EQ(g_runLoop, nullptr);
    EXPECT_EQ(ResultsManager::instance(), nullptr);
    EXPECT_EQ(ParallelPort::instance(), nullptr);
    EXPECT_FALSE(isSharedStateInitialized());
    EXPECT_FALSE(isRunPrepared());
    shutdownSharedState();
    EXPECT_FALSE(isSharedStateInitialized());
}

// The display is found once a process; a later run's new loop updates it all the same, so what
// waits to be restaged or animated is drawn in every run.
TEST(SharedRunState, ALaterRunsLoopUpdatesTheDisplayToo)
{
    ASSERT_TRUE(initializeSharedState());
    ASSERT_NE(g_runLoop, nullptr);
    const int updated = g_runLoop->updatableCount();
    EXPECT_GE(updated, 1) << "the display";
    shutdownSharedState();
    ASSERT_TRUE(initializeSharedState());
    ASSERT_NE(g_runLoop, nullptr);
    // The same count as in the first run: the display is neither lost nor entered twice.
    EXPECT_EQ(g_runLoop->updatableCount(), updated);
    shutdownSharedState();
}

TEST(SharedRunState, DeletingAChildKeepsTheSharedStateAndMakesTheParentCurrent)
{
    auto info = QSharedPointer<RunInfo>::create();
    RunInfo::setCurrent(info);
    // With the local reference gone, the test no longer keeps the run information alive. Whether
    // it is still current depends on the scripts alone.
    info.reset();
    auto *top = new Script;
    ASSERT_TRUE(initializeSharedState());
    ZTRunLoop *loop = g_runLoop;
    auto *child = new Script;
    // Made while the child is current, so it goes with the child and not with the parent.
    new CountingElement(IT_TEXT, QStringLiteral("c"));
    EXPECT_EQ(Script::current(), child);
    delete child;
    EXPECT_EQ(Script::current(), top);
    EXPECT_EQ(g_runLoop, loop);
    EXPECT_NE(ResultsManager::instance(), nullptr);
    EXPECT_TRUE(isSharedStateInitialized());
    EXPECT_TRUE(RunInfo::current());
    // No explicit shutdown follows: deleting the last script has to close the shared state and
    // drop the run information by itself.
    delete top;
    EXPECT_EQ(Script::current(), nullptr);
    EXPECT_FALSE(RunInfo::current());
    EXPECT_EQ(g_runLoop, nullptr);
    EXPECT_FALSE(isSharedStateInitialized());
}
