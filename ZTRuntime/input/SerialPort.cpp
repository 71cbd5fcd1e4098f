/*
 * Moves single bytes between the script and two kinds of hardware: serial lines held through a
 * SerialConnection, and response pads taken from the XID scanner. A port has to be opened before
 * it delivers bytes, and _open is set only after every step of opening has succeeded. Both kinds
 * share a one-byte slot, _pendingByte, which the automatic responder fills and readByte hands out
 * in monkey mode. A serial port prefers a byte from the line over the pending one, while a pad in
 * monkey mode answers from the slot alone.
 */
#include "input/SerialPort.h"

#include "flow/Defaults.h"
#include "script/ErrorTable.h"
#include "script/Notification.h"
#include "script/Script.h"
#include "platform/SerialConnection.h"
#include "platform/SerialPortInfo.h"
#include "platform/xid/XIDDeviceScanner.h"

#include <QDebug>

namespace zentrel {

namespace {

// Without a current script this is false, so pending bytes are then never delivered.
bool inMonkeyMode()
{
    Script *script = Script::current();
    return script && script->isMonkeyMode();
}

const char kPadMissingTail[] =
    " Besure the device is plugged in, turned on (if necessary), and the appropriate driver installed.";

} // namespace

SerialPort::SerialPort(const QString &portName) : _portName(portName)
{
    // The size test leaves a bare "COM" or "XID" without a number. "COM12" gives 12, while "COMx"
    // and "/dev/ttyS0" keep -1, which the other methods read as "known by name only".
    if (_portName.size() > 3
        && (_portName.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)
            || _portName.startsWith(QLatin1String("XID"), Qt::CaseInsensitive))) {
        bool ok = false;
        const int n = _portName.mid(3).toInt(&ok, 10);
        // toInt also yields 0 when it fails, so the flag is what tells "XID0", a valid pad index,
        // from text that is no number.
        _number = ok ? n : -1;
    }
}

SerialPort::~SerialPort()
{
    // The connection is held by a shared pointer, so it is closed explicitly; dropping the
    // reference alone would leave the line open while another holder exists.
    if (_open && _connection) {
        _pendingByte = 0;
        _connection->close();
    }
    _connection.reset();
}

void SerialPort::raiseAccessError() const
{
    // A numbered port fills the standard message with its number. For any other name the "COM"
    // before the placeholder is dropped first, so that the text reads "/dev/ttyS0" and not
    // "COM/dev/ttyS0".
    if (_number != -1) {
        raiseErrorWithNumber(ErrComPortInaccessible, _number);
        return;
    }
    QString text = errorText(ErrComPortInaccessible);
    text.replace(QStringLiteral("COM%1"), QStringLiteral("%1"));
    postNewNotification(NotificationType::ExecutionError, text.arg(_portName), ErrComPortInaccessible);
}

bool SerialPort::takePendingByte(quint8 &byte)
{
    // Taking the byte empties the slot, so each pending byte is read once. Zero stands for an
    // empty slot, which means a pending 0 is reported as nothing there.
    byte = _pendingByte;
    _pendingByte = 0;
    return byte != 0;
}

