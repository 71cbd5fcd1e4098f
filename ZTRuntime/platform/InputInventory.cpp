/*
 * Builds a list of input devices by reading small text files under sysfs and combining each with
 * udev's record of the same device. devices() walks the input folders, and the helpers turn
 * missing files into empty texts, which then parse as zero or false, so one absent attribute never
 * drops a device. The two root paths are shared, unguarded state that all the reads start from.
 */
#include "platform/InputInventory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace zentrel {
namespace InputInventory {

namespace {

QString s_sysfs = QStringLiteral("/sys");
QString s_udev = QStringLiteral("/run/udev");

constexpr quint64 kDirectProperty = 1u << 1;  // INPUT_PROP_DIRECT
constexpr quint64 kKeyEvents = 1u << 1;       // EV_KEY
constexpr quint64 kRepeatEvents = 1u << 20;   // EV_REP

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll()).trimmed();
}

// The lowest word of a sysfs bitmap ("120013" or "3 0 0 ...": the last word is the lowest).
quint64 lowWord(const QString &bitmap)
{
    // The kernel prints the words in hex, highest first. "120013" gives 0x120013, which has bits
    // 0, 1, 4, 17 and 20 set.
    const QStringList words = bitmap.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return words.isEmpty() ? 0 : words.last().toULongLong(nullptr, 16);
}

// udev's database entry of the device: E:KEY=VALUE lines; empty when udev keeps none.
QHash<QString, QString> udevProperties(const QString &sysName)
{
    QHash<QString, QString> properties;
    const QString text = readText(s_udev + QStringLiteral("/data/+input:") + sysName);
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("E:")))
            continue;
        const int equals = line.indexOf(QLatin1Char('='));
        // "E:" fills positions 0 and 1, so this skips lines with no equals sign or an empty key.
        // The value runs from the first equals sign and may contain more of them.
        if (equals > 2)
            properties.insert(line.mid(2, equals - 2), line.mid(equals + 1));
    }
    return properties;
}

} // namespace

QList<Device> devices()
{
    QList<Device> found;
    QDir input(s_sysfs + QStringLiteral("/class/input"));
    const QStringList names = input.entryList({QStringLiteral("input*")}, QDir::Dirs | QDir::NoDotAndDotDot,
                                              QDir::Name);
    for (const QString &sysName : names) {
        const QString base = input.filePath(sysName);
        Device device;
        device.sysName = sysName;
        device.name = readText(base + QStringLiteral("/name"));
        device.bus = quint16(readText(base + QStringLiteral("/id/bustype")).toUInt(nullptr, 16));
        const QString driver = QFileInfo(base + QStringLiteral("/device/driver")).symLinkTarget();
        // Without a driver link the target is empty, and so is the service name.
        device.serviceName = device.bus == kBusI8042 ? QStringLiteral("i8042") : QFileInfo(driver).fileName();
        // "PNP: PNP0303 PNP030b": the ids after the prefix.
        QString firmware = readText(base + QStringLiteral("/device/firmware_id"));
        if (firmware.startsWith(QLatin1String("PNP:")))
            firmware = firmware.mid(4).trimmed();
        device.compatibleIds = firmware.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(';'));
        const QHash<QString, QString> udev = udevProperties(sysName);
        // ID_INPUT alone shows that udev has classified the device, so a missing keyboard key then
        // means no, and the capability test is not consulted.
        if (udev.contains(QStringLiteral("ID_INPUT_KEYBOARD")) || udev.contains(QStringLiteral("ID_INPUT")))
            device.keyboard = udev.value(QStringLiteral("ID_INPUT_KEYBOARD")) == QLatin1String("1");
        else  // without udev's view: keys that repeat, as keyboards' do
            device.keyboard = (lowWord(readText(base + QStringLiteral("/capabilities/ev"))) & (kKeyEvents | kRepeatEvents))
                           == (kKeyEvents | kRepeatEvents);
        // Bit 1 of the word: "2" or "3" gives true, "1" gives false.
        device.directTouch = lowWord(readText(base + QStringLiteral("/properties"))) & kDirectProperty;
        found << device;
    }
    return found;
}

int powerRole() { return readText(s_sysfs + QStringLiteral("/firmware/acpi/pm_profile")).toInt(); }

void setRoots(const QString &sysfsRoot, const QString &udevRoot)
{
    // The texts are used as prefixes of paths that start with a slash, so a root needs none at its
    // end.
    s_sysfs = sysfsRoot.isEmpty() ? QStringLiteral("/sys") : sysfsRoot;
    s_udev = udevRoot.isEmpty() ? QStringLiteral("/run/udev") : udevRoot;
}

} // namespace InputInventory
} // namespace zentrel
