// The base of every scriptable object: its identity (type, name, qualified name), its owner, and
// the by-id interface through which expressions read and write properties and call functions.
#pragma once

#include <QList>
#include <QString>

namespace zentrel {

class ScriptValue;

class PropertyBag
{
public:
    PropertyBag(int type, const QString &name, PropertyBag *parent, bool owned);
    virtual ~PropertyBag();

    PropertyBag(const PropertyBag &) = delete;
    PropertyBag &operator=(const PropertyBag &) = delete;

    virtual bool getProperty(int propertyId, ScriptValue &value, int index);
    virtual bool setProperty(int propertyId, const ScriptValue &value, int index);
    virtual int callFunction(int functionId, QList<ScriptValue> &arguments, ScriptValue &result);

    virtual QString name() const { return _name; }
    virtual QString qualifiedName() const { return _qualifiedName; }
    virtual QString typeName() const { return _typeName; }
    virtual int type() const { return _type; }
    virtual bool isOwned() const { return _owned; }
    virtual bool isElement() const { return false; }
    virtual bool hasName() const { return _hasName; }

    PropertyBag *parent() const { return _parent; }
    QString definingFile() const { return _definingFile; }
    void setDefiningFile(const QString &path) { _definingFile = path; }

protected:
    virtual void setName(const QString &name);

private:
    int _type;
    QString _name;
    QString _qualifiedName;
    QString _typeName;
    bool _hasName = false;
    bool _owned;
    PropertyBag *_parent;
    QString _definingFile;
};

} // namespace zentrel
// First form: schema record, registration in the current Script, by-name access and reporting
// are still missing.
