/*
 * Checks the schema records, which list for each element type its attributes, properties and
 * member functions, and the registry that answers questions about them. The consistency tests walk
 * the raw tables by type id and compare what they gather with fixed sets and word lists. The
 * lookup tests ask the registry by name or id, including ids outside the table. The last two cover
 * threads that ask for the registry at the same moment and lookups at process exit, which run in a
 * separate program.
 */
#include "model/ZTSchemaRegistry.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QSet>

#include <atomic>
#include <thread>
#include <vector>

using namespace zentrel;

namespace {

// Takes a plain function pointer, so only lambdas without captures can be passed. That is why the
// flag test further down has a collecting lambda of its own.
QSet<int> typesWhere(bool (*predicate)(const ZTTypeSchema &))
{
    QSet<int> types;
    for (int t = 0; t < kTypeCount; ++t) {
        if (predicate(ztTypeSchemas[t]))
            types.insert(t);
    }
    return types;
}

QSet<int> typeSet(std::initializer_list<ZTTYPE> ids)
{
    QSet<int> set;
    for (ZTTYPE id : ids)
        set.insert(id);
    return set;
}

// Selects either the writable or the read-only properties. The names keep the order of the record,
// so the expected lists also check that order.
QStringList propertyNames(const ZTTypeSchema &schema, bool readOnly)
{
    QStringList names;
    for (int i = 0; i < schema.propertyCount; ++i) {
        if (bool(schema.properties[i].flags & kEntryReadOnly) == readOnly)
            names << propertyKeyword(schema.properties[i].id);
    }
    return names;
}

// Serves both attribute lists of a record, since priority attributes and ordinary attributes share
// the entry type.
QStringList attributeNames(const ZTSchemaEntry *entries, int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << attributeKeyword(entries[i].id);
    return names;
}

QStringList functionNames(const ZTTypeSchema &schema)
{
    QStringList names;
    for (int i = 0; i < schema.functionCount; ++i)
        names << functionKeyword(schema.memberFunctions[i]);
    return names;
}

// Empty parts are dropped, so the blank that joins two pieces of a long literal does no harm, and
// an empty text gives an empty list.
QStringList words(const char *text) { return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts); }

} // namespace

