/*
 * Lists the terminal devices on the machine, gives each the COM name scripts use, and decides
 * whether a script's name means a given port. Device paths from Qt, from the settings and from
 * scripts all pass through one check that resolves links and tests for a terminal, so they can be
 * compared as plain strings. The resulting list stays in a process-wide cache beside a hook that
 * runs before each new enumeration.
 */
#include "platform/SerialPortInfo.h"

#include "app/PrecisionTimer.h"
#include "platform/Settings.h"

#include <QDebug>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrel {

namespace {

constexpr qint64 kCacheMs = 15000;

// A stamp of -1 means no enumeration has finished yet.
struct PortCache {
    QList<SerialPortInfo> ports;
    qint64 stampMs = -1;
    std::function<void()> hook;
};

PortCache &cache()
{
    static PortCache c;
    return c;
}

qint64 nowMs() { return qint64(PrecisionTimer::counter() / (PrecisionTimer::frequency() / 1000)); }

// SerialPorts/COM<n> names a path COM<n>; otherwise /dev/ttyS<k> is COM<k+1>; any other port
// is known by its path.
QString comNameFor(const QString &canonical, const QSettings &settings)
{
    const QStringList keys = settings.allKeys();
    // Saved names are tried before the ttyS rule, so a mapping COM7 to /dev/ttyS0 gives COM7, not
    // COM1.
    for (const QString &key : keys) {
        static const QRegularExpression comKey(QStringLiteral("^SerialPorts/(COM[0-9]+)$"),
                                                QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = comKey.match(key);
        if (!match.hasMatch())
            continue;
        // The saved path may be a link, since it is resolved first. A mapping whose device is
        // absent resolves to an empty string and matches no port.
        if (SerialPortInfo::canonicalTtyPath(settings.value(key).toString()) == canonical)
            return match.captured(1).toUpper();
    }
    static const QRegularExpression ttyS(QStringLiteral("^/dev/ttyS([0-9]+)$"));
    const QRegularExpressionMatch match = ttyS.match(canonical);
    if (match.hasMatch())
        return QStringLiteral("COM%1").arg(match.captured(1).toInt() + 1);
    return canonical;
}

} // namespace

QString SerialPortInfo::canonicalTtyPath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return QString();
    const QByteArray native = canonical.toLocal8Bit();
    struct stat st;
    if (::stat(native.constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return QString();
    // O_NONBLOCK keeps the open from waiting for a carrier signal, and O_NOCTTY keeps the line
    // from becoming the process's controlling terminal. A device that cannot be opened, for
    // instance for lack of permission, counts as no port.
    const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QString();
    const bool tty = ::isatty(fd) == 1;
    ::close(fd);
    return tty ? canonical : QString();
}

void SerialPortInfo::setEnumerationHook(std::function<void()> hook) { cache().hook = std::move(hook); }

QList<SerialPortInfo> SerialPortInfo::availablePorts(bool forceRefresh)
{
    PortCache &c = cache();
    // An empty list is not served from the cache, so a port plugged in later is found at the next
    // call.
    if (!forceRefresh && !c.ports.isEmpty() && c.stampMs >= 0 && nowMs() - c.stampMs < kCacheMs)
        return c.ports;
    // The hook must not call availablePorts() itself: the cache is still stale here, so the call
    // would enumerate and run the hook again.
    if (c.hook)
        c.hook();
    const std::unique_ptr<QSettings> settings = openSettings();
    QList<SerialPortInfo> ports;
    QStringList seen;
    auto add = [&](const QString &path, const QString &description, const QString &manufacturer) {
        const QString canonical = canonicalTtyPath(path);
        // The first path to reach a device wins. Qt's ports are added before the extra ones, so a
        // device in both keeps Qt's description and manufacturer.
        if (canonical.isEmpty() || seen.contains(canonical))
            return;
        seen << canonical;
        ports << SerialPortInfo(comNameFor(canonical, *settings), canonical, description, manufacturer);
    };
    const QList<QSerialPortInfo> present = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : present)
        add(info.systemLocation(), info.description(), info.manufacturer());
    const QStringList extra = settings->value(settingName(SettingKey::SerialPortsExtra)).toStringList();
    for (const QString &path : extra)
        add(path.trimmed(), QString(), QString());
    c.ports = ports;
    c.stampMs = nowMs();
    return ports;
}

bool SerialPortInfo::compare(const QString &name) const
{
    if (name.startsWith(QLatin1Char('/'))) {
        qDebug().noquote().nospace() << "SerialPortInfo::compare(" << name << ") _devicePath=" << _devicePath;
        const QString canonical = canonicalTtyPath(name);
        // The stored path is already canonical for ports from availablePorts(), so only the given
        // name is resolved. The emptiness test keeps an unusable path from matching a null port.
        return !canonical.isEmpty() && canonical == _devicePath;
    }
    qDebug().noquote().nospace() << "SerialPortInfo::compare(" << name << ") _name=" << _name;
    return name.compare(_name, Qt::CaseInsensitive) == 0;
}

} // namespace zentrel
