// Small element classes for run tests: each records what the run asks of it in one journal and
// can be told to fail, skip, branch or set an abort request.
#pragma once

#include "data/DataBase.h"
#include "data/DataManager.h"
#include "data/EyeTrackerEngine.h"
#include "flow/Expt.h"
#include "script/Script.h"
#include "stimuli/Stimulus.h"
#include "model/ZTKeywords.h"
#include "questions/survey/Survey.h"

#include <QStringList>

#include <functional>

namespace runtest {

inline QStringList &journal()
{
    static QStringList entries;
    return entries;
}

// What an element does when it runs: set abort requests, then answer.
struct Behaviour {
    bool result = true;
    bool skip = false;
    bool abortAll = false;
    bool abortBatch = false;
    bool abortScript = false;
    bool abortBlock = false;
    std::function<void()> during;

    bool act(const QString &entry) const
    {
        journal() << entry;
        if (during)
            during();
        zentrel::Script *script = zentrel::Script::current();
        if (script && abortAll)
            script->setAbortAll(true);
        if (script && abortBatch)
            script->setAbortBatch(true);
        if (script && abortScript)
            script->setAbortScript(true);
        if (script && abortBlock)
            script->setAbortBlock(true);
        return result;
    }
};

class TestExpt : public zentrel::Expt
{
public:
    explicit TestExpt(const QString &name) : Expt(name) {}
    bool run(int block, int trial) override
    {
        ++runs;
        const bool ok = behaviour.act(QStringLiteral("expt %1 %2 %3").arg(name()).arg(block).arg(trial));
        if (branchOnce) {
            setBranchTarget(branchOnce);
            branchOnce = nullptr;
        }
        return ok;
    }
    bool shouldSkip() override { return behaviour.skip; }
    bool isSelectedForGroup() const override { return selected; }
    void assignGroup(const QString &, const QString &, const QString &, int) override { ++groupsAssigned; }

    Behaviour behaviour;
    bool selected = true;
    zentrel::Event *branchOnce = nullptr;
    int runs = 0;
    int groupsAssigned = 0;
};

// A block, trial or other event of the given type.
class TestEvent : public zentrel::Event
{
public:
    TestEvent(int type, const QString &name) : Event(type, name) {}
    bool run(int block, int trial) override
    {
        return behaviour.act(QStringLiteral("%1 %2 %3 %4").arg(typeName(), name()).arg(block).arg(trial));
    }
    bool shouldSkip() override { return behaviour.skip; }
    Behaviour behaviour;
};

class TestSurvey : public zentrel::survey::Survey
{
public:
    explicit TestSurvey(const QString &name) : Survey(name) {}
    bool run(int block, int trial) override
    {
        return behaviour.act(QStringLiteral("survey %1 %2 %3").arg(name()).arg(block).arg(trial));
    }
    bool shouldSkip() override { return behaviour.skip; }
    bool hasWrittenRows() const override { return recorded; }
    Behaviour behaviour;
    bool recorded = false;
};

class TestData : public zentrel::DataManager
{
public:
    ~TestData() override
    {
        if (onDestroy)
            onDestroy();
    }
    bool prepare() override
    {
        ++prepared;
        _prepared = prepareResult;
        return prepareResult;
    }
    bool closeFile() override
    {
        journal() << QStringLiteral("close data");
        _prepared = false;
        return true;
    }
    bool hasData() const override { return data; }
    int prepared = 0;
    bool prepareResult = true;
    bool data = false;
    std::function<void()> onDestroy;  // the run's teardown, while its results manager is still there
};

// A summary data element or a data stream.
class TestDataElement : public zentrel::DataBase
{
public:
    TestDataElement(int type, const QString &name) : DataBase(type, name) {}
    bool prepare() override
    {
        if (onPrepare)
            onPrepare();
        journal() << QStringLiteral("prepare %1").arg(name());
        return true;
    }
    void writeRow() override { journal() << QStringLiteral("row %1").arg(name()); }
    bool closeFile() override
    {
        if (onClose)
            onClose();
        journal() << QStringLiteral("close %1").arg(name());
        return closeResult;
    }
    std::function<void()> onPrepare;
    std::function<void()> onClose;
    bool closeResult = true;
};

class TestEyeTracker : public zentrel::EyeTrackerEngine
{
public:
    explicit TestEyeTracker(const QString &name) : EyeTrackerEngine(name) {}
    // A tracker without a plug-in that prepares as a working one does.
    bool setWindow() override { return true; }
    bool calibrate() override { return true; }
    bool hasData() const override { return data; }
    bool closeFile() override
    {
        if (onClose)
            onClose();
        journal() << QStringLiteral("close eyetracker");
        return true;
    }
    std::function<void()> onClose;
    bool data = false;
};

class TestStimulus : public zentrel::Stimulus
{
public:
    TestStimulus(const QString &name, bool withAttributes) : Stimulus(zentrel::IT_TEXT, name)
    {
        setHasAttributes(withAttributes);
    }
    void applyDefaults() override {}
    bool startOutput() override { return true; }
    bool presentEachItem(int count) override
    {
        journal() << QStringLiteral("present %1 %2").arg(name()).arg(count);
        return result;
    }
    bool result = true;
};

// Counts its destructions and fails loudly on a second one.
class CountingElement : public zentrel::Element
{
public:
    CountingElement(int type, const QString &name) : Element(type, name) {}
    CountingElement(int type, zentrel::PropertyBag *parent, const QString &name, bool owned)
        : Element(type, parent, name, owned) {}
    ~CountingElement() override
    {
        ++destroyed();
        if (_destroyedOnce)
            ++destroyedTwice();
        _destroyedOnce = true;
    }
    static int &destroyed()
    {
        static int count = 0;
        return count;
    }
    static int &destroyedTwice()
    {
        static int count = 0;
        return count;
    }

private:
    bool _destroyedOnce = false;
};

} // namespace runtest
