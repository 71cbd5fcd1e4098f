/*
 * Implements the operators, control flow and member access that Operator and MemberAccess nodes
 * run. Each takes its node, evaluates the children it needs through ExpressionNode::evaluate(),
 * and returns 0 or the code that stopped it; a return statement travels the same way, as a nonzero
 * code with its value in result. The binary operators share templates around a small combine
 * function. On a node's first evaluation, specializedEvaluation() picks a variant of them that
 * fits the operands' shapes, and combinesOperandsLast() tells assignments when a variable may
 * receive the result directly.
 */
#include "values/ExpressionOperators.h"

#include "values/ExpressionNode.h"
#include "model/PropertyBag.h"
#include "values/ScriptValue.h"

#include <QList>

namespace zentrel {

namespace {

// The value of a node that needs no evaluation: constants, element constants and variables are
// read in place, which spares a copy per operand.
const ScriptValue *leafValue(const ExpressionNode *node)
{
    // The pointer leads into the node itself, so an assignment evaluated afterwards shows through
    // it. Callers have to consider what runs between taking the pointer and reading it.
    const int kind = node->kind();
    return kind == ExpressionNode::Constant || kind == ExpressionNode::Variable
            || kind == ExpressionNode::ElementConstant
        ? &node->value()
        : nullptr;
}

// The two operands of a binary operator, left before right, or the code that stops it. A
// variable on the left is read in place only when the right side cannot change it.
int evaluateTwo(ExpressionNode *node, ScriptValue &leftBuffer, ScriptValue &rightBuffer, const ScriptValue *&left,
                const ScriptValue *&right)
{
    if (node->childCount() != 2)
        return ErrWrongArgumentCount;
    ExpressionNode *leftNode = node->child(0);
    ExpressionNode *rightNode = node->child(1);
    // The right side is looked at first because it decides how the left is read. In x + (x = 5)
    // with x at 2, the right side is no leaf, so x is copied into leftBuffer before the assignment
    // runs, and the sum is 7.
    right = leafValue(rightNode);
    left = right || leftNode->kind() == ExpressionNode::Constant ? leafValue(leftNode) : nullptr;
    if (!left) {
        const int code = leftNode->evaluate(leftBuffer);
        // A failure on the left ends the operation before the right side is evaluated, so the
        // right side's effects do not happen.
        if (code != 0)
            return code;
        left = &leftBuffer;
    }
    if (!right) {
        const int code = rightNode->evaluate(rightBuffer);
        if (code != 0)
            return code;
        right = &rightBuffer;
    }
    return 0;
}

int evaluateOne(ExpressionNode *node, ScriptValue &operand)
{
    if (node->childCount() != 1)
        return ErrWrongArgumentCount;
    return node->child(0)->evaluate(operand);
}

using Combine = void (*)(const ScriptValue &left, const ScriptValue &right, ScriptValue &result);

template <Combine combine>
int binary(ExpressionNode *node, ScriptValue &result)
{
    // The buffers live here because left and right may point into them until combine has run.
    // Nothing writes result before that call, which lets result be a variable that is also an
    // operand.
    ScriptValue leftBuffer;
    ScriptValue rightBuffer;
    const ScriptValue *left = nullptr;
    const ScriptValue *right = nullptr;
    const int code = evaluateTwo(node, leftBuffer, rightBuffer, left, right);
    if (code != 0)
        return code;
    combine(*left, *right, result);
    return 0;
}

// Two integers, the operands of loops and counters, are combined in place; they wrap around as
// the value type's arithmetic does.
bool bothIntegers(const ScriptValue &a, const ScriptValue &b)
{
    return a.kind() == SV_INTEGER && b.kind() == SV_INTEGER;
}

void add(const ScriptValue &a, const ScriptValue &b, ScriptValue &r)
{
    // The sum is formed unsigned because signed overflow is undefined in C++; the largest 64-bit
    // integer plus 1 becomes the smallest. Other kinds go through the operators of ScriptValue.
    if (bothIntegers(a, b))
        r = qint64(quint64(a.integerPayload()) + quint64(b.integerPayload()));
    else
        r = a + b;
}
void subtract(const ScriptValue &a, const ScriptValue &b, ScriptValue &r)
{
    if (bothIntegers(a, b))
        r = qint64(quint64(a.integerPayload()) - quint64(b.integerPayload()));
    else
        r = a - b;
}
void multiply(const ScriptValue &a, const ScriptValue &b, ScriptValue &r)
{
    if (bothIntegers(a, b))
        r = qint64(quint64(a.integerPayload()) * quint64(b.integerPayload()));
    else
        r = a * b;
}
void divide(const ScriptValue &a, const ScriptValue &b, ScriptValue &r)
{
    // Dividing by anything that equals zero succeeds with an empty string, so 5 / 0 does not stop
    // the script. There is no integer shortcut here; the quotient's kind is left to ScriptValue.
    if (b.equals(0.0))
        r = QString();
    else
        r = a / b;
}
void equal(const ScriptValue &a, const ScriptValue &b, ScriptValue &r) { r = a.equals(b); }
void notEqual(const ScriptValue &a, const ScriptValue &b, ScriptValue &r) { r = a.notEquals(b); }
void less(const ScriptValue &a, const ScriptValue &b, ScriptValue &r)
{
    // The payloads are read only once both kinds are known to be integers; any other pair is
    // compared by ScriptValue's own rules.
    r = bothIntegers(a, b) ? a.integerPayload() < b.integerPayload() : a.lessThan(b);
}
void lessEqual(const ScriptValue &a, const ScriptValue &b, ScriptValue &r)
{
    r = bothIntegers(a, b) ? a.integerPayload() <= b.integerPayload() : a.lessThanOrEqual(b);
}
void greater(const ScriptValue &a, const ScriptValue &b, ScriptValue &r)
{
    r = bothIntegers(a, b) ? a.integerPayload() > b.integerPayload() : a.greaterThan(b);
}
void greaterEqual(const ScriptValue &a, const ScriptValue &b, ScriptValue &r)
{
    r = bothIntegers(a, b) ? a.integerPayload() >= b.integerPayload() : a.greaterThanOrEqual(b);
}

} // namespace

// The children share one result, so the last one that writes it decides the block's value; a NoOp
// at the end leaves the earlier value in place. A return inside stops the loop like a failure,
// with the returned value already in result.
int opBlock(ExpressionNode *node, ScriptValue &result)
{
    const int count = node->childCount();
    for (int i = 0; i < count; ++i) {
        const int code = node->child(i)->evaluate(result);
        if (code != 0)
            return code;
    }
    return 0;
}

// A branch with two children is a condition and its body, one with a single child is the final
// else. Shapes are checked only as branches are reached, so a misplaced else goes unreported when
// an earlier condition holds. If no branch applies, the result is empty and the code 0.
int opIf(ExpressionNode *node, ScriptValue &result)
{
    result.clear();
    const int count = node->childCount();
    for (int i = 0; i < count; ++i) {
        ExpressionNode *branch = node->child(i);
        if (branch->childCount() == 2) {
            ScriptValue condition;
            const int code = branch->child(0)->evaluate(condition);
            if (code != 0)
                return code;
            if (condition.toBool())
                return branch->child(1)->evaluate(result);
        } else if (branch->childCount() == 1) {
            if (i != count - 1)
                return ErrExpressionIsInvalid;
            return branch->child(0)->evaluate(result);
        } else {
            return ErrExpressionIsInvalid;
        }
    }
    return 0;
}

int opWhile(ExpressionNode *node, ScriptValue &result)
{
    ExpressionNode *branch = node->child(0);
    // child(0) is null for a node without children; the count is tested first, so branch is not
    // read then.
    if (node->childCount() != 1 || branch->childCount() != 2)
        return ErrExpressionIsInvalid;
    // A loop that never enters its body gives the empty value; otherwise the result is what the
    // body last wrote.
    result.clear();
    ExpressionNode *conditionNode = branch->child(0);
    ExpressionNode *body = branch->child(1);
    // Read once, before the loop. With a limit of 3 the body runs three times and the fourth true
    // condition ends the loop with the error.
    const qint64 limit = ExpressionLimits::current().whileRounds;
    qint64 rounds = 0;
    ScriptValue condition;
    for (;;) {
        int code = conditionNode->evaluate(condition);
        if (code != 0)
            return code;
        if (!condition.toBool())
            return 0;
        // A condition that never turns false would hold the GUI thread for good.
        if (++rounds > limit)
            return ErrInfiniteRecursion;
        code = body->evaluate(result);
        // A return in the body arrives here as a nonzero code and leaves the loop as well as the
        // enclosing operators.
        if (code != 0)
            return code;
    }
}

int opReturn(ExpressionNode *node, ScriptValue &result)
{
    result.clear();
    const int count = node->childCount();
    if (count == 0)
        return ErrReturned;
    if (count > 1)
        return ErrWrongArgumentCount;
    const int code = node->child(0)->evaluate(result);
    // A value that fails keeps its own code, so the caller can tell a failure from a return.
    // ErrReturned then climbs through blocks, branches and loops, each of which passes on a
    // nonzero code unchanged.
    return code != 0 ? code : ErrReturned;
}

int opMember(ExpressionNode *node, ScriptValue &result)
{
    if (node->childCount() != 2)
        return ErrWrongArgumentCount;
    // Cleared before the element is read, so result must not be the variable that holds the
    // element. combinesOperandsLast() does not accept member access, which keeps assignments from
    // passing that variable.
    result.clear();
    ScriptValue elementBuffer;
    const ScriptValue *elementValue = leafValue(node->child(0));
    int code = 0;
    if (!elementValue) {
        code = node->child(0)->evaluate(elementBuffer);
        if (code != 0)
            return code;
        elementValue = &elementBuffer;
    }
    // A value of another kind counts as a missing element. Reading reports that as an error,
    // whereas an assignment to such a target returns 0.
    PropertyBag *element = elementValue->kind() == SV_ELEMENT ? elementValue->toElement() : nullptr;
    if (!element)
        return ErrElementNotFound;
    // Member nodes only hold their id or name; reading it needs no evaluation.
    ExpressionNode *member = node->child(1);
    const ScriptValue &memberValue = member->value();
    switch (member->kind()) {
    case ExpressionNode::PropertyMember:
        return element->getProperty(memberValue.propertyId(), result, -1) ? 0 : ErrUnknownProperty;
    case ExpressionNode::CustomMember:
        return element->getPropertyByName(memberValue.toString(), result) ? 0 : ErrUnknownProperty;
    case ExpressionNode::IndexedMember: {
        if (member->childCount() != 1)
            return ErrExpressionIsInvalid;
        // Starts at -1, the index passed for a plain property, because a child such as a NoOp can
        // succeed without writing anything.
        ScriptValue index = qint64(-1);
        code = member->child(0)->evaluate(index);
        if (code != 0)
            return code;
        return element->getProperty(memberValue.propertyId(), result, int(index.toInteger())) ? 0 : ErrUnknownProperty;
    }
    case ExpressionNode::MemberCall: {
        QList<ScriptValue> arguments;
        // Arguments are evaluated after the element is known, and the call is not made if one of
        // them fails. The function's own code is passed on as the outcome.
        code = member->evaluateChildren(arguments);
        if (code != 0)
            return code;
        return element->callFunction(memberValue.functionId(), arguments, result);
    }
    default:
        return 0;
    }
}

// These thin functions give every operator an address of its own, which is also the key by which
// kBinaryRuns finds its variants.
int opAdd(ExpressionNode *node, ScriptValue &result) { return binary<add>(node, result); }
int opSubtract(ExpressionNode *node, ScriptValue &result) { return binary<subtract>(node, result); }
int opMultiply(ExpressionNode *node, ScriptValue &result) { return binary<multiply>(node, result); }
int opDivide(ExpressionNode *node, ScriptValue &result) { return binary<divide>(node, result); }
int opEqual(ExpressionNode *node, ScriptValue &result) { return binary<equal>(node, result); }
int opNotEqual(ExpressionNode *node, ScriptValue &result) { return binary<notEqual>(node, result); }
int opLess(ExpressionNode *node, ScriptValue &result) { return binary<less>(node, result); }
int opLessEqual(ExpressionNode *node, ScriptValue &result) { return binary<lessEqual>(node, result); }
int opGreater(ExpressionNode *node, ScriptValue &result) { return binary<greater>(node, result); }
int opGreaterEqual(ExpressionNode *node, ScriptValue &result) { return binary<greaterEqual>(node, result); }

int opNegate(ExpressionNode *node, ScriptValue &result)
{
    ScriptValue operand;
    const int code = evaluateOne(node, operand);
    if (code != 0)
        return code;
    // Negation is a multiplication by -1, so the operand is converted by the value type's
    // multiplication rules.
    result = operand * qint64(-1);
    return 0;
}

int opNot(ExpressionNode *node, ScriptValue &result)
{
    ScriptValue operand;
    const int code = evaluateOne(node, operand);
    if (code != 0)
        return code;
    // The test is equality with zero, as in divide, and not the toBool() that the conditions and
    // opAnd and opOr use.
    result = operand.equals(0.0);
    return 0;
}

int opAnd(ExpressionNode *node, ScriptValue &result)
{
    if (node->childCount() != 2)
        return ErrWrongArgumentCount;
    ScriptValue operand;
    int code = node->child(0)->evaluate(operand);
    if (code != 0)
        return code;
    // The right side is not evaluated when the left is false, so its effects and failures do not
    // occur.
    if (!operand.toBool()) {
        result = false;
        return 0;
    }
    code = node->child(1)->evaluate(operand);
    if (code != 0)
        return code;
    result = operand.toBool();
    return 0;
}

int opOr(ExpressionNode *node, ScriptValue &result)
{
    if (node->childCount() != 2)
        return ErrWrongArgumentCount;
    ScriptValue operand;
    int code = node->child(0)->evaluate(operand);
    if (code != 0)
        return code;
    // Once the left side is true the right one is skipped. The result is the boolean true, not the
    // left operand's own value.
    if (operand.toBool()) {
        result = true;
        return 0;
    }
    code = node->child(1)->evaluate(operand);
    if (code != 0)
        return code;
    result = operand.toBool();
    return 0;
}

} // namespace zentrel

