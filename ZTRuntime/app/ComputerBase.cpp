/*
 * Answers script reads of machine facts from fields that the refresh methods fill and that derived
 * classes can reach. Most reads return what is stored, but a memory read calls updateMemoryStatus
 * first. Ids without a case go on to PropertyBag. The scan-code functions report a bad argument
 * through their result code and leave the result cleared. The right-to-left flag is shared by the
 * whole process, so the latest refreshLocale of any object decides it.
 */
#include "app/ComputerBase.h"

#include "values/ScriptValue.h"
#include "values/ZTKey.h"
#include "model/ZTKeywords.h"
#include "platform/WinUtil.h"

#include <QHostAddress>
#include <QLocale>
#include <QNetworkInterface>
#include <QSysInfo>

#include <unicode/uloc.h>

#include <iterator>

namespace zentrel {

namespace {

// The index is the os id, so the order is fixed and a new name belongs at the end. The 19 entries
// end with "linux" at index 18, which is kLinuxOsId.
const char *const kOsNames[] = {"win32s", "win95",   "win98", "winnt35", "winnt4", "win2000", "winme",
                                "winxp",  "win2003", "vista", "win7",    "osx",    "win8",    "ios",
                                "win81",  "win10",   "android", "future", "linux"};

bool s_systemLocaleIsRightToLeft = false;

// An indexed text list: -1 the first entry (or empty), 1.. the n-th; 0, below -1 or past the
// end not handled.
bool listEntry(const QStringList &list, int index, ScriptValue &value)
{
    // value(0) yields an empty string for an empty list, where at(0) would be out of range.
    if (index == -1) {
        value = ScriptValue(list.value(0));
        return true;
    }
    // With two entries, index 2 reads at(1), while index 3 returns false and leaves value
    // untouched.
    if (index < 1 || index > list.size())
        return false;
    value = ScriptValue(list.at(index - 1));
    return true;
}

} // namespace

ComputerBase::ComputerBase(bool unregistered) : PropertyBag(IT_COMPUTER, QString(), nullptr, unregistered)
{
    // The return value is dropped: hasKeyboard() reads the remembered result instead.
    hasHardwareKeyboard();
}

ComputerBase::~ComputerBase() = default;

QString ComputerBase::osName(int id)
{
    return id >= 0 && id < int(std::size(kOsNames)) ? QLatin1String(kOsNames[id]) : QString();
}

QString ComputerBase::platformName() { return QStringLiteral("win"); }

bool ComputerBase::hasKeyboard() { return lastHardwareKeyboardResult(); }

bool ComputerBase::hasTouch() { return lastIntegratedTouchResult(); }

bool ComputerBase::systemLocaleIsRightToLeft() { return s_systemLocaleIsRightToLeft; }

QString ComputerBase::cpuArchitecture() const { return QSysInfo::currentCpuArchitecture(); }

// Each memory getter refreshes before it reads, so values from two getters can stem from different
// moments.
quint32 ComputerBase::availableMemory()
{
    updateMemoryStatus();
    return _availableMemory;
}

quint32 ComputerBase::memory()
{
    updateMemoryStatus();
    return _memory;
}

quint32 ComputerBase::memoryLoad()
{
    updateMemoryStatus();
    return _memoryLoad;
}

// Unsigned 32-bit values are widened to qint64, so 3000000000 stays positive, and flags are given
// as 1 or 0. The index matters only to the two address lists and to PropertyBag.
bool ComputerBase::getProperty(int propertyId, ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_AVAILABLEMEMORY: value = ScriptValue(qint64(availableMemory())); return true;
    case PROP_COUNTRYCODE: value = ScriptValue(_countryCode); return true;
    case PROP_CPUSPEED: value = ScriptValue(qint64(_cpuSpeed)); return true;
    case PROP_HASKEYBOARD: value = ScriptValue(qint64(hasKeyboard() ? 1 : 0)); return true;
    case PROP_IPADDRESS: return listEntry(_ipAddresses, index, value);
    case PROP_LANGUAGE: value = ScriptValue(_language); return true;
    case PROP_LANGUAGECODE: value = ScriptValue(_languageCode); return true;
    case PROP_LANGUAGEID: value = ScriptValue(qint64(_languageId)); return true;
    case PROP_MACADDRESS: return listEntry(_macAddresses, index, value);
    case PROP_MEMORY: value = ScriptValue(qint64(memory())); return true;
    case PROP_OS: value = ScriptValue(osName(_osId)); return true;
    case PROP_OSMAJORVERSION: value = ScriptValue(qint64(_osMajorVersion)); return true;
    case PROP_OSMINORVERSION: value = ScriptValue(qint64(_osMinorVersion)); return true;
    case PROP_PLATFORM: value = ScriptValue(platformName()); return true;
    case PROP_TIMERRESOLUTION: value = ScriptValue(_timerResolution); return true;
    case PROP_TOUCH: value = ScriptValue(qint64(hasTouch() ? 1 : 0)); return true;
    default: return PropertyBag::getProperty(propertyId, value, index);
    }
}