bool SerialPort::open()
{
    if (_open)
        return true;
    if (_portName.isEmpty())
        return false;
    const QList<SerialPortInfo> ports = SerialPortInfo::availablePorts(false);
    if (ports.isEmpty()) {
        postWarningText(QStringLiteral("No serial/COM ports detected!"));
        return false;
    }
    // A path must still be a terminal now; only listed ports ever open.
    const bool byPath = _portName.startsWith(QLatin1Char('/'));
    // Points into the local list of ports, so it is valid only until open() returns; the error
    // text below still uses it.
    const SerialPortInfo *match = nullptr;
    if (!byPath || !SerialPortInfo::canonicalTtyPath(_portName).isEmpty()) {
        // The scan runs from the end of the list, so where several entries match the name, the
        // last one listed wins.
        for (int i = ports.size() - 1; i >= 0 && !match; --i) {
            if (ports.at(i).compare(_portName))
                match = &ports.at(i);
        }
    }
    if (!match) {
        postErrorText(QStringLiteral("Unable to find the '%1' serial device.").arg(_portName));
        return false;
    }
    qDebug().noquote().nospace() << "Found " << match->name() << " devicePath=" << match->devicePath();
    _connection = std::make_shared<SerialConnection>(*match);
    bool ok = _connection->open();
    if (ok) {
        // The baud rate is looked up by port number. A port opened by path, or without a script
        // and its defaults, keeps the speed the connection opened with.
        Script *script = Script::current();
        Defaults *defaults = script ? script->defaultsElement() : nullptr;
        if (defaults && _number != -1)
            ok = _connection->setBaudRate(defaults->baudRate(_number));
        if (ok)
            ok = _connection->purge();
    }
    if (ok) {
        _open = true;
        return true;
    }
    // The error text has to be read before the reset below, which lets go of the connection that
    // holds it. After the reset a later open() starts again from the port list.
    if (!_connection->lastError().isEmpty())
        postErrorText(QStringLiteral("Error opening %1: %2").arg(match->devicePath(), _connection->lastError()));
    _connection->close();
    _connection.reset();
    return false;
}

bool SerialPort::close()
{
    // Only _open is cleared; the connection object stays until the next open() replaces it or the
    // port is destroyed. That is why writeByte can still report an error after a close.
    if (_open && _connection) {
        _pendingByte = 0;
        const bool closed = _connection->close();
        _open = false;
        return closed;
    }
    _open = false;
    return false;
}

bool SerialPort::readByte(quint8 &byte)
{
    if (!_open || !_connection)
        return false;
    char c = 0;
    qint64 got = 0;
    // There are three outcomes: one byte read, a successful read of nothing, and a failed read.
    // Only the second may fall back to the pending byte, and only the third is reported.
    if (_connection->read(&c, 1, got)) {
        if (got == 1) {
            // Plain char may be signed; the cast brings a received 0xFF back as 255 and not as -1.
            byte = quint8(c);
            return true;
        }
        return inMonkeyMode() && takePendingByte(byte);
    }
    if (!_connection->lastError().isEmpty())
        postErrorText(QStringLiteral("Error reading from %1: %2")
                          .arg(_connection->port().devicePath(), _connection->lastError()));
    raiseAccessError();
    return false;
}

bool SerialPort::writeByte(const quint8 *byte)
{
    // A write that succeeds but moves no byte counts as failed. A port that was never opened has
    // no connection and fails silently, whereas one closed after use still raises the access
    // error.
    if (_open && _connection) {
        qint64 written = 0;
        if (_connection->write(reinterpret_cast<const char *>(byte), 1, written) && written == 1)
            return true;
    }
    if (_connection) {
        if (!_connection->lastError().isEmpty())
            postErrorText(QStringLiteral("Error writing to %1: %2")
                              .arg(_connection->port().devicePath(), _connection->lastError()));
        raiseAccessError();
    }
    return false;
}

bool SerialPort::setPendingByte(quint8 byte)
{
    // There is one slot and no queue: a second byte set before the first is read replaces it.
    if (!_open || !_connection || _connection->port().devicePath().isEmpty())
        return false;
    _pendingByte = byte;
    return true;
}

bool SerialPort::flush()
{
    if (_open && _connection)
        return _connection->purge();
    if (_connection && !_connection->lastError().isEmpty())
        postErrorText(QStringLiteral("Error flushing %1").arg(_connection->lastError()));
    return false;
}

bool SerialPort::configure()
{
    // Returning early on an empty error text keeps a cancelled dialog from raising the access
    // error that all other failures end in.
    if (_open && _connection && _connection->isOpen()) {
        if (_connection->showConfigDialog(_portName))
            return true;
        // A cancelled dialog says nothing.
        if (_connection->lastError().isEmpty())
            return false;
        postErrorText(_connection->lastError());
    }
    raiseAccessError();
    return false;
}

