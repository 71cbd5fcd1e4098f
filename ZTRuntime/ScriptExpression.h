// First form: the parse reads literal constants only; evaluation of trees, execute,
// variables, pixel conversions and element collection come with the expression parser.
// A value of an attribute or property that may depend on the run: a ScriptValue that may carry
// a parsed expression tree, evaluated again on every read; without a tree a plain constant.
#pragma once

#include "ScriptValue.h"

#include <QHash>
#include <QString>

namespace zentrel {

class ExpressionNode;
class PropertyBag;

class ScriptExpression
{
public:
    ScriptExpression() = default;
    ScriptExpression(const ScriptValue &value) : _value(value) {}
    ScriptExpression(ExpressionNode *tree, PropertyBag *owner) : _tree(tree), _owner(owner) {}

    // Owner, tree and value are replaced; the variables stay. With quiet nothing is reported.
    bool parse(PropertyBag *owner, const QString &text, bool quiet = false);
    // The held value for a constant.
    const ScriptValue &evaluate();
    QString text() const;
    bool isEmpty() const;
    void setValue(const ScriptValue &value);
    void reset();

    const ScriptValue &value() const { return _value; }
    ExpressionNode *tree() const { return _tree; }
    PropertyBag *owner() const { return _owner; }

    // The one process-wide empty value returned for a failed evaluation; never changed.
    static const ScriptValue &sharedEmptyValue();

private:
    ScriptValue _value;
    ExpressionNode *_tree = nullptr;              // belongs to the Script that parsed it
    QHash<QString, ExpressionNode *> _variables;  // the locals declared with var
    PropertyBag *_owner = nullptr;                // reports evaluation errors; not owned
};

} // namespace zentrel