TEST(SchemaConsistency, EveryRecordNamesKnownKeywordsWithinCapacity)
{
    EXPECT_EQ(kTypeCount, 53);
    EXPECT_EQ(kAttributeCount, 249);
    EXPECT_EQ(kPropertyCount, 388);
    EXPECT_EQ(kFunctionCount, 142);
    EXPECT_EQ(kBuiltinFunctionCount, 110);

    // The largest counts over all types are gathered here and compared with exact values after the
    // loop, while the capacities only set upper limits.
    int maxPriority = 0, maxAttributes = 0, maxProperties = 0, maxFunctions = 0;
    QSet<int> usedAttributes, usedProperties;
    for (int t = 0; t < kTypeCount; ++t) {
        const ZTTypeSchema &s = ztTypeSchemas[t];
        SCOPED_TRACE(ztTypeNames[t]);
        // The counts drive the loops below, so one above its capacity ends the test before any
        // entry is read through it.
        ASSERT_LE(s.priorityCount, kMaxPriorityAttributes);
        ASSERT_LE(s.attributeCount, kMaxAttributes);
        ASSERT_LE(s.propertyCount, kMaxProperties);
        ASSERT_LE(s.functionCount, kMaxMemberFunctions);
        maxPriority = qMax(maxPriority, int(s.priorityCount));
        maxAttributes = qMax(maxAttributes, int(s.attributeCount));
        maxProperties = qMax(maxProperties, int(s.propertyCount));
        maxFunctions = qMax(maxFunctions, int(s.functionCount));

        QSet<int> attributes;
        for (int i = 0; i < s.attributeCount; ++i) {
            const int id = s.attributes[i].id;
            // Asserted rather than expected, because the id is looked up in the keyword table
            // later on.
            ASSERT_TRUE(id >= 0 && id < kAttributeCount);
            if (i > 0) {
                EXPECT_LT(s.attributes[i - 1].id, id);  // alphabetical, no repeats
            }
            attributes.insert(id);
            usedAttributes.insert(id);
        }
        for (int i = 0; i < s.priorityCount; ++i) {
            // A priority attribute is not a separate kind: it has to appear in the type's ordinary
            // list too, as select does for counter.
            EXPECT_TRUE(attributes.contains(s.priorityAttributes[i].id)) << attributeKeyword(s.priorityAttributes[i].id).toStdString();
            // Mandatory is the only mark a priority entry may carry; any other bit set in flags
            // leaves a remainder here.
            EXPECT_EQ(s.priorityAttributes[i].flags & ~kEntryMandatory, 0);
        }
        for (int i = 0; i < s.propertyCount; ++i) {
            const ZTSchemaEntry &e = s.properties[i];
            ASSERT_TRUE(e.id >= 0 && e.id < kPropertyCount);
            // Writable and read-only properties merge into one alphabetical list.
            if (i > 0) {
                // Strictly rising ids mean that a property cannot be listed both as writable and
                // as read-only.
                EXPECT_LT(s.properties[i - 1].id, e.id);
            }
            EXPECT_EQ(e.flags & ~kEntryReadOnly, 0);
            usedProperties.insert(e.id);
        }
        for (int i = 0; i < s.functionCount; ++i)
            ASSERT_TRUE(s.memberFunctions[i] >= 0 && s.memberFunctions[i] < kFunctionCount);
        // name and typename, where a type has them, are always read-only.
        for (const char *fixed : {"name", "typename"}) {
            // A null entry just means that the type lacks the property, as usermanual does, and is
            // no failure.
            if (const ZTSchemaEntry *e = ZTSchemaRegistry::findPropertyEntry(t, QLatin1String(fixed))) {
                EXPECT_TRUE(e->flags & kEntryReadOnly) << fixed;
            }
        }
        // The mask 0x77 leaves six usable bits, as many as the flags checked in the next test. A
        // seventh flag would need a wider mask.
        EXPECT_EQ(s.flags & ~quint32(0x77), 0u);  // bit 3 and bits 7-31 are zero
    }
    // These are the exact maxima, so a record that grows past the present largest has to be
    // matched here. The checks behind them tie the values to trial and openended.
    EXPECT_EQ(maxPriority, 7);
    EXPECT_EQ(maxAttributes, 55);
    EXPECT_EQ(maxProperties, 97);
    EXPECT_EQ(maxFunctions, 10);
    EXPECT_EQ(ztTypeSchemas[IT_TRIAL].priorityCount, 7);
    EXPECT_EQ(ztTypeSchemas[IT_OPENENDED].attributeCount, 55);
    EXPECT_EQ(ztTypeSchemas[IT_OPENENDED].propertyCount, 97);
    // The lambda captures nothing and therefore converts to the function pointer that typesWhere
    // takes.
    EXPECT_EQ(typesWhere([](const ZTTypeSchema &s) { return s.functionCount == 10; }),
              typeSet({IT_LIKERT, IT_LIST, IT_OPENENDED, IT_SLIDERTRIAL, IT_SURVEYPAGE, IT_TRIAL}));

    // Collects keywords that have an id but appear in no type's record. Going through the ids in
    // ascending order yields the words alphabetically, which is how the expected lists are
    // written.
    QStringList unusedAttributes, unusedProperties;
    for (int id = 0; id < kAttributeCount; ++id) {
        if (!usedAttributes.contains(id))
            unusedAttributes << attributeKeyword(id);
    }
    for (int id = 0; id < kPropertyCount; ++id) {
        if (!usedProperties.contains(id))
            unusedProperties << propertyKeyword(id);
    }
    EXPECT_EQ(unusedAttributes, words("correctkeys finish fixationwindowlength maxfixationtime minfixationtime "
                                      "onmessagereceived responsedevice saccadethreshold videosync"));
    // The word port is unused only as a property. As an attribute it belongs to the port type,
    // whose property is called portnumber.
    EXPECT_EQ(unusedProperties, words("fixationwindowlength lastmessage lastpixelsperdegreex lastpixelsperdegreey "
                                      "maxfixationtime minfixationtime photocapture port saccadethreshold "
                                      "soundcapture"));
}