// ---- Response pads ----

XIDComPort::~XIDComPort()
{
    // The base destructor runs next and finds _open false.
    if (_open && _device) {
        _device.reset();
        _open = false;
    }
}

bool XIDComPort::open()
{
    if (_open)
        return true;
    const QString noDevice = QStringLiteral("No XID compatible devices found.") + QLatin1String(kPadMissingTail);
    XIDDeviceScanner &scanner = XIDDeviceScanner::GetDeviceScanner();
    // Detection has to run before the count and the indexed lookups, which refer to its result.
    scanner.DetectXIDDevices();
    const int count = scanner.DeviceCount();
    if (count == 0) {
        postWarningText(noDevice);
        return false;
    }
    std::shared_ptr<XIDDevice> taken;
    for (int i = 0; i < count && !taken; ++i) {
        std::shared_ptr<XIDDevice> device = scanner.DeviceConnectionAtIndex(i);
        // The index counts every detected device, including those skipped here. If device 0 is no
        // input device, "XID0" finds nothing and the first pad is "XID1".
        if (!device || !device->GetDeviceConfig().IsInputDevice())
            continue;
        // Without a number the first input device whose name begins with the port name is taken,
        // and an empty port name accepts the first input device of any name.
        if (_number == -1) {
            const QString name = QString::fromStdString(device->GetDeviceConfig().GetDeviceName());
            if (_portName.isEmpty() || name.startsWith(_portName, Qt::CaseInsensitive))
                taken = device;
        } else if (i == _number) {
            taken = device;
        }
    }
    if (!taken) {
        if (_portName.isEmpty())
            postWarningText(noDevice);
        else
            postNewNotification(NotificationType::ExecutionError,
                                QStringLiteral("XID device '%1' not found.").arg(_portName)
                                    + QLatin1String(kPadMissingTail),
                                ErrSourceLineWithText);
        // Without a pad the run's trials would wait on a closed port for ever.
        return false;
    }
    // Queue, buffer and both timers are reset before the port counts as open, so presses made
    // earlier are not read as answers and reaction times start from here.
    _device = taken;
    _device->ClearResponseQueue();
    _device->ClearResponsesFromBuffer();
    _device->ResetBaseTimer();
    _device->ResetRtTimer();
    _open = true;
    return true;
}

bool XIDComPort::close()
{
    if (!_open)
        return false;
    _device.reset();
    _open = false;
    return true;
}

bool XIDComPort::readByte(quint8 &byte)
{
    if (!_open || !_device)
        return false;
    // Polling comes before the monkey-mode test, so the pad is serviced in both modes, though its
    // queued responses are not taken in monkey mode.
    _device->PollForResponse();
    if (inMonkeyMode())
        return takePendingByte(byte);
    if (!_device->HasQueuedResponses())
        return false;
    const xid::Response response = _device->GetNextResponse();
    // Packs a response into one byte: bits 0 to 3 the port, bit 4 pressed, bits 5 to 7 the key.
    // Key 2 on port 0 gives 0x50 when pressed (0x10 + 0x40) and 0x40 when released. Only the low
    // three bits of the key survive the cast.
    byte = quint8((response.port & 0x0f) | (response.pressed ? 0x10 : 0) | (response.key << 5));
    // Kept until the next real response; a pending byte leaves it unchanged.
    _reactionTime = response.reactionTime;
    return true;
}

bool XIDComPort::setPendingByte(quint8 byte)
{
    // Unlike a serial port, a pad accepts the byte even while closed, but readByte hands it out
    // only once the pad is open.
    _pendingByte = byte;
    return true;
}

void XIDComPort::resetReactionTimer()
{
    // Does nothing before open() or after close(), when no device is held.
    if (_device)
        _device->ResetRtTimer();
}

} // namespace zentrel
