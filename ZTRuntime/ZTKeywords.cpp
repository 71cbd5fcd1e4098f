/*
 * Maps type ids to keywords and back: typeKeyword indexes the type table, while findKeywordIndex
 * lower-cases a key and searches whichever table it is handed.
 */
#include "ZTKeywords.h"

namespace zentrel {

// The order must match ZTTYPE. The static_assert checks only the count, so two swapped names would
// still compile.
const char *const ztTypeNames[kTypeCount] = {
    "batch", "block", "button", "caption", "checkboxes", "clearscreen", "clock", "computer",
    "counter", "data",
    "datastream", "defaults", "display", "dropdown", "expressions", "expt", "eyetracker", "html",
    "htmlpage", "image",
    "include", "zentrel", "instruct", "item", "joystick", "likert", "list", "listbox", "monkey",
    "mouse",
    "openended", "page", "parameters", "picture", "port", "radiobuttons", "response", "script",
    "shape", "slider",
    "slidertrial", "sound", "summarydata", "survey", "surveypage", "systembeep", "text", "textbox",
    "trial", "usermanual",
    "values", "video", "xid",
};

QString typeKeyword(int id)
{
    if (id < 0 || id >= kTypeCount)
        return QString();
    return QLatin1String(ztTypeNames[id]);
}

int findKeywordIndex(const QString &key, const char *const *table, int count)
{
    if (key.isEmpty())
        return -1;
    const QString lower = key.toLower();
    const int c = lower.at(0).unicode() - 'a';
    if (c < 0 || c > 25 || count <= 0)
        return -1;
    int lo = 0;
    int hi = count;
    while (lo < hi) {
        // The probe is placed by first letter instead of halfway: for "text", c is 19, so a range
        // of 53 starts at 38. As c is at most 25, mid stays below hi.
        const int mid = lo + (c * (hi - lo)) / 26;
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

} // namespace zentrel
