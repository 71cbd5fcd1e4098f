/*
 * Sets up a script object's identity and supplies refusing defaults for property and function
 * access by id, for derived classes to override.
 */
#include "PropertyBag.h"

#include "ZTKeywords.h"

namespace zentrel {

PropertyBag::PropertyBag(int type, const QString &name, PropertyBag *parent, bool owned)
    : _type(type), _typeName(typeKeyword(type)), _owned(owned), _parent(parent)
{
    // Named with its class because a call made during construction cannot reach a derived
    // override.
    PropertyBag::setName(name);
}

PropertyBag::~PropertyBag() = default;

bool PropertyBag::getProperty(int, ScriptValue &, int) { return false; }

bool PropertyBag::setProperty(int, const ScriptValue &, int) { return false; }

int PropertyBag::callFunction(int, QList<ScriptValue> &, ScriptValue &) { return 90; }

void PropertyBag::setName(const QString &name)
{
    _hasName = !name.isEmpty();
    if (_hasName) {
        _name = name;
        _qualifiedName = QStringLiteral("%1.%2").arg(_typeName, name);
    } else {
        _name = _qualifiedName = _typeName;
    }
}

} // namespace zentrel
