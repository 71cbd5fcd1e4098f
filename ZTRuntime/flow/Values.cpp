/*
 * Runs each command of the element's body as a script expression and keeps the result under the
 * command's name, then answers reads and assignments of those names. parseEarly makes the first
 * pass and applyValues(false) the normal one. Both share _consumed, the indexes of commands
 * already dealt with, so a command that gave a value early is not evaluated again. Names are
 * stored and looked up in lower case, and one that is not defined here goes on to Element.
 */
#include "flow/Values.h"

#include "script/Script.h"
#include "values/ScriptExpression.h"

namespace zentrel {

namespace {

// Tells the running script which element and attribute the work belongs to; without a current
// script nothing happens.
void setContext(Element *element, const QString &attribute)
{
    if (Script *script = Script::current()) {
        script->setCurrentElement(element);
        script->setCurrentAttributeName(attribute);
    }
}

} // namespace

void Values::parseEarly()
{
    reportScriptProgress(QStringLiteral("Early parsing %1").arg(typeName()));
    applyDefaults();
    if (!attributeCommands().isEmpty()) {
        resetAttributes();
        applyValues(true);
        validate();
        reportScriptProgress(QStringLiteral("Finished early parsing %1").arg(typeName()));
    }
}

bool Values::applyValues(bool early)
{
    bool ok = true;
    const QList<AttributeCommand> commands = attributeCommands();
    for (int i = 0; i < commands.size(); ++i) {
        // Indexes, not names, mark what is done. With "x" at 0 and "X" at 1, the early pass
        // consumes 0 and skips 1 in silence; the normal pass then skips 0 and reports 1.
        if (_consumed.contains(i))
            continue;
        const AttributeCommand &command = commands.at(i);
        setContext(this, command.name);
        const QString key = command.name.toLower();
        if (_namedValues.contains(key)) {
            // Reported once, by the normal pass, which sees the definitions of both passes.
            if (!early) {
                reportErrorText(QStringLiteral("The value '%1' is defined more than once.").arg(command.name));
                ok = false;
            }
            continue;
        }
        const QString text = command.value.trimmed();
        ScriptExpression expression;
        if (!expression.parse(this, text, true)) {
            if (!early) {
                reportScriptError(ErrInvalidSyntax, text);
                ok = false;
            }
            continue;
        }
        ScriptValue result;
        // The early pass keeps a result only when execute succeeds, so a failed command stays for
        // the normal pass. The normal pass stores whatever came out, so that the name is defined
        // afterwards.
        if (expression.execute(result, early) || !early) {
            if (!_namedValues.contains(key))
                _order << key;
            _namedValues.insert(key, result);
            _consumed.insert(i);
        }
    }
    setContext(nullptr, QString());
    if (!early) {
        // Duplicates and commands that did not parse were not marked above. Marking the whole list
        // stops hasPendingCommand from answering for them.
        for (int i = 0; i < commands.size(); ++i)
            _consumed.insert(i);
    }
    return ok;
}

bool Values::copyMatchingValues(const Values &source)
{
    bool all = true;
    for (const QString &name : qAsConst(_order)) {
        // A name the source lacks does not stop the loop; the later names are still copied.
        if (source.hasCustomProperty(name))
            _namedValues[name] = source.value(name);
        else
            all = false;
    }
    return all;
}

bool Values::getPropertyByName(const QString &name, ScriptValue &value)
{
    const auto it = _namedValues.constFind(name.toLower());
    if (it == _namedValues.constEnd())
        return Element::getPropertyByName(name, value);
    value = it.value();
    return true;
}

bool Values::setPropertyByName(const QString &name, const ScriptValue &value)
{
    const auto it = _namedValues.find(name.toLower());
    if (it == _namedValues.end())
        return Element::setPropertyByName(name, value);
    it.value() = value;
    return true;
}

bool Values::hasCustomProperty(const QString &name) const
{
    const QString key = name.toLower();
    return _namedValues.contains(key) || hasPendingCommand(*this, key, _consumed);
}

ScriptValue Values::value(const QString &name) const { return _namedValues.value(name.toLower()); }

void Values::collectPropertyValues(PropertyValueList &values)
{
    Element::collectPropertyValues(values);
    for (const QString &name : qAsConst(_order))
        values.append({QStringLiteral("%1.%2").arg(qualifiedName(), name), _namedValues.value(name).toString()});
}

bool hasPendingCommand(const Element &element, const QString &key, const QSet<int> &applied)
{
    const QList<AttributeCommand> &commands = element.attributeCommands();
    for (int i = 0; i < commands.size(); ++i) {
        if (!applied.contains(i) && commands.at(i).name.toLower() == key)
            return true;
    }
    return false;
}

} // namespace zentrel
