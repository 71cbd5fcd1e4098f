// First form: the serial line itself (baud rate, reading, writing, the XID protocol) is still
// missing; a port object only opens, and the open fails until the connection code exists.
// The port objects that input devices share by port name: serial ports and XID pads on a
// serial port. The shared port map of the script support owns them.
#pragma once

#include <QString>

namespace zentrel {

class SerialPort
{
public:
    explicit SerialPort(const QString &portName) : _portName(portName) {}
    virtual ~SerialPort() = default;
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    QString portName() const { return _portName; }
    virtual bool open() { return false; }

private:
    QString _portName;
};

class XIDComPort : public SerialPort
{
public:
    explicit XIDComPort(const QString &portName) : SerialPort(portName) {}
};

} // namespace zentrel
