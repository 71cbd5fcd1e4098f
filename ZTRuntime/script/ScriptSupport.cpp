/*
 * Ties input devices to their port objects, event sub-types and debug texts, with a few number and
 * network helpers beside them. InputDeviceRef::port() finds or makes a port in one process-wide
 * map, which owns it until deletePortObjects() empties the map, as shutdownSharedState() does at
 * its start. Sub-types come from a fixed table searched by device kind. The debug stream functions
 * send the same strings the text functions return, so both forms agree.
 */
#include "script/ScriptSupport.h"

#include "script/Util.h"
#include "model/ZTEngineTables.h"
#include "input/SerialPort.h"
#include "net/ZTNetwork.h"

#include <QDebug>

#include <limits>

namespace zentrel {

namespace {

struct DeviceSubType {
    int inputKind;
    ZTEventSubType subType;
    ZTEventSubType sendResponseSubType;
};

// Only the open-ended and slider rows have a separate send-response form; the others repeat their
// sub-type so that the lookup needs no special case. Several kinds share a sub-type, so it cannot
// be mapped back to one device.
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

// "<prefix><KEYWORD>" for a code of the table, else "<prefix>UNKNOWN(<code>)".
QString tableText(const char *prefix, const char *const *names, int count, int code)
{
    // The range check guards the array access. With prefix "IN_", a code of -1 gives
    // "IN_UNKNOWN(-1)".
    if (code >= 0 && code < count)
        return QLatin1String(prefix) + QString::fromLatin1(names[code]).toUpper();
    return QStringLiteral("%1UNKNOWN(%2)").arg(QLatin1String(prefix)).arg(code);
}

QDebug writeText(QDebug debug, const QString &text)
{
    // Copies of a QDebug share one stream, so without the saver the noquote() would also change
    // how the caller's later items are printed.
    QDebugStateSaver saver(debug);
    debug.noquote() << text;
    return debug;
}

} // namespace

SerialPort *InputDeviceRef::port()
{
    QMap<QString, SerialPort *> &ports = portMap();
    auto it = ports.find(_portName);
    // An entry holding null counts as missing and is replaced below. A port found here is returned
    // whatever _device is, so the first device to use a name decides the class of its port.
    if (it != ports.end() && it.value())
        return it.value();
    SerialPort *made = nullptr;
    if (_device == IN_COM)
        made = new SerialPort(_portName);
    else if (_device == IN_XID)
        made = new XIDComPort(_portName);
    else
        return nullptr;
    // From here the map owns the port; callers must not delete it, nor keep the pointer past
    // deletePortObjects().
    ports.insert(_portName, made);
    return made;
}

QMap<QString, SerialPort *> &portMap()
{
    static QMap<QString, SerialPort *> ports;
    return ports;
}

void deletePortObjects()
{
    QMap<QString, SerialPort *> &ports = portMap();
    // Taken out first, so that nothing reaches a port while it goes.
    while (!ports.isEmpty()) {
        // The first key is read afresh on each turn, so no iterator is held across a removal.
        SerialPort *port = ports.take(ports.firstKey());
        delete port;
    }
}

ZTEventSubType messageTypeForInputDevice(int inputKind, bool sendResponse)
{
    for (const DeviceSubType &row : kDeviceSubTypes) {
        if (row.inputKind == inputKind)
            return sendResponse ? row.sendResponseSubType : row.subType;
    }
    // Kinds without a row, such as IN_COM and IN_XID, end here.
    return WM_NONE;
}

QString eventSubTypeText(int subType)
{
    // Index 0 is left out on purpose: WM_NONE is reported as unknown. The table's names are used
    // as they stand, without the prefix and upper-casing of tableText().
    if (subType >= 1 && subType < kEventSubTypeCount)
        return QLatin1String(eventSubTypeNames[subType]);
    return QStringLiteral("UNKNOWN_ZTEventSubType(%1)").arg(subType);
}

QString inputDeviceText(int device) { return tableText("IN_", inputDeviceNames, kInputDeviceCount, device); }

QString mouseEventText(int mouseEvent)
{
    return tableText("MOUSE_", mouseEventNames, kMouseEventCount, mouseEvent);
}

QString responseModeText(int responseMode)
{
    return tableText("RM_", responseModeNames, kResponseModeCount, responseMode);
}

QString keyButtonText(const ZTKeyButton &button)
{
    return QStringLiteral("ZTKeyButton(label=%1, messageType=%2, wParam=%3, lParam=%4)")
        .arg(button._label)
        .arg(button._messageType)
        .arg(button._wParam)
        .arg(button._lParam);
}

QDebug eventSubTypeName(QDebug debug, int subType) { return writeText(debug, eventSubTypeText(subType)); }
QDebug inputDeviceName(QDebug debug, int device) { return writeText(debug, inputDeviceText(device)); }
QDebug mouseEventName(QDebug debug, int mouseEvent) { return writeText(debug, mouseEventText(mouseEvent)); }
QDebug responseModeName(QDebug debug, int responseMode) { return writeText(debug, responseModeText(responseMode)); }
QDebug operator<<(QDebug debug, const ZTKeyButton &button) { return writeText(debug, keyButtonText(button)); }

quint32 factorial(quint32 n)
{
    // 13! no longer fits: the largest value stands for every result that overflows.
    if (n > 12)
        return std::numeric_limits<quint32>::max();
    // The loop starts at 2, so 0 and 1 keep this 1; 12 gives 479001600, which still fits.
    quint32 result = 1;
    for (quint32 i = 2; i <= n; ++i)
        result *= i;
    return result;
}

QString formatNumberWithDigits(double value, int maxDigits, int decimals)
{
    const QChar point = QLocale::system().decimalPoint();
    QString text = formatNumberWithPoint(value, decimals, point);
    if (maxDigits > 0 && text.size() > maxDigits) {
        // Rounded again from the text's own value, as a reader of the longer text would.
        const int at = text.indexOf(point);
        if (at >= 0)
            text[at] = QLatin1Char('.');
        bool ok = false;
        const double shown = text.toDouble(&ok);
        // The index of the point is the number of characters before it, and what is left of
        // maxDigits goes to decimals: "12.3456" with maxDigits 4 has its point at 2, so it is
        // formatted again with 2 decimals as 12.35. Text that does not parse gives an empty
        // string.
        text = ok ? formatNumberWithPoint(shown, qMax(0, maxDigits - at), point) : QString();
    }
    return text;
}

void clearNetworkConnectionCache()
{
    if (ZTNetwork *network = ZTNetwork::instance())
        network->clearConnectionCache();
}

} // namespace zentrel
