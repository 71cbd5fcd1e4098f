/*
 * Opens a serial device through QtSerialPort, applies the line settings stored under the port's
 * name, and moves bytes with failures reported as system error texts. open() creates _serial and
 * sets _open once every setting is accepted; close() undoes both, and the other calls test _serial
 * to see whether there is a port. Most failures go through setSystemError into _lastError and
 * return false. The dialog changes the stored settings only, which take effect at the next open().
 */
#include "platform/SerialConnection.h"

#include "platform/WinUtil.h"
#include "script/Notification.h"
#include "platform/Settings.h"
#include "script/Util.h"

#include <QComboBox>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSerialPort>

#include <cerrno>

namespace zentrel {

namespace {

const char kConnectionSourceFile[] = "ZTRuntime/platform/SerialConnection";

QString settingsGroup(const QString &portName)
{
    // QSettings takes a slash as a group separator, so "/dev/ttyS0" becomes the single group
    // "_dev_ttyS0" under SerialPortLine.
    QString key = portName;
    key.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("SerialPortLine/") + key;
}

// QtSerialPort keeps no errno; its error kinds stand for these.
int errnoOf(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError: return ENOENT;
    case QSerialPort::PermissionError: return EACCES;
    case QSerialPort::OpenError: return EBUSY;
    case QSerialPort::NotOpenError: return EBADF;
    case QSerialPort::TimeoutError: return ETIMEDOUT;
    case QSerialPort::UnsupportedOperationError: return EINVAL;
    // Every other kind, such as a read, write or resource error, becomes a general I/O error.
    default: return EIO;
    }
}

} // namespace

SerialLineSettings SerialLineSettings::load(const QString &portName)
{
    const std::unique_ptr<QSettings> settings = openSettings();
    settings->beginGroup(settingsGroup(portName));
    SerialLineSettings line;
    // The member's initial value is the fallback, so a port without stored settings gets the
    // defaults. Each key must match the one save() writes.
    line.baudRate = settings->value(QStringLiteral("baudRate"), line.baudRate).toInt();
    line.dataBits = settings->value(QStringLiteral("dataBits"), line.dataBits).toInt();
    line.parity = settings->value(QStringLiteral("parity"), line.parity).toInt();
    line.stopBits = settings->value(QStringLiteral("stopBits"), line.stopBits).toInt();
    line.flowControl = settings->value(QStringLiteral("flowControl"), line.flowControl).toInt();
    return line;
}

// Parity, stop bits and flow control are stored as the numbers of QSerialPort's enums, which
// open() casts back.
void SerialLineSettings::save(const QString &portName) const
{
    const std::unique_ptr<QSettings> settings = openSettings();
    settings->beginGroup(settingsGroup(portName));
    settings->setValue(QStringLiteral("baudRate"), baudRate);
    settings->setValue(QStringLiteral("dataBits"), dataBits);
    settings->setValue(QStringLiteral("parity"), parity);
    settings->setValue(QStringLiteral("stopBits"), stopBits);
    settings->setValue(QStringLiteral("flowControl"), flowControl);
}

SerialConnection::SerialConnection(const SerialPortInfo &port) : _port(port) {}

// After a failed open() _open is still false, so close() has nothing to do.
SerialConnection::~SerialConnection() { close(); }

void SerialConnection::setSystemError(int errorNumber, int line)
{
    // systemErrorText is not passed the number, so errno is set right before the call. line is the
    // caller's line, so the text points to the failing step.
    errno = errorNumber;
    _lastError = systemErrorText(QString(), line, kConnectionSourceFile);
}

bool SerialConnection::open()
{
    _lastError.clear();
    // Raised as a script error instead of being stored; _lastError stays empty in this case.
    if (_port.name().isEmpty() || _port.devicePath().isEmpty()) {
        raiseError(ErrSourceLineWithText, QStringLiteral("Zentrel can not initialize serial without specifying a device!"));
        return false;
    }
    // The path was a terminal when the ports were listed; it is checked again as it opens.
    if (SerialPortInfo::canonicalTtyPath(_port.devicePath()) != _port.devicePath()) {
        setSystemError(ENOTTY, __LINE__);
        return false;
    }
    _serial = std::make_unique<QSerialPort>();
    _serial->setPortName(_port.devicePath());
    if (!_serial->open(QIODevice::ReadWrite)) {
        // The error kind is read while _serial still exists, and _lastError must be filled before
        // the debug line prints it.
        setSystemError(errnoOf(_serial->error()), __LINE__);
        qDebug().noquote() << "Error Opening COM port:" << _port.devicePath() << "lastError=" << _lastError;
        _serial.reset();
        return false;
    }
    // Settings are found by the port's name, though the device is opened by its path.
    const SerialLineSettings line = SerialLineSettings::load(_port.name());
    // The first setting the device refuses stops the chain. The port is then closed again, so no
    // connection stays open with only some of its settings applied.
    if (!_serial->setBaudRate(line.baudRate) || !_serial->setDataBits(QSerialPort::DataBits(line.dataBits))
        || !_serial->setParity(QSerialPort::Parity(line.parity))
        || !_serial->setStopBits(QSerialPort::StopBits(line.stopBits))
        || !_serial->setFlowControl(QSerialPort::FlowControl(line.flowControl))) {
        setSystemError(errnoOf(_serial->error()), __LINE__);
        _serial->close();
        _serial.reset();
        return false;
    }
    _open = true;
    return true;
}

bool SerialConnection::close()
{
    // False means there was nothing to close; _lastError keeps its earlier text then.
    if (!_open)
        return false;
    _lastError.clear();
    _serial->close();
    _serial.reset();
    _open = false;
    return true;
}

int SerialConnection::baudRate() const { return _serial ? int(_serial->baudRate()) : 0; }

