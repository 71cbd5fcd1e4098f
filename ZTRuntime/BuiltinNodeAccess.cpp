// First form: the counters are kept here by node address until ExpressionNode exists; then these
// three become node->counter(), node->setCounter(counter) and the node's own destructor.
#include "BuiltinNodeAccess.h"

#include "Counter.h"

#include <memory>
#include <unordered_map>

namespace zentrel {

namespace {

std::unordered_map<ExpressionNode *, std::unique_ptr<Counter>> &countersByNode()
{
    static std::unordered_map<ExpressionNode *, std::unique_ptr<Counter>> counters;
    return counters;
}

} // namespace

Counter *implicitCounter(ExpressionNode *node)
{
    const auto found = countersByNode().find(node);
    return found == countersByNode().end() ? nullptr : found->second.get();
}

void setImplicitCounter(ExpressionNode *node, Counter *counter)
{
    countersByNode()[node].reset(counter);
}

void releaseImplicitCounter(ExpressionNode *node) { countersByNode().erase(node); }

} // namespace zentrel
