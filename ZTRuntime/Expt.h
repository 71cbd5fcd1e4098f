// First form: the block sequence, the /subjects, /groups and /sessions readers, group
// assignment and the run are still missing; the group numbers are set from outside.
// The expt: runs blocks from its block sequence, for the between-subjects groups it names.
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
