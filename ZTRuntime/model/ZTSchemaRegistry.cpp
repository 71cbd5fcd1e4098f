/*
 * Answers name and id questions about the schema from hash maps that the constructor fills out of
 * the constant keyword and schema tables. The static queries fetch the single registry through
 * instance(), and those that need the maps give their unknown answer once it has been destroyed.
 * Per-type queries also check the type id before using it as an array index. The maps do not
 * change after construction, except for the reverse table of built-in names, which is filled on
 * demand.
 */
#include "model/ZTSchemaRegistry.h"

#include <QHash>

#include <atomic>
#include <mutex>

namespace zentrel {

namespace {

// Set when the registry is destroyed at exit. A namespace-scope atomic is constant-initialised
// and trivially destructible, so it can still be read after the registry itself is gone.
std::atomic<bool> registryDestroyed{false};

bool isTypeId(int type) { return type >= 0 && type < kTypeCount; }

// Walks the text by code point, so that letters and digits outside the BMP count as one
// character of their own category.
template <typename Accept>
bool everyCodePoint(const QString &text, Accept accept)
{
    // Empty text passes, since no code point is refused. A surrogate pair is joined first: D835
    // DFD8 reaches accept as the single digit 1D7D8. A lone surrogate is handed over as it is, and
    // its category is neither letter nor digit.
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        uint code = text.at(i).unicode();
        if (QChar::isHighSurrogate(code) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            code = QChar::surrogateToUcs4(ushort(code), text.at(i + 1).unicode());
            ++i;
        }
        if (!accept(code))
            return false;
    }
    return true;
}

bool isDecimalDigitText(const QString &text)
{
    // Digits of other scripts count too, such as U+0661; the ASCII branch only spares the category
    // lookup.
    return everyCodePoint(text, [](uint c) {
        if (c < 128)
            return c >= '0' && c <= '9';
        return QChar::category(c) == QChar::Number_DecimalDigit;
    });
}

// Combining marks fall to the default: U+00E9 is accepted, but the same letter written as e
// followed by U+0301 is not.
bool isLetterOrNumberCategory(QChar::Category category)
{
    switch (category) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

} // namespace

// The entry pointers in these maps refer to the constant tables and are not owned.
struct ZTSchemaRegistry::Maps {
    struct TypeMaps {
        QHash<QString, int> attributeIds;  // its keys are the type's attribute-name set
        QHash<QString, const ZTSchemaEntry *> properties;
        QHash<QString, int> functions;
    };
    TypeMaps types[kTypeCount];
    QHash<QString, int> typeIds;
    QHash<QString, int> propertyIds;
    QHash<QString, int> functionIds;
    QHash<QString, const ZTBuiltinFunction *> builtins;

