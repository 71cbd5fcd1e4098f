/*
 * Gathers facts about the machine from uname, /proc and /sys. Construction runs initialize, which
 * reads version, speed, locale and addresses once; refresh renews the locale and addresses but not
 * the version or speed. Memory figures are read by neither of them, so updateMemoryStatus has to
 * run before they mean anything.
 */
#include "platform/Computer.h"

#include "app/PrecisionTimer.h"
#include "platform/WinUtil.h"

#include <QDebug>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>

#include <cmath>
#include <sys/utsname.h>

namespace zentrel {

namespace {

// An unreadable file gives an empty array, which the number parsing in the callers turns into 0.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// A "Name:   value kB" line of /proc/meminfo.
quint64 meminfoValue(const QString &meminfo, const char *name)
{
    // Multiline mode lets ^ match at the start of each line, so a name is not found in the middle
    // of another.
    const QRegularExpression re(QStringLiteral("^%1:\\s+(\\d+)").arg(QLatin1String(name)),
                                QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(meminfo);
    return m.hasMatch() ? m.captured(1).toULongLong() : 0;
}

// The processor's nominal speed: cpufreq's maximum (kHz), else the first "cpu MHz" line.
qint32 readCpuSpeed()
{
    const qint64 khz = readFile(QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq")).trimmed().toLongLong();
    // Missing or unreadable cpufreq parses as 0 and falls through to /proc/cpuinfo. Rounded to the
    // nearest MHz: 3399999 kHz gives 3400.
    if (khz > 0)
        return qint32(std::floor(khz / 1000.0 + 0.5));
    const QRegularExpression mhz(QStringLiteral("^cpu MHz\\s*:\\s*([0-9.]+)"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = mhz.match(QString::fromLatin1(readFile(QStringLiteral("/proc/cpuinfo"))));
    return m.hasMatch() ? qint32(std::floor(m.captured(1).toDouble() + 0.5)) : 0;
}

} // namespace

Computer *Computer::instance()
{
    static Computer *computer = new Computer(true);  // lives for the process; no Script deletes it
    return computer;
}

QString Computer::osName() { return instance()->platformText(); }

Computer::Computer(bool unregistered) : ComputerBase(unregistered) { initialize(); }

Computer::~Computer() = default;

void Computer::initialize()
{
    _timerResolution = PrecisionTimer::tickMsecs();
    initOSVersion();
    _cpuSpeed = readCpuSpeed();
    refreshLocale();
    hasIntegratedTouch();
    hasHardwareKeyboard();
    refreshNetworkAddresses();
}

void Computer::parseRelease(const QString &release, quint32 &major, quint32 &minor, QString &versionText)
{
    // "6.1.0-18-amd64": the numbers before the first dash.
    const QStringList parts = release.section(QLatin1Char('-'), 0, 0).split(QLatin1Char('.'));
    // value() yields an empty string past the end, which reads as 0: "6.1" becomes "6.1.0", and an
    // empty release "0.0.0".
    major = parts.value(0).toUInt();
    minor = parts.value(1).toUInt();
    versionText = QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(parts.value(2).toUInt());
}

void Computer::initOSVersion()
{
    struct utsname names;
    const QString release = ::uname(&names) == 0 ? QString::fromLatin1(names.release) : QString();
    parseRelease(release, _osMajorVersion, _osMinorVersion, _osVersionText);
    _osId = kLinuxOsId;
}

const QString &Computer::platformText()
{
    // Built at the first call and then kept; refresh does not clear it here, so the touch suffix
    // stays as first found.
    if (_platformText.isEmpty()) {
        _platformText = QStringLiteral("X11; Linux ") + cpuArchitecture();
        if (hasTouch())
            _platformText += QStringLiteral("; Touch");
    }
    return _platformText;
}

void Computer::refresh()
{
    hasIntegratedTouch();
    hasHardwareKeyboard();
    refreshLocale();
    refreshNetworkAddresses();
}

void Computer::updateMemoryStatus()
{
    const QString meminfo = QString::fromLatin1(readFile(QStringLiteral("/proc/meminfo")));
    const quint64 total = meminfoValue(meminfo, "MemTotal");
    const quint64 available = meminfoValue(meminfo, "MemAvailable");
    // The figures are in kB, so 32 bits hold just under 4 TiB.
    _memory = quint32(total);
    _availableMemory = quint32(available);
    // Percent in use, rounded: total 16000000 and available 4000000 give 75. qMin keeps the
    // unsigned subtraction from wrapping, and a total of 0 gives 0 instead of a division by zero.
    _memoryLoad = total ? quint32(std::floor(100.0 * double(total - qMin(available, total)) / double(total) + 0.5)) : 0;
}

QString Computer::platformTokenString() const
{
    return QSysInfo::productType() + QLatin1Char(' ') + QSysInfo::productVersion() + QLatin1Char(' ')
         + QSysInfo::currentCpuArchitecture();
}

} // namespace zentrel
