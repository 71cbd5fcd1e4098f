// The four keyword vocabularies of the script language. A keyword's position in its table is its
// id and the value of its enumerator; every stage after the text works with the ids.
#pragma once

#include <QDebug>
#include <QString>

namespace zentrel {

enum ZTTYPE : int {
    IT_UNKNOWN = -1,
    IT_BATCH, IT_BLOCK, IT_BUTTON, IT_CAPTION, IT_CHECKBOXES, IT_CLEARSCREEN, IT_CLOCK, IT_COMPUTER,
    IT_COUNTER, IT_DATA,
    IT_DATASTREAM, IT_DEFAULTS, IT_DISPLAY, IT_DROPDOWN, IT_EXPRESSIONS, IT_EXPT, IT_EYETRACKER,
    IT_HTML, IT_HTMLPAGE, IT_IMAGE,
    IT_INCLUDE, IT_ZENTREL, IT_INSTRUCT, IT_ITEM, IT_JOYSTICK, IT_LIKERT, IT_LIST, IT_LISTBOX,
    IT_MONKEY, IT_MOUSE,
    IT_OPENENDED, IT_PAGE, IT_PARAMETERS, IT_PICTURE, IT_PORT, IT_RADIOBUTTONS, IT_RESPONSE,
    IT_SCRIPT, IT_SHAPE, IT_SLIDER,
    IT_SLIDERTRIAL, IT_SOUND, IT_SUMMARYDATA, IT_SURVEY, IT_SURVEYPAGE, IT_SYSTEMBEEP, IT_TEXT,
    IT_TEXTBOX, IT_TRIAL, IT_USERMANUAL,
    IT_VALUES, IT_VIDEO, IT_XID,
    IT_COUNT
};

constexpr int kTypeCount = 53;
static_assert(IT_COUNT == kTypeCount, "type table size");

extern const char *const ztTypeNames[kTypeCount];

// The keyword of an id; empty outside the table.
QString typeKeyword(int id);

// The id of a key in an alphabetical table of lower-case keywords, or -1.
int findKeywordIndex(const QString &key, const char *const *table, int count);

} // namespace zentrel
// First form: the attribute, property and function vocabularies and the debug stream operators
// are still missing.
