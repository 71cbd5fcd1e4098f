// One open serial line, over QtSerialPort. The line takes the port's saved settings (8N1 at
// 9600 when none are saved); only the baud rate is changed at run time.
#pragma once

#include "platform/SerialPortInfo.h"

#include <QString>

#include <memory>

class QSerialPort;

namespace zentrel {

// The line settings saved for a port name, edited by the configuration dialog.
struct SerialLineSettings
{
    int baudRate = 9600;
    int dataBits = 8;
    int parity = 0;    // QSerialPort::Parity
    int stopBits = 1;  // QSerialPort::StopBits
    int flowControl = 0;

    static SerialLineSettings load(const QString &portName);
    void save(const QString &portName) const;
};

class SerialConnection
{
public:
    explicit SerialConnection(const SerialPortInfo &port);
    ~SerialConnection();
    SerialConnection(const SerialConnection &) = delete;
    SerialConnection &operator=(const SerialConnection &) = delete;

    bool open();
    bool close();
    bool setBaudRate(int rate);
    bool purge();
    // Never waits: what the line has delivered so far, filled as the event loop runs.
    bool read(char *buffer, qint64 count, qint64 &countRead);
    // The bytes have left when it returns.
    bool write(const char *buffer, qint64 count, qint64 &countWritten);
    bool showConfigDialog(const QString &portName);

    bool isOpen() const { return _open; }
    int baudRate() const;
    const QString &lastError() const { return _lastError; }
    const SerialPortInfo &port() const { return _port; }

private:
    void setSystemError(int errorNumber, int line);

    QString _lastError;
    SerialPortInfo _port;
    bool _open = false;
    std::unique_ptr<QSerialPort> _serial;
};

} // namespace zentrel
