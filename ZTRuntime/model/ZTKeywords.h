// The four keyword vocabularies of the script language. A keyword's position in its table is its
// id and the value of its enumerator; every stage after the text works with the ids.
#pragma once

#include <QDebug>
#include <QString>

#include "model/generated/ZTKeywordIds.h"

namespace zentrel {

constexpr int kTypeCount = 53;
constexpr int kAttributeCount = 249;
constexpr int kPropertyCount = 388;
constexpr int kFunctionCount = 142;
static_assert(IT_COUNT == kTypeCount, "type table size");
static_assert(MEM_WINDOWSIZE == kAttributeCount - 1, "attribute table size");
static_assert(PROP_Z == kPropertyCount - 1, "property table size");
static_assert(FUNC_ZOFP == kFunctionCount - 1, "function table size");

// Indexed by id. The type table is in its fixed order; the other three are in ascending
// code-unit order (attribute 0 is "1").
extern const char *const ztTypeNames[kTypeCount];
extern const char *const ztAttributeNames[kAttributeCount];
extern const char *const ztPropertyNames[kPropertyCount];
extern const char *const ztFunctionNames[kFunctionCount];

// The keyword of an id; empty outside the table.
QString typeKeyword(int id);
QString attributeKeyword(int id);
QString propertyKeyword(int id);
QString functionKeyword(int id);

// The id of a key in an alphabetical table of lower-case keywords, or -1. The key is lower-cased;
// a key whose first character is no letter a-z is never found. The four vocabularies are looked
// up through the schema registry instead.
int findKeywordIndex(const QString &key, const char *const *table, int count);

// "ZTTYPE(48:trial)", "ZTTYPE(-1:IT_UNKNOWN)", "ZTTYPE(53:UNKNOWN?!)" and likewise for the others.
QDebug operator<<(QDebug debug, ZTTYPE id);
QDebug operator<<(QDebug debug, ZTATTRIBUTE id);
QDebug operator<<(QDebug debug, ZTPROPERTY id);
QDebug operator<<(QDebug debug, ZTFUNCTION id);

} // namespace zentrel
