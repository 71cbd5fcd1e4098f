// How the built-ins reach their call node: the implicit counter of a selection function lives
// with the node and is freed with it.
#pragma once

namespace zentrel {

class Counter;
class ExpressionNode;

Counter *implicitCounter(ExpressionNode *node);
// The node takes the counter over.
void setImplicitCounter(ExpressionNode *node, Counter *counter);
// Frees the counter a node holds; the node's end calls it.
void releaseImplicitCounter(ExpressionNode *node);

} // namespace zentrel
