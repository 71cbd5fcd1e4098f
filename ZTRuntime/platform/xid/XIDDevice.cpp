#include "platform/xid/XIDDevice.h"

#include <QElapsedTimer>

#include <QSerialPort>

namespace zentrel {

XIDDevice::XIDDevice(std::unique_ptr<QSerialPort> line, const QString &path, const DeviceConfig &config)
    : _line(std::move(line)), _path(path), _config(config) {}

XIDDevice::~XIDDevice()
{
    if (_line)
        _line->close();
}

bool XIDDevice::identify(QSerialPort &line, DeviceConfig &config, QList<QByteArray> *otherLines)
{
    line.write(xid::command(xid::kIdentify));
    line.flush();
    line.waitForBytesWritten(100);
    QByteArray received;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < xid::kIdentifyTimeoutMs) {
        if (!line.waitForReadyRead(int(qMax<qint64>(1, xid::kIdentifyTimeoutMs - waited.elapsed()))))
            continue;
        received += line.readAll();
        int end;
        while ((end = received.indexOf('\n')) >= 0) {
            const QByteArray one = received.left(end);
            received.remove(0, end + 1);
            xid::Identity identity;
            if (xid::parseIdentity(one, identity)) {
                config = DeviceConfig(identity.productId, identity.input, identity.name.toStdString());
                if (otherLines && !received.isEmpty())
                    otherLines->append(received);
                return true;
            }
            if (otherLines)
                otherLines->append(one + '\n');
        }
    }
    return false;
}

bool XIDDevice::isConnected() const { return _line && _line->isOpen() && _line->error() == QSerialPort::NoError; }

void XIDDevice::send(const QByteArray &line)
{
    if (!_line || !_line->isOpen())
        return;
    _line->write(line);
    _line->flush();
    if (_line->bytesToWrite() > 0)
        _line->waitForBytesWritten(100);
}

void XIDDevice::takeLines()
{
    int end;
    while ((end = _partial.indexOf('\n')) >= 0) {
        const QByteArray one = _partial.left(end);
        _partial.remove(0, end + 1);
        xid::Response response;
        if (xid::parseResponse(one, response))
            _queue.enqueue(response);
    }
}

void XIDDevice::ClearResponseQueue()
{
    send(xid::command(xid::kClearQueue));
    _queue.clear();
}

void XIDDevice::ClearResponsesFromBuffer()
{
    if (_line && _line->isOpen()) {
        _line->readAll();
        _line->clear(QSerialPort::Input);
    }
    _partial.clear();
    _queue.clear();
}

void XIDDevice::ResetBaseTimer() { send(xid::command(xid::kResetBaseTimer)); }

void XIDDevice::ResetRtTimer() { send(xid::command(xid::kResetRtTimer)); }

void XIDDevice::PollForResponse()
{
    if (!_line || !_line->isOpen())
        return;
    _line->waitForReadyRead(0);
    _partial += _line->readAll();
    takeLines();
}

xid::Response XIDDevice::GetNextResponse()
{
    if (_queue.isEmpty())
        return xid::Response();
    _last = _queue.dequeue();
    _hasLast = true;
    return _last;
}

void XIDDevice::SetAccessoryConnectorMode(char mode) { send(xid::command(xid::kConnectorMode, QByteArray(1, mode))); }

void XIDDevice::SetPulseDuration(int ms) { send(xid::command(xid::kPulseDuration, QByteArray::number(ms))); }

void XIDDevice::SetDigitalOutputLines(int lines) { send(xid::command(xid::kSetLines, QByteArray::number(lines))); }

void XIDDevice::ClearLines() { send(xid::command(xid::kClearLines)); }

} // namespace zentrel