bool SerialConnection::setBaudRate(int rate)
{
    if (!_serial)
        return false;
    _lastError.clear();
    // A rate of 0 means leave the current one. A change made here is not saved, so the next open()
    // starts from the stored rate again.
    if (rate == 0 || rate == baudRate())
        return true;
    if (!_serial->setBaudRate(rate)) {
        setSystemError(errnoOf(_serial->error()), __LINE__);
        return false;
    }
    return true;
}

bool SerialConnection::purge()
{
    // A closed port counts as purged, unlike read() and write(), which report EBADF.
    if (!_serial)
        return true;
    _lastError.clear();
    // Discards both received bytes not yet read and written bytes not yet sent.
    if (!_serial->clear(QSerialPort::AllDirections)) {
        setSystemError(errnoOf(_serial->error()), __LINE__);
        return false;
    }
    return true;
}

bool SerialConnection::read(char *buffer, qint64 count, qint64 &countRead)
{
    countRead = 0;
    if (!_serial) {
        setSystemError(EBADF, __LINE__);
        return false;
    }
    // An error is reported only once the buffer is empty, so bytes that arrived before the failure
    // are still delivered.
    if (_serial->error() != QSerialPort::NoError && _serial->bytesAvailable() == 0) {
        setSystemError(errnoOf(_serial->error()), __LINE__);
        return false;
    }
    // No data is a success with countRead 0; the call does not wait for any.
    if (_serial->bytesAvailable() == 0)
        return true;
    // Can return fewer bytes than asked: with count 64 and 10 bytes waiting, countRead becomes 10.
    // buffer must have room for count bytes.
    const qint64 got = _serial->read(buffer, count);
    if (got < 0) {
        setSystemError(errnoOf(_serial->error()), __LINE__);
        return false;
    }
    countRead = got;
    return true;
}

bool SerialConnection::write(const char *buffer, qint64 count, qint64 &countWritten)
{
    countWritten = 0;
    if (!_serial) {
        setSystemError(EBADF, __LINE__);
        return false;
    }
    // put is the number of bytes QSerialPort accepted into its own buffer, not yet the number
    // sent.
    const qint64 put = _serial->write(buffer, count);
    if (put < 0) {
        setSystemError(errnoOf(_serial->error()), __LINE__);
        return false;
    }
    // flush() writes what the line takes now; a full line is waited for briefly.
    _serial->flush();
    // Waits at most 1000 ms. On failure countWritten stays 0 even though part of the data may have
    // gone out, so a caller that repeats the whole write can send bytes twice.
    if (_serial->bytesToWrite() > 0 && !_serial->waitForBytesWritten(1000)) {
        setSystemError(errnoOf(_serial->error()), __LINE__);
        return false;
    }
    countWritten = put;
    return true;
}

// Needs an open port, although it edits just the stored settings of portName. A cancelled dialog
// also returns false, but leaves _lastError alone.
bool SerialConnection::showConfigDialog(const QString &portName)
{
    if (!_serial) {
        setSystemError(EBADF, __LINE__);
        return false;
    }
    SerialLineSettings line = SerialLineSettings::load(portName);
    QDialog dialog;
    dialog.setWindowTitle(portName);
    auto *form = new QFormLayout(&dialog);
    // The boxes belong to the dialog, so the returned pointers stay valid after exec() until the
    // function ends.
    auto combo = [&](const QString &label, const QList<QPair<QString, int>> &choices, int current) {
        auto *box = new QComboBox(&dialog);
        for (const auto &choice : choices)
            box->addItem(choice.first, choice.second);
        // findData gives -1 for a stored value that is not offered, and the first entry is chosen:
        // a stored rate of 14400 shows as 1200, and OK then saves 1200.
        box->setCurrentIndex(qMax(0, box->findData(current)));
        form->addRow(label, box);
        return box;
    };
    QList<QPair<QString, int>> rates;
    for (int rate : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200})
        rates << qMakePair(QString::number(rate), rate);
    QComboBox *rate = combo(QStringLiteral("Bits per second"), rates, line.baudRate);
    QComboBox *bits = combo(QStringLiteral("Data bits"), {{"5", 5}, {"6", 6}, {"7", 7}, {"8", 8}}, line.dataBits);
    QComboBox *parity = combo(QStringLiteral("Parity"),
                              {{"None", QSerialPort::NoParity}, {"Even", QSerialPort::EvenParity},
                               {"Odd", QSerialPort::OddParity}, {"Mark", QSerialPort::MarkParity},
                               {"Space", QSerialPort::SpaceParity}},
                              line.parity);
    QComboBox *stop = combo(QStringLiteral("Stop bits"),
                            {{"1", QSerialPort::OneStop}, {"1.5", QSerialPort::OneAndHalfStop},
                             {"2", QSerialPort::TwoStop}},
                            line.stopBits);
    QComboBox *flow = combo(QStringLiteral("Flow control"),
                            {{"None", QSerialPort::NoFlowControl}, {"Hardware", QSerialPort::HardwareControl},
                             {"Xon / Xoff", QSerialPort::SoftwareControl}},
                            line.flowControl);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    // Tested before exec(), which would block an unattended run waiting for an answer. Nothing is
    // saved.
    if (messageBoxesSuppressed()) {
        qDebug().noquote() << "serial port settings dialog answered with Cancel (automated run)";
        return false;
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    line.baudRate = rate->currentData().toInt();
    line.dataBits = bits->currentData().toInt();
    line.parity = parity->currentData().toInt();
    line.stopBits = stop->currentData().toInt();
    line.flowControl = flow->currentData().toInt();
    // The open connection keeps its current settings. portName must be the port's own name for
    // open() to find these values.
    line.save(portName);
    return true;
}

} // namespace zentrel
