/*
 * Gives scriptable objects their identity and their way of reporting. Construction finds the
 * type's schema, sets the name and enters an object that is not owned in the current Script's map;
 * the destructor takes it out. The report methods end in report, which makes a notification for
 * the outermost owner and passes it to addNotification. While the Script is built, messages only
 * collect until writeDefinitionHeader posts them; otherwise they are posted at once. Access by
 * name looks up the schema entry, then reads or writes by its id.
 */
#include "model/PropertyBag.h"

#include "script/ErrorTable.h"
#include "script/Script.h"
#include "values/ScriptValue.h"
#include "model/ZTKeywords.h"
#include "model/ZTSchemaRegistry.h"

namespace zentrel {

namespace {

// Decides what errorCount and writeDefinitionHeader count, and which messages make report abort a
// running batch.
bool isErrorLevel(NotificationType type)
{
    return type == NotificationType::ScriptError || type == NotificationType::ExecutionError;
}

} // namespace

// The name is set before the map entry because the key is made from the qualified name. A
// complaint about the name is then already in the own list, from where a refused object hands it
// on. _createdWithName records the argument, so a later setName leaves it alone.
PropertyBag::PropertyBag(int type, const QString &name, PropertyBag *parent, bool owned)
    : _type(type), _typeName(typeKeyword(type)), _owned(owned), _parent(parent)
{
    _schema = ZTSchemaRegistry::typeSchema(type, &_priorityCount);
    if (!_schema)
        _priorityCount = 0;
    _createdWithName = !name.isEmpty();
    PropertyBag::setName(name);
    Script *script = Script::current();
    if (!owned && script)
        enterInElementMap(script);
}

// Fixes the key for the object's lifetime: a later setName changes the qualified name but neither
// _objectKey nor the map entry.
void PropertyBag::enterInElementMap(Script *script)
{
    _registry = script->registryCell();
    // Lower case makes names that differ only in case collide, so Text.Intro and text.intro share
    // one key.
    _objectKey = _qualifiedName.toLower();
    QHash<QString, PropertyBag *> &objects = script->objects();
    PropertyBag *holder = objects.value(_objectKey, nullptr);
    // A nameless object has its bare type name as key, so a second nameless one of that type finds
    // the key taken.
    const bool nameRequired = !_hasName && !ZTSchemaRegistry::isSingleInstanceType(_type);
    // A refused object is still built and parsed; its messages are kept by the object that holds
    // its key (the same header line), so they are posted with that one's.
    _refused = holder != nullptr;
    if (_refused) {
        // Messages from before the refusal, such as one about invalid characters in the name, move
        // to the holder's side, where later ones will go too.
        PropertyBag *keeper = holder->outermostOwner()->messageHolder();
        for (const NotificationRef &n : qAsConst(_notifications))
            keeper->_notifications.append(n);
        _notifications.clear();
        // An object that lacks a required name gets only the missing name message below, not one
        // about a duplicate as well.
        if (!nameRequired)
            holder->reportScriptError2(ErrDefinedMoreThanOnce, _typeName, _name);
    }
    // Comes after _refused is set, so that messageHolder can already direct the message to the
    // holder.
    if (nameRequired)
        reportError(ErrMissingElementName);
    if (!_refused && !_objectKey.isEmpty()) {
        objects.insert(_objectKey, this);
        _enteredInObjects = true;
    }
}

// An object that was owned, refused or made without a Script has no map entry to remove.
PropertyBag::~PropertyBag()
{
    if (!_enteredInObjects)
        return;
    // Null once the Script is gone, and its map must not be touched then.
    if (Script *script = registryScript()) {
        QHash<QString, PropertyBag *> &objects = script->objects();
        const auto it = objects.find(_objectKey);
        // The key may lead to another object by now, so the entry is erased only if it is this
        // one.
        if (it != objects.end() && it.value() == this)
            objects.erase(it);
    }
}

bool PropertyBag::getProperty(int, ScriptValue &, int) { return false; }

bool PropertyBag::setProperty(int, const ScriptValue &, int) { return false; }

bool PropertyBag::getPropertyByName(const QString &name, ScriptValue &value)
{
    const ZTSchemaEntry *entry = ZTSchemaRegistry::findPropertyEntry(_type, name);
    return entry && getProperty(entry->id, value, -1);
}

// The read-only test is made here, before setProperty, and a refused write is reported under the
// qualified name. An unknown name returns false without a message.
bool PropertyBag::setPropertyByName(const QString &name, const ScriptValue &value)
{
    const ZTSchemaEntry *entry = ZTSchemaRegistry::findPropertyEntry(_type, name);
    if (!entry)
        return false;
    if ((entry->flags & 0xff) & kEntryReadOnly) {
        report(errorText(ErrReadOnlyProperty).arg(name, qualifiedName()), NotificationType::ScriptError, ErrNone);
        return false;
    }
    return setProperty(entry->id, value, -1);
}

int PropertyBag::callFunction(int, QList<ScriptValue> &, ScriptValue &) { return kResultNotSupported; }

bool PropertyBag::isStimulus() const { return ZTSchemaRegistry::isStimulusType(type()); }

bool PropertyBag::hasProperty(const QString &name) const
{
    return ZTSchemaRegistry::findPropertyEntry(type(), name) != nullptr;
}

// The range is tested first, so propertyKeyword is asked only for ids from 0 to kPropertyCount -
// 1.
bool PropertyBag::hasPropertyId(int propertyId) const
{
    return propertyId >= 0 && propertyId < kPropertyCount
        && ZTSchemaRegistry::findPropertyEntry(type(), propertyKeyword(propertyId)) != nullptr;
}

bool PropertyBag::hasCustomProperty(const QString &) const { return false; }

bool PropertyBag::hasFunction(const QString &name) const
{
    return ZTSchemaRegistry::memberFunctionId(type(), name) != -1;
}

// With type name text, the name intro gives the qualified name text.intro, while an empty name
// makes both equal to text. A name with invalid characters is reported but still kept.
void PropertyBag::setName(const QString &name)
{
    _hasName = !name.isEmpty();
    if (_hasName) {
        _name = name;
        _qualifiedName = QStringLiteral("%1.%2").arg(_typeName, name);
    } else {
        _name = _qualifiedName = _typeName;
    }
    if (!_name.isEmpty() && !ZTSchemaRegistry::isValidElementName(_name)) {
        report(QStringLiteral("<%1 %2> element name contains invalid characters.").arg(_typeName, _name),
               NotificationType::ScriptError, ErrNone);
    }
}

int PropertyBag::indexedPropertyId() const { return _schema ? _schema->defaultIndexedProperty : -1; }

const ZTSchemaEntry *PropertyBag::propertyEntry(int propertyId) const
{
    if (propertyId < 0 || propertyId >= kPropertyCount)
        return nullptr;
    return ZTSchemaRegistry::findPropertyEntry(type(), propertyKeyword(propertyId));
}

// Only neighbours are compared: errors A, A, B, A count as three.
int PropertyBag::errorCount() const
{
    int count = 0;
    for (int i = 0; i < _notifications.size(); ++i) {
        const NotificationRef &n = _notifications.at(i);
        if (i > 0 && n == _notifications.at(i - 1))
            continue;
        if (isErrorLevel(n->type()))
            ++count;
    }
    return count;
}

// Lists the properties getProperty can answer, labelled with the qualified name and the keyword;
// the others are left out.
void PropertyBag::collectPropertyValues(PropertyValueList &values)
{
    if (!_schema)
        return;
    for (int i = 0; i < _schema->propertyCount; ++i) {
        const int id = _schema->properties[i].id;
        ScriptValue value;
        if (getProperty(id, value, -1))
            values.append({QStringLiteral("%1.%2").arg(qualifiedName(), propertyKeyword(id)), value.toString()});
    }
}

PropertyBag *PropertyBag::outermostOwner()
{
    PropertyBag *owner = this;
    while (owner->_parent)
        owner = owner->_parent;
    return owner;
}

// Falls back to this object when the Script is gone or the key is no longer held by another one,
// so a message always has a list to go to.
PropertyBag *PropertyBag::messageHolder()
{
    if (!_refused)
        return this;
    Script *script = registryScript();
    PropertyBag *holder = script ? script->objects().value(_objectKey, nullptr) : nullptr;
    return holder && holder != this ? holder : this;
}

void PropertyBag::reportError(int code) { report(errorText(code), NotificationType::ScriptError, code); }

void PropertyBag::reportScriptError(int code, const QString &a)
{
    report(errorText(code).arg(a), NotificationType::ScriptError, code);
}

void PropertyBag::reportScriptError2(int code, const QString &a, const QString &b)
{
    // Both texts go in with one arg call, so a %2 that happens to stand in the first is not
    // replaced by the second.
    report(errorText(code).arg(a, b), NotificationType::ScriptError, code);
}

void PropertyBag::reportErrorNumber(int code, qint64 n)
{
    report(errorText(code).arg(n), NotificationType::ScriptError, code);
}

void PropertyBag::reportErrorNumber2(int code, const QString &a, qint64 n)
{
    report(errorText(code).arg(a).arg(n), NotificationType::ScriptError, code);
}

void PropertyBag::reportErrorNumbers(int code, qint64 n1, qint64 n2)
{
    // Each arg call fills the lowest marker still open, so the numbers must be given in marker
    // order.
    report(errorText(code).arg(n1).arg(n2), NotificationType::ScriptError, code);
}

void PropertyBag::reportErrorNumbers3(int code, qint64 n1, qint64 n2, qint64 n3)
{
    report(errorText(code).arg(n1).arg(n2).arg(n3), NotificationType::ScriptError, code);
}

void PropertyBag::reportErrorText(const QString &text) { report(text, NotificationType::ScriptError, ErrNone); }

// The level decides whether the message counts as an error, so during building it does;
// reportWarningText stays a warning in both states.
void PropertyBag::reportWarning(const QString &text)
{
    const Script *script = Script::current();
    const bool building = script && script->isBuilding();
    report(text, building ? NotificationType::ScriptError : NotificationType::ScriptWarning, ErrNone);
}

void PropertyBag::reportWarningText(const QString &text) { report(text, NotificationType::ScriptWarning, ErrNone); }

void PropertyBag::reportScriptWarning(int code, const QString &a)
{
    report(errorText(code).arg(a), NotificationType::ScriptWarning, code);
}

void PropertyBag::reportScriptWarning2(int code, const QString &a, const QString &b)
{
    report(errorText(code).arg(a, b), NotificationType::ScriptWarning, code);
}

void PropertyBag::reportWarningCode(int code)
{
    report(errorText(code), NotificationType::ScriptWarning, code);
}

void PropertyBag::reportText(const QString &text, NotificationType level) { report(text, level, 0); }

// Without a current Script the message is dropped. The notification names the outermost owner and
// the attribute being read, even when an owned object reports.
void PropertyBag::report(const QString &text, NotificationType level, int code)
{
    Script *script = Script::current();
    if (!script)
        return;
    PropertyBag *owner = outermostOwner();
    owner->addNotification(
        Notification::createForElement(level, code, text, owner, script->currentAttributeName()));
    // Errors found during building do not abort; they are counted when the definitions are written
    // out.
    if (isErrorLevel(level) && !script->isBuilding())
        script->setAbortBatch(true);
}

// The first command of an attribute wins: later calls with the same name in either case change
// nothing.
void PropertyBag::setAttributeLineOffset(const QString &attributeName, int lines)
{
    for (const QPair<QString, int> &entry : qAsConst(_attributeLineOffsets)) {
        if (entry.first.compare(attributeName, Qt::CaseInsensitive) == 0)
            return;
    }
    _attributeLineOffsets.append(qMakePair(attributeName, lines));
}

int PropertyBag::lineOfAttribute(const QString &attributeName) const
{
    if (_definingLine <= 0)
        return 0;
    if (!attributeName.isEmpty()) {
        for (const QPair<QString, int> &entry : _attributeLineOffsets) {
            if (entry.first.compare(attributeName, Qt::CaseInsensitive) == 0)
                return _definingLine + entry.second;
        }
    }
    return _definingLine;
}

// The message is stored first in every state. It is posted here only when a Script exists and is
// not being built, since writeDefinitionHeader posts the collected ones.
void PropertyBag::addNotification(const NotificationRef &notification)
{
    outermostOwner()->messageHolder()->_notifications.append(notification);
    Script *script = Script::current();
    if (!script || script->isBuilding())
        return;
    switch (notification->type()) {
    case NotificationType::ScriptError: {
        NotificationRef posted = notification;
        // Outside building, a script error is posted as an execution error and counted once in the
        // Script.
        posted->setType(NotificationType::ExecutionError);
        postNotification(posted);
        script->addErrorCount(1);
        break;
    }
    case NotificationType::ExecutionError:
        postNotification(notification);
        script->addErrorCount(1);
        break;
    default:
        postNotification(notification);
        break;
    }
}

// An owned object writes nothing, because its messages are kept by its outermost owner. A message
// that does not differ from the one just before it is neither posted nor counted.
int PropertyBag::writeDefinitionHeader()
{
    if (_parent)
        return 0;
    const QString header = _createdWithName ? QStringLiteral("<%1 %2>\n").arg(_typeName, _name)
                                            : QStringLiteral("<%1>\n").arg(_typeName);
    postNotification(Notification::create(NotificationType::Text, ErrNone, header));
    int errors = 0;
    for (int i = 0; i < _notifications.size(); ++i) {
        const NotificationRef &n = _notifications.at(i);
        if (i > 0 && !n->differsFrom(*_notifications.at(i - 1)))
            continue;
        postNotification(n);
        if (isErrorLevel(n->type()))
            ++errors;
    }
    return errors;
}

} // namespace zentrel
