// Stand-ins for what expressions read: a values element with user-defined members, a trial with
// read-only and writable properties, a text stimulus with an indexed property, a list that
// counts its selections, and a printer that writes a tree as a bracketed prefix form.
#pragma once

#include "model/Element.h"
#include "values/ExpressionNode.h"
#include "values/ExpressionOperators.h"
#include "model/PropertyBag.h"
#include "values/ScriptValue.h"
#include "values/Selector.h"
#include "model/ZTKeywords.h"

#include <QHash>
#include <QMap>
#include <QStringList>

#include <functional>

// Gives expression tests small model objects whose contents are set directly and whose use can be
// checked afterwards. The property bags answer reads and writes from plain maps or a fixed
// pattern, while public counters and logs record what the evaluator asked for. The list does the
// same for selections. printTree is separate from them: it turns a parsed tree into one line of
// text, so a test can compare its structure as a string.
class ValuesStandIn : public zentrel::PropertyBag
{
public:
    ValuesStandIn() : PropertyBag(zentrel::IT_VALUES, QString(), nullptr, false) {}

    // Looks only at members: it ignores onRead and does not add to reads.
    bool hasCustomProperty(const QString &name) const override { return members.contains(name); }
    bool getPropertyByName(const QString &name, zentrel::ScriptValue &value) override
    {
        // Counted before the lookup, so failed reads and those answered by onRead count too.
        ++reads;
        // When set, the hook replaces the lookup altogether: it can supply a name that members
        // lacks, or fail one that is there.
        if (onRead)
            return onRead(name, value);
        if (!members.contains(name))
            return false;
        value = members.value(name);
        return true;
    }
    bool setPropertyByName(const QString &name, const zentrel::ScriptValue &value) override
    {
        // A write never creates a member; a name must be put in members first, or the write fails
        // and nothing changes.
        if (!members.contains(name))
            return false;
        members[name] = value;
        return true;
    }

    QMap<QString, zentrel::ScriptValue> members;
    int reads = 0;
    std::function<bool(const QString &, zentrel::ScriptValue &)> onRead;
};

// correct is read-only, beginresponsetime writable.
class TrialStandIn : public zentrel::PropertyBag
{
public:
    explicit TrialStandIn(const QString &name) : PropertyBag(zentrel::IT_TRIAL, name, nullptr, false) {}

    bool getProperty(int id, zentrel::ScriptValue &value, int index) override
    {
        // An id that was not put in properties fails and leaves both value and lastIndex as they
        // were.
        if (!properties.contains(id))
            return false;
        value = properties.value(id);
        lastIndex = index;
        return true;
    }
    bool setProperty(int id, const zentrel::ScriptValue &value, int index) override
    {
        // No id is refused here, not even that of a read-only property, so an entry in properties
        // shows that the write got this far.
        properties[id] = value;
        lastIndex = index;
        return true;
    }
    int callFunction(int id, QList<zentrel::ScriptValue> &arguments, zentrel::ScriptValue &result) override
    {
        calls << id;
        // The result is the number of arguments, so a call with three gives 3, and calls keeps the
        // ids in order.
        result = qint64(arguments.size());
        return 0;
    }

    QHash<int, zentrel::ScriptValue> properties;
    QList<int> calls;
    // Stays -2 until a read finds its id or a write comes in.
    int lastIndex = -2;
};

// Items read as "item<index>"; the text type's default indexed property is its items.
class TextStandIn : public zentrel::PropertyBag
{
public:
    explicit TextStandIn(const QString &name) : PropertyBag(zentrel::IT_TEXT, name, nullptr, false) {}

    bool getProperty(int id, zentrel::ScriptValue &value, int index) override
    {
        if (id != zentrel::PROP_ITEMS)
            return false;
        // The index is not checked against a range: 3 gives "item3" and -1 gives "item-1".
        value = QStringLiteral("item%1").arg(index);
        return true;
    }
};

