// The language schema: which attributes, properties and member functions belong to which element
// type, and the registry that answers those questions by name. The 53 records are constant data;
// the registry turns them into hash maps once, on first use.
#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

#include "values/BuiltinFunctions.h"
#include "model/ZTKeywords.h"

namespace zentrel {

// One list entry of a record. In a priority-attribute entry bit 0 marks a mandatory attribute;
// in a property entry bit 0 marks a read-only property. Only the low byte is tested.
struct ZTSchemaEntry {
    qint16 id;
    quint16 flags;
};

constexpr quint16 kEntryMandatory = 0x01;
constexpr quint16 kEntryReadOnly = 0x01;

enum ZTTypeFlag : quint32 {
    kTypeStimulus = 1u << 0,
    kTypeVisualStimulus = 1u << 1,
    kTypeBit2 = 1u << 2,             // carried by the records; nothing reads it
    kTypeBuiltinObject = 1u << 4,    // provided without a declaration; nothing reads it
    kTypeSingleInstance = 1u << 5,
    kTypeUserDefinedMembers = 1u << 6,
};

constexpr int kMaxPriorityAttributes = 7;
constexpr int kMaxAttributes = 55;
constexpr int kMaxProperties = 97;
constexpr int kMaxMemberFunctions = 10;

struct ZTTypeSchema {
    ZTSchemaEntry priorityAttributes[kMaxPriorityAttributes];  // in the order they are applied
    ZTSchemaEntry attributes[kMaxAttributes];
    ZTSchemaEntry properties[kMaxProperties];
    qint16 memberFunctions[kMaxMemberFunctions];
    quint8 priorityCount;
    quint8 attributeCount;
    quint8 propertyCount;
    quint8 functionCount;
    qint32 defaultIndexedProperty;  // PROP_UNKNOWN for none
    quint32 flags;                  // ZTTypeFlag bits
};

// Indexed by ZTTYPE id.
extern const ZTTypeSchema ztTypeSchemas[kTypeCount];

class ZTSchemaRegistry
{
public:
    // Built on the first call; null once it has been destroyed at process exit. Every query
    // below answers unknown (null, -1, false, empty) when there is no registry.
    static const ZTSchemaRegistry *instance();

    // Lower-case the name first.
    static int typeIdForName(const QString &name);
    static bool isValidAttribute(int type, const QString &name);
    static bool isValidAttributeForTypeName(const QString &typeName, const QString &name);
    static int attributeIdForName(int type, const QString &name);
    static const ZTSchemaEntry *findPropertyEntry(int type, const QString &name);
    static int memberFunctionId(int type, const QString &name);

    // Compare the name as given: only lower-case names are found.
    static int propertyIdForName(const QString &name);
    static int functionIdForName(const QString &name);
    static const ZTBuiltinFunction *findBuiltinFunction(const QString &name);

    static QString builtinFunctionName(BuiltinFunction implementation);

    static const ZTTypeSchema *typeSchema(int type, int *priorityCount = nullptr);
    static bool isStimulusType(int type);
    static bool isVisualStimulusType(int type);
    static bool isSingleInstanceType(int type);
    static bool hasUserDefinedMembers(int type);
    static bool isValuesOrParameters(int type);
    static bool isValidElementName(const QString &text);

    ZTSchemaRegistry(const ZTSchemaRegistry &) = delete;
    ZTSchemaRegistry &operator=(const ZTSchemaRegistry &) = delete;
    ~ZTSchemaRegistry();

private:
    ZTSchemaRegistry();
    struct Maps;
    std::unique_ptr<Maps> _maps;
    friend struct RegistryHolder;
};

} // namespace zentrel
