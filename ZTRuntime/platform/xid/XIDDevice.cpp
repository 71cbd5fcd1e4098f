/*
 * Talks to a response pad over a serial line, with commands going out and newline-ended answers
 * coming back. identify works on a bare port, before a device object owns it. Afterwards input
 * moves only when PollForResponse is called: it collects bytes in _partial, takeLines turns
 * complete lines into queued responses, and GetNextResponse hands them out oldest first.
 */
#include "platform/xid/XIDDevice.h"

#include <QElapsedTimer>

#include <QDebug>
#include <QSerialPort>

#include <poll.h>
#include <unistd.h>

namespace zentrel {

XIDDevice::XIDDevice(std::unique_ptr<QSerialPort> line, const QString &path, const DeviceConfig &config)
    : _line(std::move(line)), _path(path), _config(config) {}

XIDDevice::~XIDDevice()
{
    if (_line)
        _line->close();
}

// Sends the identify command and reads until a line parses as an identity or the time runs out.
// Complete lines that are something else go to otherLines with their newline restored, as do the
// bytes that follow the identity, so the caller can still process them.
bool XIDDevice::identify(QSerialPort &line, DeviceConfig &config, QList<QByteArray> *otherLines)
{
    line.write(xid::command(xid::kIdentify));
    line.flush();
    QByteArray received;
    QElapsedTimer waited;
    waited.start();
    // The answer is read from the line's descriptor: the probe runs before any event loop does.
    const int fd = int(line.handle());
    while (waited.elapsed() < xid::kIdentifyTimeoutMs) {
        struct pollfd ready = {fd, POLLIN, 0};
        // The wait is the time left, but at least 1 ms: a negative timeout would make poll wait
        // forever. A timeout or an interrupted call just returns to the loop condition.
        if (::poll(&ready, 1, int(qMax<qint64>(1, xid::kIdentifyTimeoutMs - waited.elapsed()))) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        received.append(buffer, int(n));
        int end;
        // One read may bring several lines or part of one; an unfinished tail stays in received
        // for the next read.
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

// QSerialPort keeps its last error until it is cleared, so an open port with a recorded error
// counts as not connected.
bool XIDDevice::isConnected() const { return _line && _line->isOpen() && _line->error() == QSerialPort::NoError; }

// A command for a closed line is dropped silently. Otherwise the call may block for up to 100 ms
// while unsent bytes leave.
void XIDDevice::send(const QByteArray &line)
{
    if (!_line || !_line->isOpen())
        return;
    _line->write(line);
    _line->flush();
    if (_line->bytesToWrite() > 0)
        _line->waitForBytesWritten(100);
}

// With "ab\ncd" in _partial, "ab" is parsed and "cd" waits for its newline. Lines that are not
// responses are discarded.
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

// Has the pad's queue cleared as well as the local one; bytes already received but not yet parsed
// stay.
void XIDDevice::ClearResponseQueue()
{
    send(xid::command(xid::kClearQueue));
    _queue.clear();
}

// Sends nothing to the pad, but discards input at every stage on this side: Qt's buffer, the
// system's, the descriptor, the partial line and the parsed queue. A leftover partial line would
// otherwise be joined to the next answer.
void XIDDevice::ClearResponsesFromBuffer()
{
    if (_line && _line->isOpen()) {
        _line->readAll();
        _line->clear(QSerialPort::Input);
        char buffer[256];
        while (::read(int(_line->handle()), buffer, sizeof buffer) > 0) {
        }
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
    // Straight from the descriptor (non-blocking): what Qt's notifier buffered first.
    _partial += _line->readAll();
    char buffer[256];
    ssize_t n;
    while ((n = ::read(int(_line->handle()), buffer, sizeof buffer)) > 0)
        _partial.append(buffer, int(n));
    takeLines();
}

// An empty queue gives a default Response and leaves _last and _hasLast alone, so they describe
// the last real response.
xid::Response XIDDevice::GetNextResponse()
{
    if (_queue.isEmpty())
        return xid::Response();
    _last = _queue.dequeue();
    _hasLast = true;
    return _last;
}

// The mode travels as the single character given, while the numeric settings below are sent as
// decimal text: 25 becomes "25".
void XIDDevice::SetAccessoryConnectorMode(char mode) { send(xid::command(xid::kConnectorMode, QByteArray(1, mode))); }

void XIDDevice::SetPulseDuration(int ms) { send(xid::command(xid::kPulseDuration, QByteArray::number(ms))); }

void XIDDevice::SetDigitalOutputLines(int lines) { send(xid::command(xid::kSetLines, QByteArray::number(lines))); }

void XIDDevice::ClearLines() { send(xid::command(xid::kClearLines)); }

} // namespace zentrel