TEST(SchemaConsistency, MandatoryMarksFlagsAndIndexedProperties)
{
    QStringList mandatory;
    for (int t = 0; t < kTypeCount; ++t) {
        const ZTTypeSchema &s = ztTypeSchemas[t];
        for (int i = 0; i < s.priorityCount; ++i) {
            // The pairs come out by type id and then by priority order, so the expected text
            // depends on both.
            if (s.priorityAttributes[i].flags & kEntryMandatory)
                mandatory << typeKeyword(t) + QLatin1Char('/') + attributeKeyword(s.priorityAttributes[i].id);
        }
    }
    EXPECT_EQ(mandatory, words("checkboxes/options counter/select dropdown/options eyetracker/plugin htmlpage/file "
                               "image/items listbox/options port/port radiobuttons/options response/mode "
                               "summarydata/columns"));

    // The flag is a parameter here, which the function pointer of typesWhere could not carry
    // along.
    const auto flagged = [](quint32 flag) {
        QSet<int> types;
        for (int t = 0; t < kTypeCount; ++t) {
            if (ztTypeSchemas[t].flags & flag)
                types.insert(t);
        }
        return types;
    };
    EXPECT_EQ(flagged(kTypeStimulus), typeSet({IT_BUTTON, IT_CLEARSCREEN, IT_CLOCK, IT_HTML, IT_PICTURE, IT_PORT,
                                               IT_SHAPE, IT_SOUND, IT_SYSTEMBEEP, IT_TEXT, IT_VIDEO, IT_XID}));
    // The visual stimuli are a subset of the stimuli: port, sound, systembeep and xid are the four
    // left out.
    EXPECT_EQ(flagged(kTypeVisualStimulus), typeSet({IT_BUTTON, IT_CLEARSCREEN, IT_CLOCK, IT_HTML, IT_PICTURE,
                                                     IT_SHAPE, IT_TEXT, IT_VIDEO}));
    EXPECT_EQ(flagged(kTypeBit2),
              typeSet({IT_BLOCK, IT_BUTTON, IT_CAPTION, IT_CHECKBOXES, IT_CLEARSCREEN, IT_CLOCK, IT_COUNTER,
                       IT_DATASTREAM, IT_DROPDOWN, IT_EXPT, IT_HTML, IT_HTMLPAGE, IT_IMAGE, IT_INCLUDE, IT_ITEM,
                       IT_LIKERT, IT_LIST, IT_LISTBOX, IT_OPENENDED, IT_PAGE, IT_PICTURE, IT_PORT,
                       IT_RADIOBUTTONS, IT_RESPONSE, IT_SHAPE, IT_SLIDER, IT_SLIDERTRIAL, IT_SOUND, IT_SURVEY,
                       IT_SURVEYPAGE, IT_TEXT, IT_TEXTBOX, IT_TRIAL, IT_VIDEO, IT_XID}));
    EXPECT_EQ(flagged(kTypeBuiltinObject), typeSet({IT_CLEARSCREEN, IT_COMPUTER, IT_DISPLAY, IT_ZENTREL,
                                                    IT_JOYSTICK, IT_MOUSE, IT_SCRIPT, IT_SYSTEMBEEP}));
    // This set contains all built-in objects and all types with user-defined members. The reverse
    // does not hold: data and defaults, for example, exist once without being either.
    EXPECT_EQ(flagged(kTypeSingleInstance),
              typeSet({IT_COMPUTER, IT_CLEARSCREEN, IT_DATA, IT_DEFAULTS, IT_DISPLAY, IT_EXPRESSIONS,
                       IT_EYETRACKER, IT_ZENTREL, IT_INSTRUCT, IT_JOYSTICK, IT_MONKEY, IT_MOUSE, IT_PARAMETERS,
                       IT_SCRIPT, IT_SUMMARYDATA, IT_SYSTEMBEEP, IT_VALUES}));
    EXPECT_EQ(flagged(kTypeUserDefinedMembers), typeSet({IT_EXPRESSIONS, IT_EYETRACKER, IT_PARAMETERS, IT_VALUES}));

    // Each type is compared with exactly one expected value. Counter uses the singular PROP_ITEM,
    // the eight listed types use PROP_ITEMS, and the rest must say PROP_UNKNOWN, so a new type
    // with indexed access fails until it is added here.
    for (int t = 0; t < kTypeCount; ++t) {
        int expected = PROP_UNKNOWN;
        if (t == IT_COUNTER)
            expected = PROP_ITEM;
        else if (typeSet({IT_HTML, IT_ITEM, IT_LIST, IT_PICTURE, IT_PORT, IT_SOUND, IT_TEXT, IT_VIDEO}).contains(t))
            expected = PROP_ITEMS;
        EXPECT_EQ(ztTypeSchemas[t].defaultIndexedProperty, expected) << ztTypeNames[t];
    }
}

