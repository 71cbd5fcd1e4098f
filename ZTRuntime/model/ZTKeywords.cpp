/*
 * Turns keyword ids into text, both for callers and for debug output; the public functions only
 * pick a table and its size for two bounds-checked helpers. The search in the other direction,
 * findKeywordIndex, works on whatever sorted table its caller passes in and keeps no state.
 */
#include "model/ZTKeywords.h"

namespace zentrel {

namespace {

QString keywordAt(const char *const *table, int count, int id)
{
    if (id < 0 || id >= count)
        return QString();
    return QLatin1String(table[id]);
}

QDebug writeId(QDebug debug, const char *kind, const char *noneName, const char *const *table,
               int count, int id)
{
    // Left without spacing so that the text is exactly this, with nothing appended.
    debug.noquote().nospace() << kind << '(' << id << ':';
    // Only an id inside the table may index it; -1 prints the name for none, and other ids share
    // one fallback text.
    if (id >= 0 && id < count)
        debug << table[id];
    else if (id == -1)
        debug << noneName;
    else
        debug << "UNKNOWN?!";
    debug << ')';
    return debug;
}

} // namespace

QString typeKeyword(int id) { return keywordAt(ztTypeNames, kTypeCount, id); }
QString attributeKeyword(int id) { return keywordAt(ztAttributeNames, kAttributeCount, id); }
QString propertyKeyword(int id) { return keywordAt(ztPropertyNames, kPropertyCount, id); }
QString functionKeyword(int id) { return keywordAt(ztFunctionNames, kFunctionCount, id); }

int findKeywordIndex(const QString &key, const char *const *table, int count)
{
    if (key.isEmpty())
        return -1;
    const QString lower = key.toLower();
    const int c = lower.at(0).unicode() - 'a';
    if (c < 0 || c > 25 || count <= 0)
        return -1;
    // Interpolation by the first letter: 'a' probes the low end of the range, 'z' the high end.
    int lo = 0;
    // Candidates lie in lo up to but not including hi. As c is at most 25, mid stays below hi and
    // each round shrinks the range. With 142 entries, 'n' (c = 13) first probes 13 * 142 / 26 =
    // 71; for 'a' mid equals lo, which makes it a scan from the front.
    int hi = count;
    while (lo < hi) {
        const int mid = lo + (c * (hi - lo)) / 26;
        // Compares by code unit, so a table sorted any other way would make the search miss
        // entries.
        const int cmp = lower.compare(QLatin1String(table[mid]), Qt::CaseSensitive);
        if (cmp == 0)
            return mid;
        if (cmp < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return -1;
}

QDebug operator<<(QDebug debug, ZTTYPE id)
{
    return writeId(debug, "ZTTYPE", "IT_UNKNOWN", ztTypeNames, kTypeCount, id);
}

QDebug operator<<(QDebug debug, ZTATTRIBUTE id)
{
    return writeId(debug, "ZTATTRIBUTE", "MEM_UNKNOWN", ztAttributeNames, kAttributeCount, id);
}

QDebug operator<<(QDebug debug, ZTPROPERTY id)
{
    return writeId(debug, "ZTPROPERTY", "PROP_UNKNOWN", ztPropertyNames, kPropertyCount, id);
}

QDebug operator<<(QDebug debug, ZTFUNCTION id)
{
    return writeId(debug, "ZTFUNCTION", "FUNC_UNKNOWN", ztFunctionNames, kFunctionCount, id);
}

} // namespace zentrel