// Gives `current` at each selection and counts them; the Script owns it.
class ListStandIn : public zentrel::Element, public zentrel::Selector
{
public:
    explicit ListStandIn(const QString &name, const zentrel::ScriptValue &value = zentrel::ScriptValue())
        : Element(zentrel::IT_LIST, name), current(value)
    {
    }
    zentrel::ScriptValue *select(bool) override
    {
        ++selections;
        // Hands out the address of the member itself, so a change made through it is seen at the
        // next selection, and it is valid only while this list lives.
        return &current;
    }

    zentrel::ScriptValue current;
    int selections = 0;
};

// Prints the children first, by recursion, then wraps them by the kind of node. The tree for 1 + 2
// * 3 comes out as "(+ 1 (* 2 3))".
inline QString printTree(const zentrel::ExpressionNode *node)
{
    using namespace zentrel;
    // Also reached for a null child, which thus keeps its place in the output.
    if (!node)
        return QStringLiteral("null");
    QStringList children;
    for (int i = 0; i < node->childCount(); ++i)
        children << printTree(node->child(i));
    // Carries its own leading space, so a node without children prints no stray blank before the
    // bracket.
    const QString rest = children.isEmpty() ? QString() : QLatin1Char(' ') + children.join(QLatin1Char(' '));
    const ScriptValue &value = node->value();
    switch (node->kind()) {
    case ExpressionNode::Constant:
        // The quotes tell the string "5" from the number 5; quotes inside the string are not
        // escaped.
        return value.isString() ? QLatin1Char('"') + value.toString() + QLatin1Char('"') : value.toString();
    case ExpressionNode::ElementConstant:
        return QLatin1Char('<') + node->text() + QLatin1Char('>');
    case ExpressionNode::PropertyMember:
        return QStringLiteral("p:") + propertyKeyword(value.propertyId());
    case ExpressionNode::CustomMember:
        return QStringLiteral("c:") + value.toString();
    case ExpressionNode::IndexedMember:
        return QStringLiteral("(i:") + propertyKeyword(value.propertyId()) + rest + QLatin1Char(')');
    case ExpressionNode::SelectorReference:
        return QStringLiteral("sel:") + node->text();
    case ExpressionNode::BuiltinCall:
        // Keeps the node's text up to its first bracket, so "abs(x)" would print as "abs".
        return QStringLiteral("(call:") + node->text().section(QLatin1Char('('), 0, 0) + rest + QLatin1Char(')');
    case ExpressionNode::MemberCall:
        return QStringLiteral("(fn:") + functionKeyword(value.functionId()) + rest + QLatin1Char(')');
    case ExpressionNode::MemberAccess:
        return QStringLiteral("(.") + rest + QLatin1Char(')');
    case ExpressionNode::Assignment:
        return QStringLiteral("(=") + rest + QLatin1Char(')');
    case ExpressionNode::Variable:
        return QLatin1Char('$') + node->text();
    case ExpressionNode::NoOp:
        return QStringLiteral("noop");
    // The remaining kinds are told apart below by their evaluation function instead.
    default:
        break;
    }
    struct Name {
        NodeEvaluation evaluation;
        const char *name;
    };
    // An operator is recognised by the function that evaluates it, so a new one needs a row here
    // to print under its own sign.
    static const Name names[] = {
        {opBlock, "{"},   {opIf, "if"},       {opWhile, "while"}, {opReturn, "return"},  {opAdd, "+"},
        {opSubtract, "-"}, {opMultiply, "*"}, {opDivide, "/"},    {opNegate, "neg"},     {opNot, "!"},
        {opAnd, "&&"},    {opOr, "||"},       {opEqual, "=="},    {opNotEqual, "!="},    {opLess, "<"},
        {opLessEqual, "<="}, {opGreater, ">"}, {opGreaterEqual, ">="},
    };
    for (const Name &name : names) {
        if (node->evaluation() == name.evaluation)
            return QLatin1Char('(') + QLatin1String(name.name) + rest + QLatin1Char(')');
    }
    // An operator missing from the table still prints its children, after a question mark.
    return QStringLiteral("(?") + rest + QLatin1Char(')');
}
