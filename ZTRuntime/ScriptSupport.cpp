/*
 * Maps input device kinds to the event sub-types that carry their input, and turns sub-type
 * numbers into text for debug output. The mapping is a linear search through a constant table; the
 * names come from the engine's tables.
 */
#include "ScriptSupport.h"

#include "ZTEngineTables.h"

#include <QDebug>

namespace zentrel {

namespace {

struct DeviceSubType {
    int inputKind;
    ZTEventSubType subType;
    ZTEventSubType sendResponseSubType;
};

// Each kind needs one row, as the first match wins. A kind without a row gives WM_NONE.
const DeviceSubType kDeviceSubTypes[] = {
    {IN_DRAGDROP, WM_DRAGDROP, WM_DRAGDROP},
    {IN_EYETRACKER, WM_EYEDATA, WM_EYEDATA},
    {IN_INSTRUCT, WM_INSTRUCT, WM_INSTRUCT},
    {IN_KEYBOARD, WM_ZT_KEY, WM_ZT_KEY},
    {IN_LIKERT, WM_LIKERT, WM_LIKERT},
    {IN_MOUSEKEY, WM_ZT_MOUSEKEY, WM_ZT_MOUSEKEY},
    {IN_OPENENDED, WM_OPENENDED, WM_OPENENDED_SENDRESPONSE},
    {IN_SLIDERTRIAL, WM_SLIDERTRIAL, WM_SLIDERTRIAL_SENDRESPONSE},
    {IN_SPEECH, WM_SPEECH, WM_SPEECH},
    {IN_SURVEYITEM, WM_SURVEYPAGE, WM_SURVEYPAGE},
    {IN_SURVEYPAGE, WM_SURVEYPAGE, WM_SURVEYPAGE},
    {IN_VOICEKEY, WM_ZT_VOICE, WM_ZT_VOICE},
    {IN_VOICERECORD, WM_ZT_VOICE, WM_ZT_VOICE},
};

} // namespace

ZTEventSubType messageTypeForInputDevice(int inputKind, bool sendResponse)
{
    for (const DeviceSubType &row : kDeviceSubTypes) {
        if (row.inputKind == inputKind)
            return sendResponse ? row.sendResponseSubType : row.subType;
    }
    return WM_NONE;
}

QString eventSubTypeText(int subType)
{
    // The bounds keep any int from reading outside the name table.
    if (subType >= 1 && subType < kEventSubTypeCount)
        return QLatin1String(eventSubTypeNames[subType]);
    return QStringLiteral("UNKNOWN_ZTEventSubType(%1)").arg(subType);
}

QDebug eventSubTypeName(QDebug debug, int subType)
{
    // Restores the stream's quoting and spacing on return, so noquote does not affect what the
    // caller writes next.
    QDebugStateSaver saver(debug);
    debug.noquote() << eventSubTypeText(subType);
    return debug;
}

} // namespace zentrel