    // Filled on the first call of builtinFunctionName.
    std::once_flag builtinNamesOnce;
    QHash<quintptr, QString> builtinNames;  // keyed by the implementation's address
};

struct RegistryHolder {
    ZTSchemaRegistry registry;
    // The body runs before the registry member is destroyed, so the flag is already up while the
    // maps are being freed.
    ~RegistryHolder() { registryDestroyed.store(true, std::memory_order_release); }
};

ZTSchemaRegistry::ZTSchemaRegistry() : _maps(std::make_unique<Maps>())
{
    // The keys are stored as the tables spell them while most queries lower-case their argument,
    // so a table name containing a capital could not be found by those.
    for (int t = 0; t < kTypeCount; ++t) {
        const ZTTypeSchema &schema = ztTypeSchemas[t];
        Maps::TypeMaps &maps = _maps->types[t];
        _maps->typeIds.insert(QLatin1String(ztTypeNames[t]), t);
        // Only the attributes list is entered. A name that stood in priorityAttributes alone would
        // not be recognised by the attribute queries.
        for (int i = 0; i < schema.attributeCount; ++i) {
            const int id = schema.attributes[i].id;
            maps.attributeIds.insert(QLatin1String(ztAttributeNames[id]), id);
        }
        for (int i = 0; i < schema.propertyCount; ++i) {
            const ZTSchemaEntry &entry = schema.properties[i];
            maps.properties.insert(QLatin1String(ztPropertyNames[entry.id]), &entry);
        }
        for (int i = 0; i < schema.functionCount; ++i) {
            const int id = schema.memberFunctions[i];
            maps.functions.insert(QLatin1String(ztFunctionNames[id]), id);
        }
    }
    for (int id = 0; id < kPropertyCount; ++id)
        _maps->propertyIds.insert(QLatin1String(ztPropertyNames[id]), id);
    for (int id = 0; id < kFunctionCount; ++id)
        _maps->functionIds.insert(QLatin1String(ztFunctionNames[id]), id);
    // Inserting an existing key replaces its value, so if two entries shared a name the later one
    // would be found.
    for (const ZTBuiltinFunction &entry : builtinFunctionTable)
        _maps->builtins.insert(QLatin1String(ztFunctionNames[entry.id]), &entry);
}

ZTSchemaRegistry::~ZTSchemaRegistry() = default;

const ZTSchemaRegistry *ZTSchemaRegistry::instance()
{
    // This test has to come before the static: after exit-time destruction the holder is not built
    // again, and its address would point to a dead object. The acquire pairs with the release in
    // the holder's destructor. Construction of the static itself is thread-safe by the language
    // rules.
    if (registryDestroyed.load(std::memory_order_acquire))
        return nullptr;
    static RegistryHolder holder;
    return &holder.registry;
}

int ZTSchemaRegistry::typeIdForName(const QString &name)
{
    const ZTSchemaRegistry *r = instance();
    return r ? r->_maps->typeIds.value(name.toLower(), -1) : -1;
}

// Tries the type's own list first, then the two kinds of open-ended names. A true answer does not
// promise an id: a name accepted by either fallback still gives -1 from attributeIdForName.
bool ZTSchemaRegistry::isValidAttribute(int type, const QString &name)
{
    const ZTSchemaRegistry *r = instance();
    // Any id outside the table is refused, not only -1.
    if (!r || !isTypeId(type))
        return false;
    const QString lower = name.toLower();
    if (r->_maps->types[type].attributeIds.contains(lower))
        return true;
    // The item element numbers its items by attribute: /1, /2, ... are all its own.
    if (type == IT_ITEM)
        return isDecimalDigitText(lower);
    // For a type with this flag, "my_name" is accepted without being listed, while "my-name" has
    // to be in the type's list because of the hyphen.
    if (ztTypeSchemas[type].flags & kTypeUserDefinedMembers)
        return isValidElementName(lower);
    return false;
}

bool ZTSchemaRegistry::isValidAttributeForTypeName(const QString &typeName, const QString &name)
{
    const int type = typeIdForName(typeName);
    return type >= 0 && isValidAttribute(type, name);
}

int ZTSchemaRegistry::attributeIdForName(int type, const QString &name)
{
    const ZTSchemaRegistry *r = instance();
    if (!r || !isTypeId(type))
        return -1;
    return r->_maps->types[type].attributeIds.value(name.toLower(), -1);
}

// The result points into the constant schema table, so the caller must not free it, and it stays
// valid independently of the registry.
const ZTSchemaEntry *ZTSchemaRegistry::findPropertyEntry(int type, const QString &name)
{
    const ZTSchemaRegistry *r = instance();
    if (!r || !isTypeId(type))
        return nullptr;
    return r->_maps->types[type].properties.value(name.toLower(), nullptr);
}

int ZTSchemaRegistry::memberFunctionId(int type, const QString &name)
{
    const ZTSchemaRegistry *r = instance();
    if (!r || !isTypeId(type))
        return -1;
    return r->_maps->types[type].functions.value(name.toLower(), -1);
}

int ZTSchemaRegistry::propertyIdForName(const QString &name)
{
    const ZTSchemaRegistry *r = instance();
    return r ? r->_maps->propertyIds.value(name, -1) : -1;
}

int ZTSchemaRegistry::functionIdForName(const QString &name)
{
    const ZTSchemaRegistry *r = instance();
    return r ? r->_maps->functionIds.value(name, -1) : -1;
}

const ZTBuiltinFunction *ZTSchemaRegistry::findBuiltinFunction(const QString &name)
{
    const ZTSchemaRegistry *r = instance();
    return r ? r->_maps->builtins.value(name, nullptr) : nullptr;
}

// Reverse lookup from implementation to keyword, empty when the implementation is not in the
// table. If several entries share one implementation, the last of them gives the name.
QString ZTSchemaRegistry::builtinFunctionName(BuiltinFunction implementation)
{
    const ZTSchemaRegistry *r = instance();
    if (!r)
        return QString();
    // The registry is const here, but constness does not pass through the unique_ptr, which is
    // what lets the table be filled late.
    Maps &maps = *r->_maps;
    // Under a once-flag rather than unlocked, so that a caller off the GUI thread cannot race it.
    std::call_once(maps.builtinNamesOnce, [&maps] {
        for (const ZTBuiltinFunction &entry : builtinFunctionTable)
            maps.builtinNames.insert(reinterpret_cast<quintptr>(entry.implementation),
                                    QLatin1String(ztFunctionNames[entry.id]));
    });
    return maps.builtinNames.value(reinterpret_cast<quintptr>(implementation));
}

const ZTTypeSchema *ZTSchemaRegistry::typeSchema(int type, int *priorityCount)
{
    const bool known = instance() && isTypeId(type);
    // The count is written on failure too, so a caller can loop over it without testing the
    // pointer: type 53 gives null and 0.
    if (priorityCount)
        *priorityCount = known ? ztTypeSchemas[type].priorityCount : 0;
    return known ? &ztTypeSchemas[type] : nullptr;
}

namespace {

bool hasTypeFlag(int type, quint32 flag)
{
    // An unknown type has no schema and therefore no flags, so the queries built on this answer
    // false for it.
    const ZTTypeSchema *schema = ZTSchemaRegistry::typeSchema(type);
    return schema && (schema->flags & flag);
}

} // namespace

bool ZTSchemaRegistry::isStimulusType(int type) { return hasTypeFlag(type, kTypeStimulus); }

bool ZTSchemaRegistry::isVisualStimulusType(int type) { return hasTypeFlag(type, kTypeVisualStimulus); }

bool ZTSchemaRegistry::isSingleInstanceType(int type) { return hasTypeFlag(type, kTypeSingleInstance); }

bool ZTSchemaRegistry::hasUserDefinedMembers(int type) { return hasTypeFlag(type, kTypeUserDefinedMembers); }

// Compares ids only, so the answer does not depend on the registry being alive.
bool ZTSchemaRegistry::isValuesOrParameters(int type) { return type == IT_PARAMETERS || type == IT_VALUES; }

bool ZTSchemaRegistry::isValidElementName(const QString &text)
{
    // Needed because everyCodePoint accepts empty text.
    if (text.isEmpty())
        return false;
    // The first character has no rule of its own, so "9a" is a valid name.
    return everyCodePoint(text, [](uint c) {
        if (c < 128) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
                || c == '$';
        }
        return isLetterOrNumberCategory(QChar::category(c));
    });
}

} // namespace zentrel
