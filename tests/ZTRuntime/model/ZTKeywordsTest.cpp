/*
 * Checks the keyword vocabularies and the ids that index them. The same tables are read in both
 * directions: findKeywordIndex goes from a word to an id, and the keyword functions go from an id
 * to its word. Order is tested separately because the search relies on it, and several ids are
 * pinned by number so that an inserted word is noticed. The last test covers how typed ids print
 * in debug output.
 */
#include "model/ZTKeywords.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace zentrel;

// Its own namespace: the sources of a test executable are compiled in batches.
namespace zt_keywords_test {

namespace {

struct Vocabulary {
    const char *name;
    const char *const *table;
    int count;
};

// Only tables in ascending order belong here, since two tests loop over this list and expect each
// word to be found by search. The type table is left out because it is not alphabetical.
const Vocabulary kAlphabetical[] = {
    {"attributes", ztAttributeNames, kAttributeCount},
    {"properties", ztPropertyNames, kPropertyCount},
    {"functions", ztFunctionNames, kFunctionCount},
};

// The parameter keeps the enum type of the id, which selects its own debug operator; passed as an
// int, the id would print as a bare number.
template <typename T>
std::string debugText(T id)
{
    QString text;
    // The QDebug object is a temporary that ends with this statement, so the output is finished
    // before text is read.
    QDebug(&text) << id;
    return text.toStdString();
}

} // namespace

TEST(Keywords, FindKeywordIndexCases)
{
    // Keys are matched whatever their case but are not trimmed, so a blank on either side makes
    // them unknown. A key that does not start with a to z gives -1 even if the table holds it, as
    // "1" shows. An empty key and a count of zero or less give -1 too. The words buttonl1 and
    // buttonlabel share seven characters and part only at '1' and 'a', where the digit sorts
    // first.
    const struct {
        const char *key;
        const char *const *table;
        int count;
        int expected;
    } cases[] = {
        {"Trial", ztPropertyNames, kPropertyCount, -1},  // not a property
        {"latency", ztPropertyNames, kPropertyCount, PROP_LATENCY},
        {"Latency", ztPropertyNames, kPropertyCount, PROP_LATENCY},
        {"LATENCY", ztPropertyNames, kPropertyCount, PROP_LATENCY},
        {" latency", ztPropertyNames, kPropertyCount, -1},
        {"latency ", ztPropertyNames, kPropertyCount, -1},
        {"1", ztAttributeNames, kAttributeCount, -1},  // attribute 0 starts with no letter
        {"9lives", ztAttributeNames, kAttributeCount, -1},
        {"_items", ztAttributeNames, kAttributeCount, -1},
        {"\xc3\xa4rger", ztAttributeNames, kAttributeCount, -1},
        {"items", ztAttributeNames, 0, -1},
        {"items", ztAttributeNames, -3, -1},
        {"", ztAttributeNames, kAttributeCount, -1},
        {"allowrepeats", ztAttributeNames, kAttributeCount, MEM_ALLOWREPEATS},  // first letter entry
        {"windowsize", ztAttributeNames, kAttributeCount, MEM_WINDOWSIZE},  // last entry
        {"buttonl1", ztPropertyNames, kPropertyCount, PROP_BUTTONL1},
        {"buttonlabel", ztPropertyNames, kPropertyCount, PROP_BUTTONLABEL},
        {"zofp", ztFunctionNames, kFunctionCount, FUNC_ZOFP},
        {"abort", ztFunctionNames, kFunctionCount, FUNC_ABORT},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(findKeywordIndex(QString::fromUtf8(c.key), c.table, c.count), c.expected)
            << "key '" << c.key << "' count " << c.count;
    }
    // The type table is not alphabetical, so it is never searched this way; the same text in
    // a table of its own is found whatever its case.
    const char *const oneType[] = {"trial"};
    EXPECT_EQ(findKeywordIndex(QStringLiteral("TRIAL"), oneType, 1), 0);
    EXPECT_EQ(findKeywordIndex(QStringLiteral("Trial"), oneType, 1), 0);
}

TEST(Keywords, EveryVocabularyEntryIsFoundAtItsId)
{
    for (const Vocabulary &v : kAlphabetical) {
        for (int i = 0; i < v.count; ++i) {
            const QString word = QLatin1String(v.table[i]);
            // Skips attribute 0, the word "1", which the search never finds.
            if (!word.at(0).isLetter())
                continue;
            EXPECT_EQ(findKeywordIndex(word.toUpper(), v.table, v.count), i) << v.name << ' ' << v.table[i];
            // The added '~' occurs in no vocabulary word, so the longer key must miss although a
            // real word is its prefix.
            EXPECT_EQ(findKeywordIndex(word + QLatin1Char('~'), v.table, v.count), -1) << v.name << ' ' << v.table[i];
        }
    }
}

TEST(Keywords, VocabulariesAreOrderedLowerCaseWords)
{
    const QRegularExpression word(QStringLiteral("^[a-z][a-z0-9]*$"));
    for (const Vocabulary &v : kAlphabetical) {
        for (int i = 0; i < v.count; ++i) {
            const QString w = QLatin1String(v.table[i]);
            // Attribute 0 is exempt from the word pattern only; the order check below still
            // compares it with its successor.
            if (!(v.table == ztAttributeNames && i == 0)) {
                EXPECT_TRUE(word.match(w).hasMatch()) << v.name << ' ' << v.table[i];
            }
            if (i > 0) {
                // The comparison goes by character code, which puts digits before letters, and it
                // has to be strict so that no word appears twice.
                EXPECT_LT(QString::fromLatin1(v.table[i - 1]).compare(w, Qt::CaseSensitive), 0)
                    << v.name << ' ' << v.table[i];
            }
        }
    }
    EXPECT_STREQ(ztAttributeNames[0], "1");
    for (int i = 0; i < kTypeCount; ++i)
        EXPECT_TRUE(word.match(QLatin1String(ztTypeNames[i])).hasMatch()) << ztTypeNames[i];
    // Ids 20 to 22 are include, zentrel and instruct, which shows that type ids do not follow the
    // alphabet. Numbers are compared here because checks by name alone would still pass after a
    // shift.
    EXPECT_STREQ(ztTypeNames[IT_INCLUDE], "include");
    EXPECT_EQ(IT_INCLUDE, 20);
    EXPECT_EQ(IT_ZENTREL, 21);
    EXPECT_EQ(IT_INSTRUCT, 22);
    EXPECT_EQ(IT_TRIAL, 48);
    EXPECT_EQ(PROP_LATENCY, 176);
    EXPECT_EQ(FUNC_SORT, 107);
    EXPECT_EQ(MEM_1, 0);
}

TEST(Keywords, KeywordOfIdIsEmptyOutsideTheTable)
{
    EXPECT_EQ(typeKeyword(IT_XID), QStringLiteral("xid"));
    EXPECT_EQ(attributeKeyword(MEM_ANCHORWIDTH), QStringLiteral("anchorwidth"));
    EXPECT_EQ(propertyKeyword(PROP_Z), QStringLiteral("z"));
    EXPECT_EQ(functionKeyword(FUNC_ABS), QStringLiteral("abs"));
    // Negative ids and ids far too large must give an empty text instead of reading outside the
    // table.
    for (int id : {-1, -2, 1000}) {
        EXPECT_TRUE(typeKeyword(id).isEmpty());
        EXPECT_TRUE(attributeKeyword(id).isEmpty());
        EXPECT_TRUE(propertyKeyword(id).isEmpty());
        EXPECT_TRUE(functionKeyword(id).isEmpty());
    }
    // Each count is the first id behind its table, the value that a wrong upper bound would let
    // through.
    EXPECT_TRUE(typeKeyword(kTypeCount).isEmpty());
    EXPECT_TRUE(attributeKeyword(kAttributeCount).isEmpty());
    EXPECT_TRUE(propertyKeyword(kPropertyCount).isEmpty());
    EXPECT_TRUE(functionKeyword(kFunctionCount).isEmpty());
}

TEST(Keywords, DebugTexts)
{
    EXPECT_EQ(debugText(MEM_ANCHORWIDTH), "ZTATTRIBUTE(3:anchorwidth)");
    // Only -1 prints as the named unknown constant. Other ids without a word, such as 249 just
    // behind the last attribute or -2, print UNKNOWN?! with their number kept.
    EXPECT_EQ(debugText(MEM_UNKNOWN), "ZTATTRIBUTE(-1:MEM_UNKNOWN)");
    EXPECT_EQ(debugText(ZTATTRIBUTE(249)), "ZTATTRIBUTE(249:UNKNOWN?!)");
    EXPECT_EQ(debugText(IT_TRIAL), "ZTTYPE(48:trial)");
    EXPECT_EQ(debugText(IT_UNKNOWN), "ZTTYPE(-1:IT_UNKNOWN)");
    EXPECT_EQ(debugText(ZTTYPE(53)), "ZTTYPE(53:UNKNOWN?!)");
    EXPECT_EQ(debugText(PROP_LATENCY), "ZTPROPERTY(176:latency)");
    EXPECT_EQ(debugText(PROP_UNKNOWN), "ZTPROPERTY(-1:PROP_UNKNOWN)");
    EXPECT_EQ(debugText(ZTPROPERTY(-2)), "ZTPROPERTY(-2:UNKNOWN?!)");
    EXPECT_EQ(debugText(FUNC_ZOFP), "ZTFUNCTION(141:zofp)");
    EXPECT_EQ(debugText(FUNC_UNKNOWN), "ZTFUNCTION(-1:FUNC_UNKNOWN)");
    EXPECT_EQ(debugText(ZTFUNCTION(142)), "ZTFUNCTION(142:UNKNOWN?!)");
}

} // namespace zt_keywords_test
