// Input devices, port devices, port lists, input masks and response modes.
#include "model/AttributeReading.h"
#include "model/AttributeSyntax.h"
#include "model/Element.h"
#include "script/Script.h"
#include "input/ResponseValues.h"
#include "script/ScriptSupport.h"
#include "app/ZTEvent.h"
#include "model/ZTSchemaRegistry.h"
#include "model/ZTEngineTables.h"
#include "platform/ParallelPort.h"

#include <QEvent>

namespace zentrel {

namespace {

// These numbers repeat positions of InputDeviceKind, such as 7 for IN_LPT and 20 for IN_XID.
// parseInputDevice stores a keyword's table index as the device kind and compares it with these
// constants, so the enum, the keyword table and this list have to change together.
constexpr int kDeviceCom = 0;
constexpr int kDeviceEyetracker = 2;
constexpr int kDeviceJoystick = 4;
constexpr int kDeviceLpt = 7;
constexpr int kDeviceSpeech = 14;
constexpr int kDeviceVoicekey = 18;
constexpr int kDeviceVoicerecord = 19;
constexpr int kDeviceXid = 20;

// Also names the port of an XID device given by number, so number 3 leads to COM3 for com and xid
// alike.
QString comName(int n) { return QStringLiteral("COM%1").arg(n); }

} // namespace

// Fills the record as parsing goes on, so after false it can be partly changed. With desktop set,
// a parallel port that is not found is an error and ends the reading. Otherwise it is at most a
// warning, given when warn is set, and the port is still taken.
bool parsePortDeviceAttribute(Element *owner, const QString &value, InputDeviceRef &device, bool desktop,
                              bool warn)
{
    QString token;
    int end = nextToken(value, 0, token);
    int close = -1;
    const PortToken port = splitPortToken(token);
    switch (port.prefix) {
    case PortPrefix::Com:
    case PortPrefix::Xid:
        device._device = port.kind;
        // A numbered port needs no quoted name: number 2 gives the port name COM2.
        if (port.number > 0) {
            device._number = port.number;
            device._portName = comName(port.number);
        } else {
            // Without a number the name has to follow in quotes. The helper gets end and close to
            // update, and checkValueRest needs both at the bottom.
            QString name;
            if (!readQuotedPortName(owner, value, end, name, end, close))
                return false;
            device._portName = name;
        }
        // Asked for last: port() takes no arguments, so whatever it uses from the record must
        // already be set.
        device._port = device.port();
        break;
    case PortPrefix::LptData:
    case PortPrefix::Lpt: {
        device._device = port.kind;
        int n = port.number;
        // findFirstPort answers 0 when there is no port. Outside desktop mode that 0 is kept as
        // the device number.
        if (n <= 0) {
            n = ParallelPort::findFirstPort();
            if (n == 0) {
                const QString text = QStringLiteral("No parallel ports were found on this machine.");
                if (desktop) {
                    owner->reportErrorText(text);
                    return false;
                }
                if (warn)
                    owner->reportWarningText(text);
            }
        } else if (!ParallelPort::isInputBitSet(n)) {
            const QString text = QStringLiteral("Parallel port %1 not found on this machine.").arg(n);
            if (desktop) {
                owner->reportErrorText(text);
                return false;
            }
            if (warn)
                owner->reportWarningText(text);
        }
        device._number = n;
        ParallelPort::registerPortAddress(n, desktop);
        break;
    }
    case PortPrefix::None:
        // The one word without a port prefix that is accepted here; the other device keywords are
        // read by parseInputDevice.
        if (token.compare(QLatin1String("eyetracker"), Qt::CaseInsensitive) == 0) {
            device._device = kDeviceEyetracker;
            break;
        }
        owner->reportScriptError(ErrNotValidSetting, token);
        return false;
    }
    return checkValueRest(owner, value, end, close);
}

// Accepts the whole keyword table, unlike parsePortDeviceAttribute, and marks in the current
// Script that speech, joystick or voice input is used. A parallel port given by number is
// registered without a test that it exists. Only a missing number starts a search, and finding no
// port is then an error.
bool Element::parseInputDevice(const QString &value, InputDeviceRef &device)
{
    QString token;
    int end = nextToken(value, 0, token);
    int close = -1;
    Script *script = Script::current();
    const PortToken port = splitPortToken(token);
    switch (port.prefix) {
    case PortPrefix::Com:
    case PortPrefix::Xid: {
        device._device = port.kind;
        if (port.number > 0) {
            device._number = port.number;
            device._portName = comName(port.number);
        } else if (port.prefix == PortPrefix::Com || findUnquoted(value, end, QLatin1Char('(')) >= 0) {
            // Reached by com without a number and by xid followed by a parenthesis. An empty name
            // is refused for com but kept for xid, which leaves the same empty port name as xid
            // alone.
            QString name;
            if (!readQuotedPortName(this, value, end, name, end, close))
                return false;
            if (port.prefix == PortPrefix::Com && name.isEmpty()) {
                reportScriptError(ErrNotValidSetting, token);
                return false;
            }
            device._portName = name;
        } else {
            // xid alone: the first XID device found.
            device._portName.clear();
        }
        device._port = device.port();
        break;
    }
    case PortPrefix::LptData:
    case PortPrefix::Lpt: {
        device._device = port.kind;
        int n = port.number;
        if (n <= 0) {
            n = ParallelPort::findFirstPort();
            if (n == 0) {
                reportErrorText(QStringLiteral("'%1' settings requires an LPT port!").arg(token));
                return false;
            }
        }
        device._number = n;
        ParallelPort::registerPortAddress(n, true);
        break;
    }
    case PortPrefix::None: {
        // Accepted as a second word for the speech device, so it is tested before the keyword
        // table is searched.
        if (token.compare(QLatin1String("voice"), Qt::CaseInsensitive) == 0) {
            device._device = kDeviceSpeech;
            if (script)
                script->setUsesSpeech(true);
            break;
        }
        int index = -1;
        if (!requireKeyword(this, token, KeywordTable{inputDeviceNames, kInputDeviceCount}, token, index))
            return false;
        device._device = index;
        // Without a current Script the device is still read and only the marks are left out.
        if (script) {
            if (index == kDeviceJoystick)
                script->setUsesJoystick(true);
            else if (index == kDeviceSpeech)
                script->setUsesSpeech(true);
            else if (index == kDeviceVoicekey || index == kDeviceVoicerecord)
                script->setUsesVoiceInput(true);
        }
        break;
    }
    }
    return checkValueRest(this, value, end, close);
}

// Stores the rate of port n at index n - 1, so com3=9600 puts 9600 in rates[2]. Entries of ports
// that are not listed keep what the caller had in them.
bool Element::parseComBaudRates(const QString &value, int (&rates)[256])
{
    int open = -1;
    int close = -1;
    if (!findEnclosing(this, value, 0, QLatin1Char('('), QLatin1Char(')'), open, close))
        return false;
    int p = skipSeparators(value, open + 1);
    while (p >= 0 && p < close) {
        QString token;
        const int end = nextToken(value, p, token);
        const PortToken port = splitPortToken(token);
        // Numbers 1 to 256 become indexes 0 to 255, so this test also keeps the write below inside
        // the array.
        if (port.prefix != PortPrefix::Com || port.number < 1 || port.number > 256) {
            reportScriptError(ErrNotValidSetting, value);
            return false;
        }
        // An equals sign behind the closing parenthesis belongs to no entry and counts as missing.
        const int equals = indexOfFrom(value, end, QStringLiteral("="));
        if (equals < 0 || equals > close) {
            reportScriptError(ErrMissing, QStringLiteral("="));
            return false;
        }
        CheckedInteger rate;
        const int after = readCheckedInteger(value, equals + 1, rate);
        // A port listed twice keeps its last rate, and rates stored before a bad entry stay.
        rates[port.number - 1] = rate.toInt();
        p = skipSeparators(value, after);
    }
    return checkValueRest(this, value, close + 1, -1);
}

// Goes through the entries as parseComBaudRates does, but hands each address straight to
// ParallelPort, so addresses set before a bad entry remain set.
bool Element::parseLptAddresses(const QString &value)
{
    int open = -1;
    int close = -1;
    if (!findEnclosing(this, value, 0, QLatin1Char('('), QLatin1Char(')'), open, close))
        return false;
    int p = skipSeparators(value, open + 1);
    while (p >= 0 && p < close) {
        QString token;
        const int end = nextToken(value, p, token);
        const PortToken port = splitPortToken(token);
        if (port.kind != kDeviceLpt || port.number < 1 || port.number > ParallelPort::kPortCount) {
            reportScriptError(ErrNotValidSetting, value);
            return false;
        }
        const int equals = indexOfFrom(value, end, QStringLiteral("="));
        if (equals < 0 || equals > close) {
            reportScriptError(ErrMissing, QStringLiteral("="));
            return false;
        }
        int address = 0;
        // Addresses are read in base 16 without needing a prefix: 378 becomes 888 in decimal.
        const int after = readIntegerInBase(value, equals + 1, address, 16);
        ParallelPort::setPortAddress(port.number, quint32(address));
        p = skipSeparators(value, after);
    }
    return checkValueRest(this, value, close + 1, -1);
}

// Reads a quoted string of binary digits into one byte, so "00001111" gives 15. The result tells
// whether the quoted string could be read; digits that do not fit are reported as a script error
// and do not change the result.
bool Element::parseInputMask(const QString &value, quint8 &mask)
{
    QString digits;
    const bool read = parseQuotedString(value, digits);
    bool ok = false;
    const uint number = digits.toUInt(&ok, 2);
    if (!ok || number > 255) {
        reportScriptError(ErrNotValidSetting, digits);
        // A number that is too large keeps its low eight bits: 101010101 is 341 and leaves 85.
        // Text that is not binary, or is empty, leaves 0.
        mask = ok ? quint8(number & 0xffu) : 0;
        return read;
    }
    mask = quint8(number);
    return read;
}

// Builds the event a trial is to compare with from a device word and a second part in parentheses.
// The second part is an event name or visual stimulus for a mouse, a scan code for the keyboard,
// and a number for the ports. signal owns the event; it is replaced once the second part is
// understood, though checkValueRest can still make the result false.
bool Element::parseTrialSignal(const QString &value, InputDeviceRef &device, std::unique_ptr<QEvent> &signal)
{
    int open = -1;
    int close = -1;
    if (!findEnclosing(this, value, 0, QLatin1Char('('), QLatin1Char(')'), open, close))
        return false;
    QString token;
    const int tokenEnd = nextToken(value, open + 1, token);
    // The device word must end before the value does, because a second part has to follow it.
    if (tokenEnd >= value.size()) {
        reportScriptError(ErrNotValidSetting, value);
        return false;
    }
    int prefixLength = 0;
    // Cuts the word at its first digit: com2 has the prefix com, and a word without digits is its
    // own prefix.
    while (prefixLength < token.size() && !token.at(prefixLength).isDigit())
        ++prefixLength;
    const QString prefix = token.left(prefixLength).toLower();
    const int p = skipSeparators(value, tokenEnd);
    int end = p;

    if (token.compare(QLatin1String("mouse"), Qt::CaseInsensitive) == 0) {
        device._device = IN_MOUSE;
        device._number = 0;
        QString action;
        end = nextToken(value, p, action);
        // The table is not alphabetical, so every entry is compared ("dragdrop" is last).
        const int kind = keywordIndex(action, KeywordTable{mouseEventNames, kMouseEventCount});
        // The element's own Script is preferred to the current one. Stimuli are searched only when
        // the word is no mouse event name, so an event name wins over a stimulus with the same
        // name.
        Script *script = owningScript() ? owningScript() : Script::current();
        Element *stimulus = kind < 0 && script ? script->findStimulus(action) : nullptr;
        if (kind >= 0) {
            signal.reset(mouseEventForKind(kind));
        } else if (stimulus && ZTSchemaRegistry::isVisualStimulusType(stimulus->type())) {
            // The event carries the name of the stimulus, not a pointer to it.
            signal.reset(new ZTEvent(IN_MOUSE, quint64(0), stimulus->name()));
        } else {
            reportScriptError(ErrNotValidSetting, value);
            return false;
        }
        return checkValueRest(this, value, end, close);
    }

    CheckedInteger expected;
    end = readCheckedInteger(value, p, expected);
    // A missing value reads as -1; a value beyond int is quoted as written.
    if (end >= value.size() || !expected.fits) {
        reportScriptError(ErrNotValidSetting, expected.fits ? value : expected.written);
        return false;
    }
    const PortToken port = splitPortToken(token);
    // A value of -1 says that no number was written. com and xid then use port 1, and the parallel
    // kinds look for the first port.
    const int number = prefix.size() == token.size() ? -1 : port.number;
    if (token.compare(QLatin1String("keyboard"), Qt::CaseInsensitive) == 0) {
        device._device = IN_KEYBOARD;
        signal.reset(keyEventForScanCode(int(expected.value)));
    } else if (prefix == QLatin1String("com") || prefix == QLatin1String("xid")) {
        device._device = prefix == QLatin1String("com") ? IN_COM : IN_XID;
        device._number = number > 0 ? number : 1;
        device._portName = comName(device._number);
        device._port = device.port();
        // The third argument is a number here and a name in the mouse branch, so the cast keeps
        // the two constructor calls apart.
        signal.reset(new ZTEvent(InputDeviceKind(device._device), quint64(expected.value), qint64(0)));
    } else if (prefix == QLatin1String("lptdata") || prefix == QLatin1String("lpt")) {
        device._device = prefix == QLatin1String("lpt") ? IN_LPT : IN_LPTDATA;
        int n = number;
        if (n <= 0) {
            // Finding no port only warns: the device gets number 0 and the event is still built,
            // whereas parseInputDevice stops with an error.
            n = ParallelPort::findFirstPort();
            if (n == 0)
                reportWarningText(QStringLiteral("No parallel ports were found on this machine."));
        }
        device._number = n;
        ParallelPort::registerPortAddress(n, false);
        signal.reset(new ZTEvent(InputDeviceKind(device._device), quint64(expected.value), qint64(0)));
    } else {
        reportScriptError(ErrNotValidSetting, value);
        return false;
    }
    return checkValueRest(this, value, end, close);
}

// The position in the keyword table is the mode, except that position 0 is stored as 1, so the
// first two keywords give the same mode. mode keeps its old value when no keyword matches.
bool parseResponseElementMode(Element *owner, const QString &value, int &mode)
{
    int index = -1;
    const int end = readKeyword(owner, value, 0, responseModeNames, kResponseModeCount, index);
    if (index < 0) {
        owner->reportScriptError(ErrNotValidSetting, value);
        return false;
    }
    mode = index == 0 ? 1 : index;  // anykey is anyresponse
    return checkValueRest(owner, value, end, -1);
}

} // namespace zentrel
