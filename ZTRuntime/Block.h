// First form: the trial sequence, branches and the run are still missing.
// The block: runs trials position by position from its trial sequence.
#pragma once

#include "Event.h"
#include "ZTKeywords.h"

namespace zentrel {

class Block : public Event
{
public:
    explicit Block(const QString &name) : Event(IT_BLOCK, name) {}
};

} // namespace zentrel
