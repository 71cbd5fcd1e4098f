#include "platform/Computer.h"

#include "PrecisionTimer.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSysInfo>

#include <sys/utsname.h>

namespace zentrel {

namespace {

// A "Name:   value kB" line of /proc/meminfo.
quint32 meminfoValue(const QByteArray &meminfo, const char *name)
{
    const QRegularExpression re(QStringLiteral("^%1:\\s+(\\d+)").arg(QLatin1String(name)),
                                QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(meminfo));
    return m.hasMatch() ? m.captured(1).toUInt() : 0;
}

QByteArray readProcFile(const char *path)
{
    QFile file{QString::fromLatin1(path)};
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace

Computer *Computer::instance()
{
    static Computer *computer = new Computer;  // lives for the process; the run never deletes it
    return computer;
}

Computer::Computer() { refresh(); }

void Computer::refresh()
{
    _platformText = QSysInfo::prettyProductName() + QStringLiteral(" (")
                  + QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion()
                  + QStringLiteral(", ") + QSysInfo::currentCpuArchitecture() + QLatin1Char(')');
    struct utsname names;
    _osVersionText = ::uname(&names) == 0 ? QString::fromLatin1(names.release).section(QLatin1Char('-'), 0, 0)
                                          : QString();

    const QByteArray meminfo = readProcFile("/proc/meminfo");
    _memory = meminfoValue(meminfo, "MemTotal");
    _availableMemory = meminfoValue(meminfo, "MemAvailable");

    const QRegularExpression mhz(QStringLiteral("^cpu MHz\\s*:\\s*([0-9.]+)"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = mhz.match(QString::fromLatin1(readProcFile("/proc/cpuinfo")));
    _cpuSpeed = m.hasMatch() ? quint32(m.captured(1).toDouble() + 0.5) : 0;

    QStringList ipv4, ipv6;
    _macAddresses.clear();
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (iface.flags() & QNetworkInterface::IsLoopBack)
            continue;
        const QString mac = iface.hardwareAddress();
        if (!mac.isEmpty() && mac != QLatin1String("00:00:00:00:00:00") && !_macAddresses.contains(mac))
            _macAddresses << mac;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress address = entry.ip();
            (address.protocol() == QAbstractSocket::IPv4Protocol ? ipv4 : ipv6) << address.toString();
        }
    }
    _ipAddresses = ipv4 + ipv6;
}

QString Computer::platformTokenString() const
{
    return QSysInfo::productType() + QLatin1Char(' ') + QSysInfo::productVersion() + QLatin1Char(' ')
         + QSysInfo::currentCpuArchitecture();
}

QString Computer::osName()
{
    static const QString name = [] {
        struct utsname info;
        return ::uname(&info) == 0 ? QString::fromLocal8Bit(info.sysname) : QSysInfo::kernelType();
    }();
    return name;
}

double Computer::timerResolution() const { return PrecisionTimer::tickMsecs(); }

} // namespace zentrel