int ComputerBase::callFunction(int functionId, QList<ScriptValue> &arguments, ScriptValue &result)
{
    // Cleared before the checks, so no earlier value survives a failed call.
    result.clear();
    switch (functionId) {
    case FUNC_CHARTOSCANCODE:
        if (arguments.size() != 1)
            return kResultWrongCount;
        if (arguments.first().isNull())
            return kResultWrongType;
        result = ScriptValue(qint64(arguments.first().toScanCode()));
        return kResultOk;
    case FUNC_SCANCODETOCHAR: {
        if (arguments.size() != 1)
            return kResultWrongCount;
        const qint64 code = arguments.first().toInteger();
        // The range is checked on the 64-bit value: narrowed first, 4294967297 would become 1 and
        // pass.
        if (code < 0 || code > 255)
            return kResultWrongType;
        result = ScriptValue(scanCodeToKeyName(int(code)));
        return kResultOk;
    }
    default:
        return kResultOk;
    }
}

void ComputerBase::refreshLocale()
{
    QLocale locale = QLocale::system();
    // The C and POSIX locales name no language: they read as American English.
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    // For "de_DE" the part before the underscore becomes the language code "de" and the part after
    // it the country code "DE".
    const QString name = locale.name();
    _languageCode = name.section(QLatin1Char('_'), 0, 0);
    _countryCode = name.section(QLatin1Char('_'), 1, 1);
    _language = QLocale::languageToString(locale.language());
    _languageId = qint32(uloc_getLCID(name.toLatin1().constData()));
    s_systemLocaleIsRightToLeft = QLocale::system().textDirection() == Qt::RightToLeft;
}

void ComputerBase::refreshNetworkAddresses()
{
    // Both lists are rebuilt, so a repeated refresh does not pile up old addresses.
    _ipAddresses.clear();
    _macAddresses.clear();
    QStringList ipv6;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const QNetworkInterface::InterfaceFlags flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address.isNull() || address.isLoopback() || address.isLinkLocal())
                continue;
            // An IPv4 text has exactly three dots. Other addresses wait in ipv6 and are appended
            // after the loop, which puts IPv4 first whatever the interface order.
            const QString text = address.toString();
            (text.count(QLatin1Char('.')) == 3 ? _ipAddresses : ipv6) << text;
        }
        const QString mac = iface.hardwareAddress();
        // Several interfaces can share one hardware address; it is listed once. An interface
        // without a usable IP address still contributes its own.
        if (!mac.isEmpty() && !_macAddresses.contains(mac))
            _macAddresses << mac;
    }
    _ipAddresses << ipv6;
    // The single-address fields repeat the first list entry and become empty when the list is
    // empty.
    _ipAddress = _ipAddresses.value(0);
    _macAddress = _macAddresses.value(0);
}

} // namespace zentrel
