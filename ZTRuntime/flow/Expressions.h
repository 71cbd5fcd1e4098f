// The expressions element: named expressions that other expressions read by name; each read
// evaluates a copy of the stored expression anew, so a member reflects the state at that moment.
#pragma once

#include "model/Element.h"
#include "values/ScriptExpression.h"
#include "model/ZTKeywords.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace zentrel {

class Expressions : public Element
{
public:
    Expressions() : Element(IT_EXPRESSIONS, QString()) {}

    bool applyAttributes() override;
    // The body's commands are read only by applyAttributes.
    bool setAttribute(const AttributeCommand &) override { return false; }

    // A member read passes the expression layer's depth bound: one that reads itself, directly
    // or through other members, ends there with one report and the empty value.
    bool getPropertyByName(const QString &name, ScriptValue &value) override;
    bool hasCustomProperty(const QString &name) const override;
    void collectPropertyValues(PropertyValueList &values) override;

    const QStringList &memberNames() const { return _order; }

private:
    QHash<QString, ScriptExpression> _namedExpressions;  // by lower-cased name
    QStringList _order;
    QSet<int> _consumed;  // commands applied; the command list stays as it was read
};

} // namespace zentrel