TEST(SchemaConsistency, BuiltinTableHoldsTheGlobalFunctions)
{
    const QStringList memberOnly = words(
        "abort appenditem chartoscancode clearitems clearstimulusframes debugbreak debugtrace getmmx getmmy "
        "getpercentx getpercenty getpixelsx getpixelsy indexof insertitem insertstimulusframe insertstimulustime "
        "item pause removeitem removestimulusframe removestimulustime resetselection resetstimulusframes "
        "resettime scancodetochar setstimulusframe setstimulustime sort start stimulusframe stimulustime");
    // Checks the word list itself, so that a slip in it is not mistaken for an error in the table.
    ASSERT_EQ(memberOnly.size(), 32);
    QStringList builtins;
    for (int i = 0; i < kBuiltinFunctionCount; ++i) {
        const ZTBuiltinFunction &entry = builtinFunctionTable[i];
        if (i > 0) {
            // Rising ids rule out a second entry for the same function, which the sum below relies
            // on.
            EXPECT_LT(builtinFunctionTable[i - 1].id, entry.id);
        }
        ASSERT_TRUE(entry.id >= 0 && entry.id < kFunctionCount);
        // A null implementation would also clash with the reverse lookup, where null stands for no
        // function and gives an empty name.
        ASSERT_NE(entry.implementation, nullptr);
        builtins << functionKeyword(int(entry.id));
    }
    for (const QString &name : memberOnly)
        EXPECT_FALSE(builtins.contains(name)) << name.toStdString();
    // The 110 built-ins and the 32 names reachable only as members add up to all 142 functions. As
    // the two lists share no name, each function keyword is accounted for.
    EXPECT_EQ(builtins.size() + memberOnly.size(), kFunctionCount);
    // reset and setitem are both built-ins and member functions.
    EXPECT_TRUE(builtins.contains(QStringLiteral("reset")));
    EXPECT_EQ(ZTSchemaRegistry::memberFunctionId(IT_LIST, QStringLiteral("reset")), FUNC_RESET);
    EXPECT_EQ(ZTSchemaRegistry::memberFunctionId(IT_TEXT, QStringLiteral("setitem")), FUNC_SETITEM);
    EXPECT_NE(ZTSchemaRegistry::findBuiltinFunction(QStringLiteral("setitem")), nullptr);

    // Every entry is found by its name, and each implementation is named after the last entry
    // in table order that shares it.
    for (int i = 0; i < kBuiltinFunctionCount; ++i) {
        const ZTBuiltinFunction &entry = builtinFunctionTable[i];
        // Compares addresses, so the registry has to hand out the table's own entry and not a
        // copy.
        EXPECT_EQ(ZTSchemaRegistry::findBuiltinFunction(functionKeyword(int(entry.id))), &entry);
        // Finds the last entry with the same implementation. If entries 4 and 9 shared one, the
        // reverse lookup would have to give the name of 9 for both.
        int last = i;
        for (int j = i + 1; j < kBuiltinFunctionCount; ++j) {
            if (builtinFunctionTable[j].implementation == entry.implementation)
                last = j;
        }
        EXPECT_EQ(ZTSchemaRegistry::builtinFunctionName(entry.implementation),
                  functionKeyword(int(builtinFunctionTable[last].id)));
    }
    EXPECT_TRUE(ZTSchemaRegistry::builtinFunctionName(nullptr).isEmpty());
}

