// The expt element: assigns its group and runs its blocks position by position, with
// instruction pages, handlers and a branch to another expt at its end.
#pragma once

#include "flow/Event.h"
#include "script/Script.h"
#include "model/ZTKeywords.h"

#include <QList>

namespace zentrel {

class Block;

class Expt : public Event
{
public:
    // An unnamed expt takes the Script's next generated name.
    explicit Expt(const QString &name) : Event(IT_EXPT, name.isEmpty() ? nextExptName() : name) {}

    bool setAttribute(const AttributeCommand &command) override;
    void validate() override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    void fireEvent(int attributeId) override;
    bool run(int firstBlock, int unused) override;
    QString response() const override;
    QString responseText() const override;
    int responseX() const override;
    int responseY() const override;
    int responseMonitor() const override;
    bool addMember(Element *element) override;
    bool evaluateBranch(ScriptExpression &expression, Event *&target) override;
    // Those of the expt's response settings and of every block member.
    void gatherCounters(QList<Selector *> *counters) override;
    void gatherStimuli(QList<Stimulus *> *stimuli) override;

    virtual bool prepare();

    // The group of this run from the ids and the run's random number (1..32768); also kept as
    // the current group number.
    virtual void assignGroup(const QString &groupId, const QString &subjectId, const QString &sessionId,
                             int randomNumber);
    virtual bool isSelectedForGroup() const;

    // The numbers n and the count m of the «(n of m)» form; empty and 0 without one.
    QList<int> groupNumbers() const { return _groupNumbers; }
    int groupCount() const { return _groupCount; }
    int currentGroupNumber() const { return _currentGroupNumber; }
    // -1 unset; 0 groupnumber, 1 random, 2 sessionnumber, 3 subjectnumber.
    int groupAssignment() const { return _groupAssignment; }
    void setGroups(const QList<int> &numbers, int count)
    {
        _groupNumbers = numbers;
        _groupCount = count;
    }
    Block *currentBlock() const { return _currentBlock; }

private:
    bool readExptSetting(const AttributeCommand &command);

    int _groupCount = 0;
    int _currentGroupNumber = 0;
    QList<Block *> _blockMembers;   // not owned
    QList<Element *> _listMembers;  // not owned
    QList<int> _groupNumbers;
    int _nCurrentBlockNumber = 0;
    Block *_currentBlock = nullptr;  // not owned
    QList<ScriptExpression> _onBlockBegin;
    QList<ScriptExpression> _onBlockEnd;
    QList<ScriptExpression> _onExptBegin;
    QList<ScriptExpression> _onExptEnd;
    int _groupAssignment = -1;
};

} // namespace zentrel
