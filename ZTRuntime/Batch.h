// First form: the script list, selection, group assignment and the script events are still
// missing; every batch counts as selected.
// The batch element: the scripts a batch script runs one after another.
#pragma once

#include "Element.h"
#include "Script.h"
#include "ZTKeywords.h"

namespace zentrel {

class Batch : public Element
{
public:
    explicit Batch(const QString &name) : Element(IT_BATCH, name.isEmpty() ? nextBatchName() : name) {}

    void assignGroup(const QString &groupId, const QString &subjectId, const QString &sessionId, int code)
    {
        Q_UNUSED(groupId) Q_UNUSED(subjectId) Q_UNUSED(sessionId) Q_UNUSED(code)
    }
    bool isSelectedForGroup() const { return true; }

    // First form: the attribute readers are missing; this type's own attributes are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return command.id >= 0 || Element::setAttribute(command);
    }
};

} // namespace zentrel
