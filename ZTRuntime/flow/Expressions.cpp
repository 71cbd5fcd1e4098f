/*
 * Turns the commands of the element's body into named expressions and evaluates them whenever they
 * are read. Applying parses a command and stores it under its lower-cased name; a read by name or
 * a listing of all values then runs a copy of the stored expression. The indexes of applied
 * commands link the two stages: they keep a command from being applied twice, and they let a name
 * be known while its command is still waiting.
 */
#include "flow/Expressions.h"

#include "values/ExpressionNode.h"
#include "script/Script.h"
#include "flow/Values.h"

namespace zentrel {

bool Expressions::applyAttributes()
{
    bool ok = true;
    const QList<AttributeCommand> commands = attributeCommands();
    Script *script = Script::current();
    for (int i = 0; i < commands.size(); ++i) {
        if (_consumed.contains(i))
            continue;
        // Marked before parsing, so a command that fails is not tried and reported again by a
        // later call.
        _consumed.insert(i);
        const AttributeCommand &command = commands.at(i);
        if (script) {
            script->setCurrentElement(this);
            script->setCurrentAttributeName(command.name);
        }
        const QString key = command.name.toLower();
        const bool defined = _namedExpressions.contains(key);
        if (defined) {
            reportErrorText(QStringLiteral("The expression '%1' is defined more than once.").arg(command.name));
            ok = false;
        }
        ScriptExpression expression;
        if (!expression.parse(this, command.value.trimmed(), true)) {
            reportScriptError(ErrInvalidSyntax, command.name);
            ok = false;
        }
        // The first definition stands; a repeated one is parsed only for its errors.
        if (!key.isEmpty() && !defined) {
            _namedExpressions.insert(key, expression);
            _order << key;
        }
    }
    if (script) {
        script->setCurrentElement(nullptr);
        script->setCurrentAttributeName(QString());
    }
    return ok;
}

bool Expressions::getPropertyByName(const QString &name, ScriptValue &value)
{
    const auto it = _namedExpressions.constFind(name.toLower());
    if (it == _namedExpressions.constEnd())
        return Element::getPropertyByName(name, value);
    ScriptExpression copy = it.value();
    if (copy.execute(value, false))
        return true;
    if (ExpressionNode::isUnwinding()) {
        // Too deep: the outermost evaluation reports it once; every level between gives the
        // empty value instead of a failure of its own.
        value.clear();
        return true;
    }
    return false;
}

bool Expressions::hasCustomProperty(const QString &name) const
{
    const QString key = name.toLower();
    return _namedExpressions.contains(key) || hasPendingCommand(*this, key, _consumed);
}

void Expressions::collectPropertyValues(PropertyValueList &values)
{
    Element::collectPropertyValues(values);
    // Follows the order of definition, which the hash does not keep. Expressions that fail are
    // left out.
    for (const QString &name : qAsConst(_order)) {
        ScriptExpression copy = _namedExpressions.value(name);
        ScriptValue value;
        if (copy.execute(value, true))
            values.append({QStringLiteral("%1.%2").arg(qualifiedName(), name), value.toString()});
    }
}

} // namespace zentrel
