// First form: the selection pool, modes, rates, item operations and the list and counter
// elements built on it are still missing.
// The common face of lists, counters and item counters: a current value that a selector
// reference in a ScriptValue stands for.
#pragma once

namespace zentrel {

class ScriptValue;

class Selector
{
public:
    virtual ~Selector() = default;

    // The current value. With force false a new item is drawn only when the selector's own
    // rules demand one. Null when there is nothing to give.
    virtual ScriptValue *select(bool force) = 0;
};

} // namespace zentrel
