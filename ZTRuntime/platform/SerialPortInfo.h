// The serial ports present on the machine: Qt's list of serial devices plus the paths of the
// setting SerialPorts/Extra, each with the COM name a script uses for it.
#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace zentrel {

class SerialPortInfo
{
public:
    SerialPortInfo() = default;
    SerialPortInfo(const QString &name, const QString &devicePath, const QString &description = QString(),
                   const QString &manufacturer = QString())
        : _name(name), _devicePath(devicePath), _description(description), _manufacturer(manufacturer) {}

    // Cached for 15 s unless forced.
    static QList<SerialPortInfo> availablePorts(bool forceRefresh = false);
    // Whether this port is the one the script name means: a name beginning with "/" is a device
    // path, compared after canonicalisation; any other name is compared with the COM name.
    bool compare(const QString &name) const;
    bool isNull() const { return _name.isEmpty() || _devicePath.isEmpty(); }

    const QString &name() const { return _name; }
    const QString &devicePath() const { return _devicePath; }
    const QString &description() const { return _description; }
    const QString &manufacturer() const { return _manufacturer; }

    // The canonical path when it is a terminal character device, else empty. Never blocks: a
    // FIFO or a file is refused before anything opens it.
    static QString canonicalTtyPath(const QString &path);
    // Called once per enumeration that is not answered from the cache.
    static void setEnumerationHook(std::function<void()> hook);

private:
    QString _name;
    QString _devicePath;
    QString _description;
    QString _manufacturer;
};

} // namespace zentrel
