// The values element (and, with type parameters, the parameters element): named values that a
// script defines in its body and expressions elsewhere read and assign by name. Each value is
// evaluated once, when its definition is applied: quietly in the early pass, before the other
// elements exist, and then in the normal pass for the definitions the early pass had to leave.
#pragma once

#include "model/Element.h"
#include "values/ScriptValue.h"
#include "model/ZTKeywords.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace zentrel {

class Values : public Element
{
public:
    explicit Values(int type = IT_VALUES) : Element(type, QString()) {}

    // Parsed before the other elements, so that expressions elsewhere can read the values.
    void parseEarly();
    // Every value the source also defines takes the source's value; false when the source
    // lacks any of them (those keep their own).
    bool copyMatchingValues(const Values &source);

    bool applyAttributes() override { return applyValues(false); }
    // The body's commands are read only by applyValues.
    bool setAttribute(const AttributeCommand &) override { return false; }

    bool getPropertyByName(const QString &name, ScriptValue &value) override;
    // Only a defined name can be assigned: assignment never creates one.
    bool setPropertyByName(const QString &name, const ScriptValue &value) override;
    bool hasCustomProperty(const QString &name) const override;
    void collectPropertyValues(PropertyValueList &values) override;

    // The value, or the null value when the name is not defined.
    virtual ScriptValue value(const QString &name) const;
    // In the order first defined, lower-cased.
    const QStringList &memberNames() const { return _order; }

private:
    bool applyValues(bool early);

    QHash<QString, ScriptValue> _namedValues;  // by lower-cased name
    QStringList _order;
    // Commands already applied by a pass; the command list itself stays as it was read.
    QSet<int> _consumed;
};

// Whether the element holds a command of the name (lower case) not applied yet: the named members of
// values and expressions answer as properties before their command runs.
bool hasPendingCommand(const Element &element, const QString &key, const QSet<int> &applied);

} // namespace zentrel
