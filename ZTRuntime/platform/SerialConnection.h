// First form: the serial line itself (baud rate, reading, writing, the XID protocol) is still
// missing; a port object only opens, and the open fails until the connection code exists.
// The port objects that input devices share by port name: serial ports and XID pads on a
// serial port. The shared port map of the script support owns them.
#pragma once

#include <QString>
#include <QtGlobal>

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

    // One byte without waiting; false when none is there.
    // First form: only the pending byte of an automated run is read.
    virtual bool readByte(quint8 &byte)
    {
        if (!_hasPendingByte)
            return false;
        byte = _pendingByte;
        _hasPendingByte = false;
        return true;
    }
    // The byte the next read returns in an automated run.
    void setPendingByte(quint8 byte)
    {
        _pendingByte = byte;
        _hasPendingByte = true;
    }
    // Response pads: the reaction-time timer of the pad and the time of the last response.
    virtual void resetReactionTimer() {}
    virtual qint64 reactionTime() const { return 0; }

private:
    QString _portName;
    quint8 _pendingByte = 0;
    bool _hasPendingByte = false;
};

class XIDComPort : public SerialPort
{
public:
    explicit XIDComPort(const QString &portName) : SerialPort(portName) {}
};

} // namespace zentrel
