// First form: the block sequence, /groups, /subjects and /sessions and the group methods are
// still missing; every expt is selected for every group.
// The expt element: runs its blocks.
#pragma once

#include "Event.h"
#include "ZTKeywords.h"

namespace zentrel {

class Expt : public Event
{
public:
    explicit Expt(const QString &name) : Event(IT_EXPT, name) {}

    virtual void assignGroup(const QString &groupId, const QString &subjectId, const QString &sessionId,
                             int groupAssignmentCode);
    virtual bool isSelectedForGroup() const { return true; }
};

} // namespace zentrel
