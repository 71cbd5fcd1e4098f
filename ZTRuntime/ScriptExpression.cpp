// First form: only literal numbers and quoted texts parse; everything else fails silently until
// the expression parser exists.
#include "ScriptExpression.h"

#include "AttributeSyntax.h"

namespace zentrel {

namespace {

bool parseLiteral(const QString &text, ScriptValue &value)
{
    const QString t = trimBlanks(text);
    if (t.isEmpty())
        return false;
    if (t.size() >= 2 && t.startsWith(QLatin1Char('"')) && t.endsWith(QLatin1Char('"'))
        && t.indexOf(QLatin1Char('"'), 1) == t.size() - 1) {
        value = t.mid(1, t.size() - 2);
        return true;
    }
    bool ok = false;
    const qint64 integer = t.toLongLong(&ok, 10);
    if (ok) {
        value = integer;
        return true;
    }
    const double real = QLocale::c().toDouble(t, &ok);
    if (ok) {
        value = real;
        return true;
    }
    return false;
}

} // namespace

bool ScriptExpression::parse(PropertyBag *owner, const QString &text, bool quiet)
{
    Q_UNUSED(quiet)
    _owner = owner;
    _tree = nullptr;
    _value.clear();
    return parseLiteral(text, _value);
}

const ScriptValue &ScriptExpression::evaluate()
{
    if (!_tree)
        return _value;
    // First form: trees do not exist before the parser does.
    return sharedEmptyValue();
}

QString ScriptExpression::text() const
{
    // First form: a tree's source text comes with the expression tree.
    return _value.toString();
}

bool ScriptExpression::isEmpty() const { return !_tree && _value.isNull(); }

void ScriptExpression::setValue(const ScriptValue &value)
{
    _tree = nullptr;
    _value = value;
}

void ScriptExpression::reset()
{
    _tree = nullptr;
    _value.clear();
    _variables.clear();
}

const ScriptValue &ScriptExpression::sharedEmptyValue()
{
    static const ScriptValue empty;
    return empty;
}

} // namespace zentrel
