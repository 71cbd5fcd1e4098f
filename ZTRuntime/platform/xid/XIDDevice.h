// One response pad on a serial line: its responses queued as they arrive, each with the pad's
// own reaction time, and its digital output lines.
#pragma once

#include "platform/xid/DeviceConfig.h"
#include "platform/xid/XIDProtocol.h"

#include <QByteArray>
#include <QQueue>
#include <QString>

#include <memory>

class QSerialPort;

namespace zentrel {

class XIDDevice
{
public:
    XIDDevice(std::unique_ptr<QSerialPort> line, const QString &path, const DeviceConfig &config);
    ~XIDDevice();
    XIDDevice(const XIDDevice &) = delete;
    XIDDevice &operator=(const XIDDevice &) = delete;

    // Sends ID over the line and waits for the answer; false when none comes.
    static bool identify(QSerialPort &line, DeviceConfig &config, QList<QByteArray> *otherLines = nullptr);

    const DeviceConfig &GetDeviceConfig() const { return _config; }
    char GetProductID() const { return _config.GetProductID(); }
    const QString &path() const { return _path; }
    bool isConnected() const;

    void ClearResponseQueue();
    void ClearResponsesFromBuffer();
    void ResetBaseTimer();
    void ResetRtTimer();
    // Moves the responses that have arrived into the queue; never waits.
    void PollForResponse();
    bool HasQueuedResponses() const { return !_queue.isEmpty(); }
    xid::Response GetNextResponse();
    // The response most recently taken from the queue.
    const xid::Response &GetLastResponse() const { return _last; }
    bool hasLastResponse() const { return _hasLast; }

    void SetAccessoryConnectorMode(char mode);
    void SetPulseDuration(int ms);
    void SetDigitalOutputLines(int lines);
    void ClearLines();

private:
    void send(const QByteArray &line);
    void takeLines();

    std::unique_ptr<QSerialPort> _line;
    QString _path;
    DeviceConfig _config;
    QByteArray _partial;
    QQueue<xid::Response> _queue;
    xid::Response _last;
    bool _hasLast = false;
};

} // namespace zentrel
