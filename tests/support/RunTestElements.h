// Small element classes for run tests: each records what the run asks of it in one journal and
// can be told to fail, skip, branch or set an abort request. Made by the build in place of the
// script's own classes (the factory's row overrides), each is arranged by its file and name.
#pragma once

#include "data/DataBase.h"
#include "data/DataManager.h"
#include "data/EyeTrackerEngine.h"
#include "flow/Expt.h"
#include "script/Script.h"
#include "stimuli/Stimulus.h"
#include "model/ZTKeywords.h"
#include "questions/survey/Survey.h"

#include <QHash>
#include <QStringList>

#include <functional>
#include <map>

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

// ---- What the build makes ----

// The file of the script now current, the one the build reads or the run runs.
inline QString currentScriptFile()
{
    const zentrel::Script *script = zentrel::Script::current();
    return script ? script->fileName() : QString();
}

inline QString madeKey(const QString &file, const QString &name)
{
    return file.toLower() + QLatin1Char('/') + name.toLower();
}

// By file and name: the test's arrangement of an element, applied as the factory makes it.
inline std::map<QString, std::function<void(zentrel::Element *)>> &arrangements()
{
    static std::map<QString, std::function<void(zentrel::Element *)>> steps;
    return steps;
}

// By file and name: the elements made since the last clear (valid while their script lives).
inline QHash<QString, zentrel::Element *> &madeElements()
{
    static QHash<QString, zentrel::Element *> elements;
    return elements;
}

template <typename T>
void arrange(const QString &file, const QString &name, std::function<void(T *)> step)
{
    arrangements()[madeKey(file, name)] = [step](zentrel::Element *element) {
        if (auto *typed = dynamic_cast<T *>(element))
            step(typed);
    };
}

template <typename T>
T *made(const QString &file, const QString &name)
{
    return dynamic_cast<T *>(madeElements().value(madeKey(file, name)));
}

class TestData;

// The script's own data element is made before the script knows its file, so it is arranged
// apart from the others.
inline std::function<void(TestData *)> &dataArrangement()
{
    static std::function<void(TestData *)> step;
    return step;
}

inline void clearArrangements()
{
    arrangements().clear();
    madeElements().clear();
    dataArrangement() = nullptr;
}

inline zentrel::Element *enterMade(zentrel::Element *element)
{
    const QString key = madeKey(currentScriptFile(), element->name());
    madeElements().insert(key, element);
    const auto step = arrangements().find(key);
    if (step != arrangements().end())
        step->second(element);
    return element;
}

class TestExpt : public zentrel::Expt
{
public:
    explicit TestExpt(const QString &name) : Expt(name) {}
    bool run(int block, int trial) override
    {
        ++runs;
        const bool ok = behaviour.act(QStringLiteral("expt %1 %2 %3").arg(name()).arg(block).arg(trial));
        if (!branchOnce.isEmpty()) {
            setBranchTarget(made<zentrel::Event>(currentScriptFile(), branchOnce));
            branchOnce.clear();
        }
        return ok;
    }
    bool shouldSkip() override { return behaviour.skip; }
    bool isSelectedForGroup() const override { return selected; }
    void assignGroup(const QString &, const QString &, const QString &, int) override { ++groupsAssigned; }

    Behaviour behaviour;
    bool selected = true;
    QString branchOnce;  // the name of the expt this one branches to after its first run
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
    // Arranged by the test: its tag only names it, and it writes no file.
    void parse() override {}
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
    // A tracker without a plug-in that prepares as a working one does; its tag only names it.
    void parse() override {}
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

// A text stimulus: presented by a run of stimuli only when its tag gave it attributes.
class TestStimulus : public zentrel::Stimulus
{
public:
    explicit TestStimulus(const QString &name) : Stimulus(zentrel::IT_TEXT, name) {}
    void applyDefaults() override {}
    bool startOutput() override { return true; }
    bool presentEachItem(int count) override
    {
        journal() << QStringLiteral("present %1 %2").arg(name()).arg(count);
        return result;
    }
    // As an element the script only named and never defined.
    bool hasAttributes() const override { return !undefined && Stimulus::hasAttributes(); }
    bool result = true;
    bool undefined = false;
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

// The factory's creators of these classes, for Script::FactoryRowOverride.
inline zentrel::Element *makeTestExpt(int, const QString &name) { return enterMade(new TestExpt(name)); }
inline zentrel::Element *makeTestEvent(int type, const QString &name) { return enterMade(new TestEvent(type, name)); }
inline zentrel::Element *makeTestSurvey(int, const QString &name) { return enterMade(new TestSurvey(name)); }
inline zentrel::Element *makeTestData(int, const QString &)
{
    auto *data = new TestData;
    if (dataArrangement())
        dataArrangement()(data);
    return data;
}
inline zentrel::Element *makeTestDataElement(int type, const QString &name)
{
    return enterMade(new TestDataElement(type, name));
}
inline zentrel::Element *makeTestEyeTracker(int, const QString &name) { return enterMade(new TestEyeTracker(name)); }
inline zentrel::Element *makeTestStimulus(int, const QString &name) { return enterMade(new TestStimulus(name)); }
inline zentrel::Element *makeCountingElement(int type, const QString &name)
{
    return enterMade(new CountingElement(type, name));
}

} // namespace runtest
