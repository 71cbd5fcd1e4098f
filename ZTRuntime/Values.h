// First form: typed value readers and the early-parse progress lines beyond the two below are
// still missing; each member is kept as the expression its text parses to.
// The values element (and, with type parameters, the parameters element): user-defined members
// that expressions read and write by name.
#pragma once

#include "Element.h"
#include "Script.h"
#include "ScriptExpression.h"
#include "ZTKeywords.h"

#include <QHash>
#include <QStringList>

namespace zentrel {

class Values : public Element
{
public:
    explicit Values(int type = IT_VALUES) : Element(type, QString()) {}

    // Parsed before the other elements, so that expressions elsewhere can read the members.
    void parseEarly()
    {
        reportScriptProgress(QStringLiteral("Early parsing %1").arg(typeName()));
        parse();
        reportScriptProgress(QStringLiteral("Finished early parsing %1").arg(typeName()));
    }

    // Every member the source also defines takes the source's value.
    void copyMatchingValues(const Values &source)
    {
        for (const QString &name : qAsConst(_order)) {
            const auto it = source._members.constFind(name);
            if (it != source._members.constEnd())
                _members[name] = it.value();
        }
    }

    bool setAttribute(const AttributeCommand &command) override
    {
        if (command.name.isEmpty())
            return Element::setAttribute(command);
        ScriptExpression member;
        member.parse(this, command.value.trimmed());
        if (!_members.contains(command.name))
            _order << command.name;
        _members.insert(command.name, member);
        return true;
    }

    bool getPropertyByName(const QString &name, ScriptValue &value) override
    {
        const auto it = _members.find(name.toLower());
        if (it == _members.end())
            return Element::getPropertyByName(name, value);
        value = it.value().evaluate();
        return true;
    }

    bool setPropertyByName(const QString &name, const ScriptValue &value) override
    {
        const auto it = _members.find(name.toLower());
        if (it == _members.end())
            return Element::setPropertyByName(name, value);
        it.value().setValue(value);
        return true;
    }

    bool hasCustomProperty(const QString &name) const override { return _members.contains(name.toLower()); }
    const QStringList &memberNames() const { return _order; }

private:
    QHash<QString, ScriptExpression> _members;  // by lower-cased name
    QStringList _order;                         // in the order first defined
};

} // namespace zentrel