TEST(SchemaConsistency, WholeRecords)
{
    // A type with a mandatory priority attribute and an indexed property.
    const ZTTypeSchema *counter = ZTSchemaRegistry::typeSchema(IT_COUNTER);
    ASSERT_NE(counter, nullptr);
    // Select is counter's single priority attribute and is listed again among its ordinary
    // attributes below.
    EXPECT_EQ(attributeNames(counter->priorityAttributes, counter->priorityCount), words("select"));
    EXPECT_EQ(counter->priorityAttributes[0].flags, kEntryMandatory);
    EXPECT_EQ(attributeNames(counter->attributes, counter->attributeCount),
              words("allowrepeats items not resetinterval select selectionrate"));
    // Attributes and properties are separate vocabularies: counter takes resetinterval as an
    // attribute but has no property of that name.
    EXPECT_EQ(propertyNames(*counter, false), words("item selectionmode selectionrate"));
    EXPECT_EQ(propertyNames(*counter, true), words("currentitem currentitemnumber itemcount name selectedcount "
                                                   "selectedindex selectedvalue typename unselectedcount"));
    EXPECT_TRUE(functionNames(*counter).isEmpty());
    EXPECT_EQ(counter->flags, quint32(kTypeBit2));

    // A built-in object: read-only properties and member functions only.
    const ZTTypeSchema *computer = ZTSchemaRegistry::typeSchema(IT_COMPUTER);
    ASSERT_NE(computer, nullptr);
    EXPECT_EQ(computer->attributeCount, 0);
    EXPECT_TRUE(propertyNames(*computer, false).isEmpty());
    EXPECT_EQ(propertyNames(*computer, true),
              words("availablememory countrycode cpuspeed haskeyboard ipaddress language languagecode languageid "
                    "macaddress memory os osmajorversion osminorversion platform timerresolution touch"));
    EXPECT_EQ(functionNames(*computer), words("chartoscancode scancodetochar"));
    // The comparison covers the complete flag word, so a further bit set on computer would fail it
    // as well.
    EXPECT_EQ(computer->flags, quint32(kTypeBuiltinObject | kTypeSingleInstance));
    EXPECT_EQ(computer->defaultIndexedProperty, PROP_UNKNOWN);

    // A stimulus with ordered priority attributes and member functions.
    int priorityCount = -1;
    // The optional second argument receives the number of priority attributes. It starts at -1 so
    // that an untouched variable cannot pass for a count.
    const ZTTypeSchema *sound = ZTSchemaRegistry::typeSchema(IT_SOUND, &priorityCount);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(priorityCount, 3);
    EXPECT_EQ(attributeNames(sound->priorityAttributes, sound->priorityCount), words("items numitems select"));
    EXPECT_EQ(attributeNames(sound->attributes, sound->attributeCount),
              words("erase items loop numitems onanimate onprepare pan playthrough resetinterval select "
                    "selectionrate volume"));
    EXPECT_EQ(propertyNames(*sound, false),
              words("erase item items loop pan playthrough resetinterval resetrate skip volume"));
    EXPECT_EQ(propertyNames(*sound, true),
              words("currentindex currentitem currentitemnumber currentvalue itemcount name nextindex nextvalue "
                    "selectedcount selectedindex selectedvalue stimulusonset timestamp typename unselectedcount"));
    EXPECT_EQ(functionNames(*sound), words("appenditem clearitems insertitem item removeitem resetselection setitem"));
    // Sound is a stimulus without the visual flag.
    EXPECT_EQ(sound->flags, quint32(kTypeStimulus | kTypeBit2));
    EXPECT_EQ(sound->defaultIndexedProperty, PROP_ITEMS);

    // trial's priority attributes are applied in this order, before any other command.
    const ZTTypeSchema *trial = ZTSchemaRegistry::typeSchema(IT_TRIAL);
    ASSERT_NE(trial, nullptr);
    EXPECT_EQ(attributeNames(trial->priorityAttributes, trial->priorityCount),
              words("beginresponseframe beginresponsetime inputdevice responseframe responsetime validkeys "
                    "validresponse"));

    // A known type may have an empty record. It still gets a schema pointer, unlike an id outside
    // the table, for which typeSchema returns null.
    const ZTTypeSchema *usermanual = ZTSchemaRegistry::typeSchema(IT_USERMANUAL);
    ASSERT_NE(usermanual, nullptr);
    EXPECT_EQ(usermanual->priorityCount + usermanual->attributeCount + usermanual->propertyCount
                  + usermanual->functionCount,
              0);
    EXPECT_EQ(usermanual->flags, 0u);
}

