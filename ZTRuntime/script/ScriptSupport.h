// Small shared types of scripts and input: the input device an element names with its shared
// port object, labelled key buttons, the event sub-type of an input device, the debug texts of
// the input enumerations and two number helpers.
#pragma once

#include "app/ZTEvent.h"

#include <QMap>
#include <QString>

class QDebug;

namespace zentrel {

class SerialPort;

// The input device an element names: its input-device code (-1 none), the number written after
// the keyword, and the port it uses. The port object belongs to the shared port map.
struct InputDeviceRef
{
    int _device = -1;
    int _number = 0;
    QString _portName;
    SerialPort *_port = nullptr;

    // The shared object of the port name, made on first use for com and xid devices; null for
    // every other device (the map is then left as it is).
    SerialPort *port();
};

// The process-wide ports by exact name, owning. Ports open in map order.
QMap<QString, SerialPort *> &portMap();
void deletePortObjects();

// A labelled button that stands for one input message.
struct ZTKeyButton
{
    ZTKeyButton() = default;
    ZTKeyButton(const QString &label, qint32 messageType, quint64 wParam, qint64 lParam)
        : _label(label), _messageType(messageType), _wParam(wParam), _lParam(lParam) {}

    QString _label;
    qint32 _messageType = 0;
    quint64 _wParam = 0;
    qint64 _lParam = 0;
};

// The sub-type whose events carry the device's input; the two SENDRESPONSE forms only when
// sendResponse is set.
ZTEventSubType messageTypeForInputDevice(int inputKind, bool sendResponse);

// Debug texts: "WM_..." for sub-types 1 to 15, else "UNKNOWN_ZTEventSubType(%1)" (WM_NONE
// included); "IN_...", "MOUSE_...", "RM_..." with an "_UNKNOWN(%1)" form out of range.
QString eventSubTypeText(int subType);
QString inputDeviceText(int device);
QString mouseEventText(int mouseEvent);
QString responseModeText(int responseMode);
QString keyButtonText(const ZTKeyButton &button);
// Each writes its text as one unquoted item.
QDebug eventSubTypeName(QDebug debug, int subType);
QDebug inputDeviceName(QDebug debug, int device);
QDebug mouseEventName(QDebug debug, int mouseEvent);
QDebug responseModeName(QDebug debug, int responseMode);
QDebug operator<<(QDebug debug, const ZTKeyButton &button);

// n! for n up to 12; larger n saturate at 4294967295, the value no longer fitting.
quint32 factorial(quint32 n);
// The locale number with at most maxDigits digits (the decimal point not counted) once it
// is too long; maxDigits 0 keeps the formatLocaleNumber text.
QString formatNumberWithDigits(double value, int maxDigits, int decimals);

// Asks the process-wide network client to drop its cached connections; nothing without one.
void clearNetworkConnectionCache();

} // namespace zentrel
