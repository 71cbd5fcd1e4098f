// First form: the counter element (selection pool, modes, rates, its Selector face and element
// registration) is still missing; only what the expression nodes need to own one is here.
// A counter: draws numbers from a pool; selection built-ins keep an implicit one per call node.
#pragma once

namespace zentrel {

class Counter
{
public:
    virtual ~Counter() = default;
};

} // namespace zentrel