TEST(SchemaRegistry, Lookups)
{
    using R = ZTSchemaRegistry;
    const QString digits12 = QString::fromUtf8("\xd9\xa1\xd9\xa2");  // Arabic-Indic one, two
    // Validity and id are separate answers: a name can be valid and still have id -1 when the type
    // accepts names beyond its schema. Item takes digits only and also the empty name, so "12"
    // passes and "1a" does not. Values takes letters, digits, '_' and '$' but no empty name.
    // Eyetracker combines both ways: Plugin has a schema id, while mine is accepted without one.
    const struct {
        int type;
        const char *name;
        bool valid;
        int id;
    } attributes[] = {
        {IT_TRIAL, "ValidResponse", true, MEM_VALIDRESPONSE},
        {IT_TRIAL, "items", false, -1},
        {IT_ITEM, "1", true, MEM_1},
        {IT_ITEM, "12", true, -1},  // valid through the item rule, but only "1" has an id
        {IT_ITEM, "", true, -1},
        {IT_ITEM, "1a", false, -1},
        {IT_ITEM, "items", false, -1},
        {IT_VALUES, "my_var$2", true, -1},
        {IT_VALUES, "my-var", false, -1},
        {IT_VALUES, "", false, -1},
        {IT_EYETRACKER, "Plugin", true, MEM_PLUGIN},
        {IT_EYETRACKER, "mine", true, -1},
        {IT_TEXT, "mine", false, -1},
        {IT_PORT, "port", true, MEM_PORT},
        {IT_USERMANUAL, "items", false, -1},
        {IT_COUNTER, "correctkeys", false, -1},
        {-1, "items", false, -1},
        {-2, "items", false, -1},
        {53, "items", false, -1},
        {1000, "items", false, -1},
    };
    for (const auto &c : attributes) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(R::isValidAttribute(c.type, name), c.valid) << c.type << ' ' << c.name;
        EXPECT_EQ(R::attributeIdForName(c.type, name), c.id) << c.type << ' ' << c.name;
    }
    // The item rule goes by what counts as a digit in Unicode, so digits outside ASCII pass as
    // well.
    EXPECT_TRUE(R::isValidAttribute(IT_ITEM, digits12));
    EXPECT_TRUE(R::isValidAttributeForTypeName(QStringLiteral("TRIAL"), QStringLiteral("validkeys")));
    EXPECT_FALSE(R::isValidAttributeForTypeName(QStringLiteral("trials"), QStringLiteral("validkeys")));

    EXPECT_EQ(R::typeIdForName(QStringLiteral("Trial")), IT_TRIAL);
    // A type name has to match in full; the plural is unknown even though it begins with a real
    // type.
    EXPECT_EQ(R::typeIdForName(QStringLiteral("trials")), -1);
    EXPECT_EQ(R::typeIdForName(QStringLiteral("zentrel")), IT_ZENTREL);
    EXPECT_EQ(R::typeIdForName(QString()), -1);

    // Lookups within a type ignore case, so the upper case text finds the lower case keyword.
    const ZTSchemaEntry *latency = R::findPropertyEntry(IT_TRIAL, QStringLiteral("LATENCY"));
    ASSERT_NE(latency, nullptr);
    EXPECT_EQ(latency->id, PROP_LATENCY);
    EXPECT_TRUE(latency->flags & kEntryReadOnly);
    const ZTSchemaEntry *timeout = R::findPropertyEntry(IT_TRIAL, QStringLiteral("timeout"));
    ASSERT_NE(timeout, nullptr);
    EXPECT_FALSE(timeout->flags & kEntryReadOnly);
    EXPECT_EQ(R::findPropertyEntry(IT_TRIAL, QStringLiteral("items")), nullptr);
    // The port type has an attribute called port but no property of that name, so the two kinds of
    // lookup must not be mixed.
    EXPECT_EQ(R::findPropertyEntry(IT_PORT, QStringLiteral("port")), nullptr);
    EXPECT_NE(R::findPropertyEntry(IT_PORT, QStringLiteral("portnumber")), nullptr);
    for (int type : {-1, -2, 53, 1000})
        EXPECT_EQ(R::findPropertyEntry(type, QStringLiteral("name")), nullptr);

    EXPECT_EQ(R::propertyIdForName(QStringLiteral("latency")), PROP_LATENCY);
    // The lookups that take no type compare case exactly, unlike findPropertyEntry above. A caller
    // with mixed case text has to lower it first or gets -1.
    EXPECT_EQ(R::propertyIdForName(QStringLiteral("Latency")), -1);
    // An id exists for each word in the property table, even for one like port that no type lists.
    EXPECT_EQ(R::propertyIdForName(QStringLiteral("port")), PROP_PORT);
    EXPECT_EQ(R::functionIdForName(QStringLiteral("zofp")), FUNC_ZOFP);
    EXPECT_EQ(R::functionIdForName(QStringLiteral("Abs")), -1);

    // Member functions are searched within the type and without regard to case, so Sort is found
    // for list, while text, which does not offer it, gives -1.
    EXPECT_EQ(R::memberFunctionId(IT_LIST, QStringLiteral("Sort")), FUNC_SORT);
    EXPECT_EQ(R::memberFunctionId(IT_TEXT, QStringLiteral("sort")), -1);
    EXPECT_EQ(R::memberFunctionId(53, QStringLiteral("sort")), -1);

    const ZTBuiltinFunction *abs = R::findBuiltinFunction(QStringLiteral("abs"));
    ASSERT_NE(abs, nullptr);
    EXPECT_EQ(abs->id, FUNC_ABS);
    // Built-in functions are matched by exact case, and a name that is only a member function,
    // such as appenditem, is not found among them.
    EXPECT_EQ(R::findBuiltinFunction(QStringLiteral("Abs")), nullptr);
    EXPECT_EQ(R::findBuiltinFunction(QStringLiteral("appenditem")), nullptr);

    int count = -1;
    EXPECT_EQ(R::typeSchema(-1, &count), nullptr);
    // The count is set to 0 for an unknown type, so a loop bounded by it does nothing even if the
    // null pointer was not checked first.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(R::typeSchema(53), nullptr);
    EXPECT_FALSE(R::isStimulusType(53));
    EXPECT_TRUE(R::isStimulusType(IT_XID));
    EXPECT_FALSE(R::isVisualStimulusType(IT_XID));
    EXPECT_TRUE(R::isVisualStimulusType(IT_TEXT));
    EXPECT_TRUE(R::isSingleInstanceType(IT_VALUES));
    EXPECT_FALSE(R::isSingleInstanceType(IT_TRIAL));
    EXPECT_TRUE(R::hasUserDefinedMembers(IT_PARAMETERS));
    EXPECT_FALSE(R::hasUserDefinedMembers(-1));
    EXPECT_TRUE(R::isValuesOrParameters(IT_VALUES));
    EXPECT_TRUE(R::isValuesOrParameters(IT_PARAMETERS));
    // This question is narrower than hasUserDefinedMembers: expressions carries that flag as well
    // but is neither values nor parameters.
    EXPECT_FALSE(R::isValuesOrParameters(IT_EXPRESSIONS));
}

