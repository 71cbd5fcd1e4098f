// The evaluations that Operator and MemberAccess nodes carry: the statements (block, if chain,
// while, return), member access, and the operators of the language. Each evaluates its node's
// children (operands left before right, into values of their own) and writes the outcome into
// result; an operand's failure is passed on unchanged.
#pragma once

namespace zentrel {

class ExpressionNode;
class ScriptValue;

int opBlock(ExpressionNode *node, ScriptValue &result);
int opIf(ExpressionNode *node, ScriptValue &result);
int opWhile(ExpressionNode *node, ScriptValue &result);
int opReturn(ExpressionNode *node, ScriptValue &result);
int opMember(ExpressionNode *node, ScriptValue &result);

int opAdd(ExpressionNode *node, ScriptValue &result);
int opSubtract(ExpressionNode *node, ScriptValue &result);
int opMultiply(ExpressionNode *node, ScriptValue &result);
// A divisor equal to 0 gives the empty text, not a failure.
int opDivide(ExpressionNode *node, ScriptValue &result);
int opNegate(ExpressionNode *node, ScriptValue &result);
// 1 for a value equal to 0, else 0 (a text that is no number is not 0).
int opNot(ExpressionNode *node, ScriptValue &result);
// Short-circuit; both give 1 or 0.
int opAnd(ExpressionNode *node, ScriptValue &result);
int opOr(ExpressionNode *node, ScriptValue &result);
int opEqual(ExpressionNode *node, ScriptValue &result);
int opNotEqual(ExpressionNode *node, ScriptValue &result);
int opLess(ExpressionNode *node, ScriptValue &result);
int opLessEqual(ExpressionNode *node, ScriptValue &result);
int opGreater(ExpressionNode *node, ScriptValue &result);
int opGreaterEqual(ExpressionNode *node, ScriptValue &result);

// What a node with the evaluation runs: the same operation, with the operands that need no
// evaluation read in place when the node's children allow it.
using NodeRun = int (*)(ExpressionNode *node, ScriptValue &result);
NodeRun specializedEvaluation(const ExpressionNode *node);
// Whether the node reads all its operands before it writes its outcome (a leaf or a plain binary
// operator), so that the outcome may go straight into a variable the operands read.
bool combinesOperandsLast(const ExpressionNode *node);

} // namespace zentrel