namespace zentrel {

namespace {

bool isLeaf(const ExpressionNode *node) { return leafValue(node) != nullptr; }

// The operands' shapes fixed by the parse, so that each run skips the checks of evaluateTwo.
template <Combine combine>
int leafAndLeaf(ExpressionNode *node, ScriptValue &result)
{
    // There is no check of count or kind here: specializedEvaluation() chose this variant after
    // seeing two leaves, and a node's kind is fixed when it is made.
    combine(node->child(0)->value(), node->child(1)->value(), result);
    return 0;
}

template <Combine combine>
int nodeAndLeaf(ExpressionNode *node, ScriptValue &result)
{
    ScriptValue left;
    const int code = node->child(0)->evaluate(left);
    if (code != 0)
        return code;
    // The right leaf is read after the left side has run, so in (x = 5) + x it already shows 5 and
    // the sum is 10. evaluateTwo() gives the same outcome.
    combine(left, node->child(1)->value(), result);
    return 0;
}

// The left operand is read in place: a constant, or a variable that the right side cannot change.
template <Combine combine>
int constantAndNode(ExpressionNode *node, ScriptValue &result)
{
    // The right side runs before the left is read, the reverse of the written order. That makes no
    // difference only because specializedEvaluation() picks this variant when the right side
    // cannot change the left.
    ScriptValue right;
    const int code = node->child(1)->evaluate(right);
    if (code != 0)
        return code;
    combine(node->child(0)->value(), right, result);
    return 0;
}

// The variants of one operator by operand shape, left before right: leaf means read in place, node
// means evaluated first.
struct BinaryRuns {
    NodeEvaluation evaluation;
    NodeRun leafLeaf;
    NodeRun nodeLeaf;
    NodeRun leafNode;
};

template <Combine combine>
constexpr BinaryRuns runsOf(NodeEvaluation evaluation)
{
    return {evaluation, &leafAndLeaf<combine>, &nodeAndLeaf<combine>, &constantAndNode<combine>};
}

// An operator absent from this table still works through its general function, but gets no
// variants and is not written directly into a variable. opAnd and opOr cannot use these variants,
// since nodeAndLeaf and leafAndLeaf read the right operand without regard to the left.
const BinaryRuns kBinaryRuns[] = {
    runsOf<add>(&opAdd),         runsOf<subtract>(&opSubtract), runsOf<multiply>(&opMultiply),
    runsOf<divide>(&opDivide),   runsOf<equal>(&opEqual),       runsOf<notEqual>(&opNotEqual),
    runsOf<less>(&opLess),       runsOf<lessEqual>(&opLessEqual), runsOf<greater>(&opGreater),
    runsOf<greaterEqual>(&opGreaterEqual),
};

// A null answer means the evaluation is not one of the plain binary operators, and the callers
// here use it as that test too.
const BinaryRuns *binaryRunsOf(NodeEvaluation evaluation)
{
    for (const BinaryRuns &runs : kBinaryRuns) {
        if (runs.evaluation == evaluation)
            return &runs;
    }
    return nullptr;
}

// Whether evaluating the node can change no variable: leaves and the plain operators over them.
bool changesNothing(const ExpressionNode *node)
{
    if (isLeaf(node))
        return true;
    // Assignments, built-in calls, selectors and member access are refused outright, as they may
    // run code that assigns. For x + y * 2 the right side passes; for x + (y = 2) it does not,
    // although only y is changed.
    if (node->kind() != ExpressionNode::Operator)
        return false;
    const NodeEvaluation evaluation = node->evaluation();
    if (!binaryRunsOf(evaluation) && evaluation != &opNegate && evaluation != &opNot)
        return false;
    for (int i = 0; i < node->childCount(); ++i) {
        if (!changesNothing(node->child(i)))
            return false;
    }
    return true;
}

} // namespace

// Tells evaluateAssignment() that the node writes its result as its final step. Calls, blocks,
// branches and member access are not accepted, because they may write or clear it while the old
// value is still needed.
bool combinesOperandsLast(const ExpressionNode *node)
{
    return isLeaf(node)
        || (node->kind() == ExpressionNode::Operator && node->childCount() == 2 && binaryRunsOf(node->evaluation()));
}

// Examples of the choice: x + 1 takes leafLeaf, a * b + 1 takes nodeLeaf, 2 + (x = 5) takes
// leafNode, and x + (x = 5) keeps the general function, which copies x first. The choice is stored
// in the node and not repeated when something deeper in the tree changes, so the subtree has to be
// complete before the first evaluation.
NodeRun specializedEvaluation(const ExpressionNode *node)
{
    const NodeEvaluation evaluation = node->evaluation();
    // With any other child count the general function stays in charge, and it reports the wrong
    // count itself.
    if (node->childCount() != 2)
        return evaluation;
    const ExpressionNode *left = node->child(0);
    const ExpressionNode *right = node->child(1);
    const BinaryRuns *runs = binaryRunsOf(evaluation);
    if (!runs)
        return evaluation;
    if (isLeaf(right))
        return isLeaf(left) ? runs->leafLeaf : runs->nodeLeaf;
    // A constant on the left can be read late whatever the right side does. A variable or element
    // constant qualifies only when the right side changes nothing.
    if (left->kind() == ExpressionNode::Constant || (isLeaf(left) && changesNothing(right)))
        return runs->leafNode;
    return evaluation;
}

} // namespace zentrel
