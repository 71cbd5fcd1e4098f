/*
 * Turns the serial paths named in a setting into a list of open, identified pads, held by one
 * process-wide scanner. Each scan builds a fresh list: a path is resolved, a pad already connected
 * there is reused, and another port is opened and must answer the identify request. The new list
 * then replaces the old one, so an index holds only until the next scan.
 */
#include "platform/xid/XIDDeviceScanner.h"

#include "platform/Settings.h"
#include "platform/SerialPortInfo.h"

#include <QDebug>
#include <QSerialPort>

namespace zentrel {

XIDDeviceScanner &XIDDeviceScanner::GetDeviceScanner()
{
    static XIDDeviceScanner scanner;
    return scanner;
}

int XIDDeviceScanner::DetectXIDDevices(void *reportFunction, void *progressFunction)
{
    Q_UNUSED(reportFunction)
    Q_UNUSED(progressFunction)
    const QStringList paths = settingValue(SettingKey::ResponsePadPorts).toStringList();
    QList<std::shared_ptr<XIDDevice>> found;
    for (const QString &path : paths) {
        const QString canonical = SerialPortInfo::canonicalTtyPath(path.trimmed());
        if (canonical.isEmpty())
            continue;
        // A pad already open stays as it is: its stimuli and ports share the one line.
        auto kept = std::find_if(_devices.begin(), _devices.end(), [&](const std::shared_ptr<XIDDevice> &device) {
            return device->path() == canonical && device->isConnected();
        });
        if (kept != _devices.end()) {
            found << *kept;
            continue;
        }
        // This local owns the port until a pad takes it over, so an early continue closes the port
        // by destroying it.
        auto line = std::make_unique<QSerialPort>();
        line->setPortName(canonical);
        if (!line->open(QIODevice::ReadWrite)) {
            qDebug().noquote() << "response pad: cannot open" << canonical << line->errorString();
            continue;
        }
        line->setBaudRate(xid::kBaudRate);
        // Bytes still buffered from before could otherwise be read as the answer to the identify
        // request.
        line->clear(QSerialPort::AllDirections);
        DeviceConfig config;
        if (!XIDDevice::identify(*line, config)) {
            qDebug().noquote() << "response pad: no answer from" << canonical;
            continue;
        }
        found << std::make_shared<XIDDevice>(std::move(line), canonical, config);
    }
    // A pad not found again loses the scanner's reference here, but lives on while someone else
    // holds it.
    _devices = found;
    return int(_devices.size());
}

std::shared_ptr<XIDDevice> XIDDeviceScanner::DeviceConnectionAtIndex(int index) const
{
    return index >= 0 && index < _devices.size() ? _devices.at(index) : nullptr;
}

} // namespace zentrel
