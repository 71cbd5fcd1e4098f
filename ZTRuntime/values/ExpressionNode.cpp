/*
 * Evaluates expression trees by letting each node call through its own function pointer, _run.
 * That pointer starts at resolveRun, which picks the function for the node's kind, stores it and
 * runs it; adding a child or setting an evaluation or built-in makes the node choose again.
 * Assignments write to a variable or to an element's property and turn failures into empty values,
 * holding the first in s_dropped until it is exchanged. The depth count, the unwinding flag and
 * the dropped failure are plain statics shared by all nodes, so evaluation belongs on one thread.
 */
#include "values/ExpressionNode.h"

#include "flow/Counter.h"
#include "values/ExpressionOperators.h"
#include "values/ExpressionParser.h"
#include "model/PropertyBag.h"
#include "script/Script.h"
#include "values/ScriptExpression.h"
#include "values/Selector.h"

namespace zentrel {

ExpressionLimits ExpressionLimits::s_current;

ExpressionNode *ExpressionNode::create(int kind, const QString &text)
{
    Script *script = Script::current();
    if (!script)
        return nullptr;
    auto *node = new ExpressionNode(kind, text);
    script->registerExpressionNode(node);
    return node;
}

ExpressionNode::~ExpressionNode() { delete _counter; }

void ExpressionNode::setCounter(Counter *counter)
{
    // Setting the counter already held must do nothing, or the node would delete it and keep the
    // dangling pointer. Passing null just deletes the current one.
    if (counter == _counter)
        return;
    delete _counter;
    _counter = counter;
}

void ExpressionNode::addChild(ExpressionNode *node)
{
    // A null child is skipped, so the child count can be lower than the number of calls;
    // evaluations check the count for that reason. The run function is chosen anew because it
    // depends on the children.
    if (node) {
        _children.push_back(node);
        _run = &resolveRun;
    }
}

bool ExpressionNode::isUnwinding() { return s_unwinding; }

ExpressionNode::DroppedFailure ExpressionNode::exchangeDroppedFailure(const DroppedFailure &next)
{
    const DroppedFailure held = s_dropped;
    s_dropped = next;
    return held;
}

ScriptValue ExpressionNode::valueOrDropped(ExpressionNode *node)
{
    ScriptValue value;
    if (!node)
        return value;
    const int code = node->evaluate(value);
    if (code == 0)
        return value;
    noteDropped(code);
    // A failed evaluation may have written part of a result, so a fresh empty value is returned
    // instead of value.
    return ScriptValue();
}

void ExpressionNode::noteDropped(int code)
{
    // A return inside the value is no failure.
    if (code != ErrReturned && !s_dropped.assignment)
        s_dropped = {code, this};
}

// With s_depth at the default bound of 1000 the next nested call is refused. From then on each
// evaluate() fails at once, so an assignment that swallows the failure cannot start further deep
// evaluations on the way out.
int ExpressionNode::startUnwinding()
{
    s_unwinding = true;
    return ErrInfiniteRecursion;
}

// Reached when the depth is back at 0. The outermost code may be 0 by then, because an assignment
// dropped the failure, so the recursion error is returned in its place.
int ExpressionNode::finishUnwinding()
{
    s_unwinding = false;
    return ErrInfiniteRecursion;
}

int ExpressionNode::resolveRun(ExpressionNode *node, ScriptValue &result)
{
    switch (node->_kind) {
    case Constant:
    case ElementConstant:
    case PropertyMember:
    case CustomMember:
    case IndexedMember:
    case MemberCall:
    case Variable:
        node->_run = &runValue;
        break;
    case SelectorReference:
        node->_run = &runSelector;
        break;
    case BuiltinCall:
        // A missing function is settled here once, so runBuiltin can call the pointer without
        // testing it.
        node->_run = node->_builtin ? &runBuiltin : &runMissing;
        break;
    case Operator:
    case MemberAccess:
        node->_run = node->_evaluation ? specializedEvaluation(node) : &runMissing;
        break;
    case Assignment:
        node->_run = &runAssignment;
        break;
    case NoOp:
        node->_run = &runNothing;
        break;
    default:
        node->_run = &runUnknown;
        break;
    }
    // Calls the chosen function directly rather than evaluate(), so the first evaluation does not
    // count the node twice in the depth.
    return node->_run(node, result);
}

int ExpressionNode::runValue(ExpressionNode *node, ScriptValue &result)
{
    result = node->_value;
    return 0;
}

int ExpressionNode::runSelector(ExpressionNode *node, ScriptValue &result)
{
    Selector *selector = node->_value.toSelector();
    if (!selector)
        return ErrNullPointer;
    // Selecting nothing is a success with an empty result; only a value that holds no selector is
    // a failure.
    if (ScriptValue *selected = selector->select(false))
        result = *selected;
    else
        result.clear();
    return 0;
}

int ExpressionNode::runBuiltin(ExpressionNode *node, ScriptValue &result)
{
    QList<ScriptValue> arguments;
    const int code = node->evaluateChildren(arguments);
    if (code != 0)
        return code;
    return node->_builtin(node, arguments, result);
}

int ExpressionNode::runAssignment(ExpressionNode *node, ScriptValue &result) { return node->evaluateAssignment(result); }
int ExpressionNode::runNothing(ExpressionNode *, ScriptValue &) { return 0; }
int ExpressionNode::runMissing(ExpressionNode *, ScriptValue &) { return ErrNullPointer; }
int ExpressionNode::runUnknown(ExpressionNode *, ScriptValue &) { return ErrEvaluation; }

int ExpressionNode::evaluateAssignment(ScriptValue &result)
{
    // A value side the parser let through empty must not be read.
    if (_children.size() != 2)
        return ErrWrongArgumentCount;
    ExpressionNode *target = _children[0];
    ExpressionNode *valueNode = _children[1];
    if (target->kind() == Variable) {
        // Failures of the value become the empty value; the assignment itself succeeds.
        if (combinesOperandsLast(valueNode)) {
            // These shapes write their result only after reading their operands, so the variable
            // itself can take it: in x = x + 1 the old x is read before the sum replaces it.
            const int code = valueNode->evaluate(target->_value);
            if (code != 0) {
                target->_value.clear();
                noteDropped(code);
            }
            result = target->_value;
            return 0;
        }
        // Other shapes may write early; opIf clears its result before it tests a condition that
        // may read this variable. The caller's result therefore serves as the buffer.
        const int code = valueNode->evaluate(result);
        if (code != 0) {
            result.clear();
            noteDropped(code);
        }
        target->_value = result;
        return 0;
    }
    if (target->kind() != MemberAccess)
        return ErrInvalidAssignment;
    // The element comes first, then the value, then any index. Without an element the value side
    // is never evaluated, and the assignment still returns 0.
    const ScriptValue elementValue = valueOrDropped(target->child(0));
    PropertyBag *element = elementValue.kind() == SV_ELEMENT ? elementValue.toElement() : nullptr;
    if (!element)
        return 0;
    result = valueOrDropped(valueNode);
    ExpressionNode *member = target->child(1);
    if (!member)
        return 0;
    switch (member->kind()) {
    case PropertyMember: {
        const int id = member->_value.propertyId();
        if (id != -1)
            element->setProperty(id, result, -1);
        break;
    }
    case IndexedMember: {
        const int id = member->_value.propertyId();
        // The index is evaluated even when the id is -1, so its side effects happen although no
        // property is set.
        const int index = int(valueOrDropped(member->child(0)).toInteger());
        if (id != -1)
            element->setProperty(id, result, index);
        break;
    }
    case CustomMember: {
        const QString name = member->_value.toString();
        if (!name.isEmpty())
            element->setPropertyByName(name, result);
        break;
    }
    default:
        break;
    }
    return 0;
}

// Children run in order, and the values gathered before a failure stay in the list.
int ExpressionNode::evaluateChildren(QList<ScriptValue> &values)
{
    for (ExpressionNode *node : _children) {
        ScriptValue value;
        const int code = node->evaluate(value);
        if (code != 0)
            return code;
        values.append(value);
    }
    return 0;
}

ScriptValue ExpressionNode::evaluateOrEmpty()
{
    ScriptValue value;
    if (evaluate(value) != 0)
        return ScriptExpression::sharedEmptyValue();
    return value;
}

QString ExpressionNode::sourceText() const { return displayText(_text); }

} // namespace zentrel