TEST(SchemaRegistry, ElementNames)
{
    // A name may start with a digit, and letters are not limited to ASCII. The four-byte sequence
    // becomes two QChars, so the check has to read a surrogate pair as one character. One literal
    // is split before its final e because a hexadecimal escape would otherwise take that letter in
    // as another digit.
    for (const char *name : {"t1", "1st", "_x$", "gr\xc3\xb6\xc3\x9f" "e", "\xe5\x90\x8d", "\xf0\x9d\x90\x80"})
        EXPECT_TRUE(ZTSchemaRegistry::isValidElementName(QString::fromUtf8(name))) << name;
    // Apart from letters and digits only a few signs are allowed: '$' and '_' pass, while blanks,
    // dots, hyphens and symbols outside ASCII do not. An empty name is refused too.
    for (const char *name : {"", "a b", "a.b", "a-b", "a\xc2\xb7" "b", "\xe2\x82\xac"})
        EXPECT_FALSE(ZTSchemaRegistry::isValidElementName(QString::fromUtf8(name))) << name;
    // A lone surrogate is no character at all.
    EXPECT_FALSE(ZTSchemaRegistry::isValidElementName(QString(QChar(0xd835))));
}

TEST(SchemaRegistry, ThreadsThatAskAtOnceSeeOneRegistry)
{
    constexpr int kThreads = 8;
    // Starts at the number of threads and has to equal it. With a higher value the threads would
    // spin forever, with a lower one they would not all wait for each other.
    std::atomic<int> waiting{kThreads};
    // Both result vectors have their full size before any thread starts, so each thread writes
    // only its own slot and no lock is needed.
    std::vector<const ZTSchemaRegistry *> seen(kThreads, nullptr);
    std::vector<int> answers(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop variable goes on changing while the
        // threads run.
        threads.emplace_back([&, i] {
            waiting.fetch_sub(1);
            // Holds each thread until all have arrived, so that the calls to instance() fall as
            // close together as possible.
            while (waiting.load() > 0) {
            }
            seen[i] = ZTSchemaRegistry::instance();
            answers[i] = ZTSchemaRegistry::memberFunctionId(IT_LIST, QStringLiteral("sort"));
        });
    }
    // Joining comes before the results are read; it makes the writes of each thread visible here.
    for (std::thread &t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_NE(seen[i], nullptr);
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(answers[i], FUNC_SORT);
    }
}

TEST(SchemaRegistry, QuestionsAfterExitAnswerUnknown)
{
    QProcess probe;
    // The behaviour at exit can only be seen from outside a process that has ended, so a helper
    // program does the asking and prints its answers.
    probe.start(QStringLiteral(ZT_SCHEMA_EXIT_PROBE), QStringList());
    // Waits up to 60 seconds. A program that does not start fails here too, before its output is
    // examined.
    ASSERT_TRUE(probe.waitForFinished(60000));
    // The exit code means something only after a normal exit, so a crash is checked for first.
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    // The first number is the id of trial, and -1 is the answer for an unknown name.
    EXPECT_EQ(probe.readAllStandardOutput().toStdString(), "48\n-1\n");
}
