// First form: the block sequence, the /subjects, /groups and /sessions readers, the group
// methods and the run are still missing; every expt is selected for every group and the group
// numbers are set from outside.
// The expt element: runs its blocks.
#pragma once

#include "Event.h"
#include "Script.h"
#include "ZTKeywords.h"

#include <QList>

namespace zentrel {

class Expt : public Event
{
public:
    // An unnamed expt takes the Script's next generated name.
    explicit Expt(const QString &name) : Event(IT_EXPT, name.isEmpty() ? nextExptName() : name) {}

    virtual void assignGroup(const QString &groupId, const QString &subjectId, const QString &sessionId,
                             int groupAssignmentCode);
    virtual bool isSelectedForGroup() const { return true; }

    // The numbers n and the count m of the «(n of m)» form; empty and 0 without one.
    QList<int> groupNumbers() const { return _groupNumbers; }
    int groupCount() const { return _groupCount; }
    void setGroups(const QList<int> &numbers, int count)
    {
        _groupNumbers = numbers;
        _groupCount = count;
    }

private:
    QList<int> _groupNumbers;
    int _groupCount = 0;
};

} // namespace zentrel
