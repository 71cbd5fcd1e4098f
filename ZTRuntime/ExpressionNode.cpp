/*
 * Evaluates expression trees by recursion. Every descent enters through evaluate, which counts the
 * depth and hands over to evaluateKind; that returns a stored value, asks a selector, calls a
 * function pointer or performs an assignment. Code 0 means success, and other codes travel upwards
 * unless an assignment or evaluateOrEmpty turns them into an empty value. The depth count and the
 * unwinding flag are shared by all trees, so evaluations must not run on several threads at once.
 */
#include "ExpressionNode.h"

#include "Counter.h"
#include "ExpressionParser.h"
#include "PropertyBag.h"
#include "Script.h"
#include "ScriptExpression.h"
#include "Selector.h"

namespace zentrel {

namespace {

int s_depth = 0;
bool s_unwinding = false;
ExpressionLimits s_limits;

// Returns a fresh empty value on failure, so a half-written result is dropped along with the code.
ScriptValue evaluatedOrEmpty(ExpressionNode *node)
{
    ScriptValue value;
    if (!node || node->evaluate(value) != 0)
        return ScriptValue();
    return value;
}

} // namespace

ExpressionLimits &ExpressionLimits::current() { return s_limits; }

ExpressionNode *ExpressionNode::create(int kind, const QString &text)
{
    Script *script = Script::current();
    if (!script)
        return nullptr;
    auto *node = new ExpressionNode(kind, text);
    script->registerExpressionNode(node);
    return node;
}

// Only the counter is owned. Children are not deleted here, since nodes made by create are
// registered with the Script.
ExpressionNode::~ExpressionNode() { delete _counter; }

void ExpressionNode::setCounter(Counter *counter)
{
    // Without this check, setting the same counter again would delete it and keep a dangling
    // pointer.
    if (counter == _counter)
        return;
    delete _counter;
    _counter = counter;
}

void ExpressionNode::addChild(ExpressionNode *node)
{
    if (node)
        _children.push_back(node);
}

bool ExpressionNode::isUnwinding() { return s_unwinding; }

int ExpressionNode::evaluate(ScriptValue &result)
{
    // One count for every node on the way down, whichever road led here (named expressions,
    // property reads and built-ins re-enter through here), so the bound holds across them.
    if (s_unwinding)
        return 118;
    // With a limit of 3, three nested calls run and the fourth is refused. The limit must be at
    // least 1, because the flag is cleared only by an outermost call that got past this test.
    if (s_depth >= s_limits.evaluationDepth) {
        s_unwinding = true;
        return 118;
    }
    ++s_depth;
    int code = evaluateKind(result);
    // Back at the outermost call, the flag is reset for the next evaluation. The code is forced to
    // 118 because a step in between may have swallowed it and reported success.
    if (--s_depth == 0 && s_unwinding) {
        s_unwinding = false;
        code = 118;
    }
    return code;
}

int ExpressionNode::evaluateKind(ScriptValue &result)
{
    switch (_kind) {
    case Constant:
    case ElementConstant:
    case PropertyMember:
    case CustomMember:
    case IndexedMember:
    case MemberCall:
    case Variable:
        result = _value;
        return 0;
    case SelectorReference: {
        Selector *selector = _value.toSelector();
        if (!selector)
            return 89;
        // A selector that yields nothing is not an error; the result is just empty.
        if (ScriptValue *selected = selector->select(false))
            result = *selected;
        else
            result.clear();
        return 0;
    }
    case BuiltinCall: {
        if (!_builtin)
            return 89;
        QList<ScriptValue> arguments;
        // Arguments are evaluated before the call, and the first failing one prevents it.
        const int code = evaluateChildren(arguments);
        if (code != 0)
            return code;
        return _builtin(this, arguments, result);
    }
    case Operator:
    case MemberAccess:
        return _evaluation ? _evaluation(this, result) : 89;
    case Assignment:
        return evaluateAssignment(result);
    case NoOp:
        return 0;
    default:
        return 119;
    }
}

int ExpressionNode::evaluateAssignment(ScriptValue &result)
{
    // A value side the parser let through empty must not be read.
    if (_children.size() != 2)
        return 102;
    ExpressionNode *target = _children[0];
    ExpressionNode *valueNode = _children[1];
    if (target->kind() == Variable) {
        // Failures of the value become the empty value; the assignment itself succeeds.
        if (valueNode->evaluate(result) != 0)
            result.clear();
        // The value also stays in result, so in a = (b = 3) the outer assignment receives 3 as
        // well.
        target->_value = result;
        return 0;
    }
    if (target->kind() != MemberAccess)
        return 104;
    const ScriptValue elementValue = evaluatedOrEmpty(target->child(0));
    PropertyBag *element = elementValue.kind() == SV_ELEMENT ? elementValue.toElement() : nullptr;
    // Leaves before the value side is evaluated, so its side effects do not happen when the target
    // is not an element.
    if (!element)
        return 0;
    result = evaluatedOrEmpty(valueNode);
    ExpressionNode *member = target->child(1);
    if (!member)
        return 0;
    switch (member->kind()) {
    case PropertyMember: {
        const int id = member->_value.propertyId();
        // An unknown property (-1) is skipped, yet the assignment still succeeds with the value in
        // result. The last argument -1 stands where the indexed form passes its index.
        if (id != -1)
            element->setProperty(id, result, -1);
        break;
    }
    case IndexedMember: {
        const int id = member->_value.propertyId();
        // The index is worked out after the value, so an index expression sees changes the value
        // side made.
        const int index = int(evaluatedOrEmpty(member->child(0)).toInteger());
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

int ExpressionNode::evaluateChildren(QList<ScriptValue> &values)
{
    for (ExpressionNode *node : _children) {
        ScriptValue value;
        const int code = node->evaluate(value);
        // Stops at the first failure; values then holds only the children before it.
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
