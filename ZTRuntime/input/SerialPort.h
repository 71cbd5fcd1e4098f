// The port objects that input devices and port stimuli share by port name: serial ports, and
// response pads (XIDComPort), which answer the same calls. The shared port map of the script
// support owns them.
#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

namespace zentrel {

class SerialConnection;
class XIDDevice;

class SerialPort
{
public:
    // "COM3" or "XID3" (any case) gives number 3; any other name, -1.
    explicit SerialPort(const QString &portName);
    virtual ~SerialPort();
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    virtual bool open();
    virtual bool close();
    // One byte without waiting; false when none is there.
    virtual bool readByte(quint8 &byte);
    virtual bool writeByte(const quint8 *byte);
    // The automatic responder's byte; false when it could not be kept.
    virtual bool setPendingByte(quint8 byte);
    virtual bool flush();
    virtual bool configure();
    // Response pads: the time of the last response read and the pad's timer.
    virtual int reactionTime() const { return 0; }
    virtual void resetReactionTimer() {}

    const QString &portName() const { return _portName; }
    int number() const { return _number; }
    bool isOpen() const { return _open; }
    SerialConnection *connection() const { return _connection.get(); }

protected:
    // Error 38; a port known only by its path is named by the path.
    void raiseAccessError() const;
    bool takePendingByte(quint8 &byte);

    QString _portName;
    std::shared_ptr<SerialConnection> _connection;
    quint8 _pendingByte = 0;
    bool _open = false;
    int _number = -1;
};

class XIDComPort : public SerialPort
{
public:
    explicit XIDComPort(const QString &portName) : SerialPort(portName) {}
    ~XIDComPort() override;

    bool open() override;
    bool close() override;
    bool readByte(quint8 &byte) override;
    bool setPendingByte(quint8 byte) override;
    // A pad has no serial line of its own: these fail without a report.
    bool writeByte(const quint8 *byte) override { Q_UNUSED(byte) return false; }
    bool flush() override { return false; }
    bool configure() override { return false; }
    int reactionTime() const override { return _reactionTime; }
    void resetReactionTimer() override;

    XIDDevice *device() const { return _device.get(); }

private:
    std::shared_ptr<XIDDevice> _device;
    int _reactionTime = 0;
};

} // namespace zentrel
