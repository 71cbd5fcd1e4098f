/*
 * Maps LPT numbers to parport indexes and reaches their registers through a replaceable device, by
 * default one built on ppdev ioctls. The device and the address tables sit in one static PortState
 * shared by the static methods, while the claimed parports, last error and pending value belong to
 * the ParallelPort object. Addresses are looked up or given first; openDriver then claims the
 * parports behind them. Register calls run openDriver themselves and, outside an automated run's
 * reads, pass through access, which turns the LPT number into a parport index. closeDriver ends
 * the claims and, once the driver counted as loaded, empties the tables.
 */
#include "platform/ParallelPort.h"

#include "script/Notification.h"
#include "script/Script.h"
#include "script/Util.h"

#include <QFile>
#include <QMap>
#include <QSet>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrel {

namespace {

const char kParallelSourceFile[] = "ZTRuntime/platform/ParallelPort";

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Keeps one open descriptor per claimed parport. The register calls work just between claim and
// release; outside that span call() fails with EBADF.
class PpdevDevice : public ParallelPortDevice
{
public:
    ~PpdevDevice() override
    {
        for (int fd : qAsConst(_open))
            ::close(fd);
    }
    bool isPresent(int parport) override
    {
        struct stat st;
        return parport >= 0 && ::stat(path(parport).constData(), &st) == 0 && S_ISCHR(st.st_mode);
    }
    quint16 baseAddress(int parport) override
    {
        QFile file(QStringLiteral("/proc/sys/dev/parport/parport%1/base-addr").arg(parport));
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        // The proc file holds the base and a second number separated by a tab. simplified() turns
        // the tab into one space, so "888\t1912" splits into 888 (0x378) and 1912, and the first
        // is taken.
        const QList<QByteArray> numbers = file.readAll().simplified().split(' ');
        bool ok = false;
        const uint base = numbers.value(0).toUInt(&ok, 0);
        return ok ? quint16(base) : 0;
    }
    bool claim(int parport, QString &error) override
    {
        // A second claim succeeds without opening again, so one release is enough however often
        // the parport was claimed.
        if (_open.contains(parport))
            return true;
        const int fd = ::open(path(parport).constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            error = errnoText(errno);
            return false;
        }
        // ppdev refuses register access on a port that is not claimed. The error text is taken
        // before close, which may change errno.
        if (::ioctl(fd, PPCLAIM) != 0) {
            error = errnoText(errno);
            ::close(fd);
            return false;
        }
        _open.insert(parport, fd);
        return true;
    }
    void release(int parport) override
    {
        const int fd = _open.take(parport);
        // take() gives 0 for a parport that is not in the map, so a repeated release does nothing.
        if (fd > 0) {
            ::ioctl(fd, PPRELEASE);
            ::close(fd);
        }
    }
    bool readData(int parport, quint8 &value, QString &error) override
    {
        unsigned char byte = 0;
        // The comma expression stores the byte after a successful ioctl only; on failure value
        // keeps what the caller had.
        return call(parport, PPRDATA, &byte, error) && ((value = byte), true);
    }
    bool writeData(int parport, quint8 value, QString &error) override
    {
        unsigned char byte = value;
        return call(parport, PPWDATA, &byte, error);
    }
    bool readStatus(int parport, quint8 &value, QString &error) override
    {
        unsigned char byte = 0;
        return call(parport, PPRSTATUS, &byte, error) && ((value = byte), true);
    }
    bool writeControl(int parport, quint8 value, QString &error) override
    {
        // ppdev sets the data direction through its own ioctl, so the 0x20 bit is split off the
        // control byte. For 0xA0 the direction becomes 1 (input) and 0x80 is written to the
        // control register.
        int direction = (value & 0x20) ? 1 : 0;
        if (!call(parport, PPDATADIR, &direction, error))
            return false;
        unsigned char byte = value & ~0x20;
        return call(parport, PPWCONTROL, &byte, error);
    }

private:
    static QByteArray path(int parport) { return QByteArray("/dev/parport") + QByteArray::number(parport); }
    bool call(int parport, unsigned long request, void *argument, QString &error)
    {
        const int fd = _open.value(parport, -1);
        if (fd < 0) {
            error = errnoText(EBADF);
            // Set after the text is made, because access() prints the error number from errno.
            errno = EBADF;
            return false;
        }
        if (::ioctl(fd, request, argument) != 0) {
            error = errnoText(errno);
            return false;
        }
        return true;
    }
    QMap<int, int> _open;
};

// Static state that outlives a ParallelPort object. The keys are LPT numbers from 1, not parport
// indexes from 0.
struct PortState {
    std::unique_ptr<ParallelPortDevice> device;
    QMap<int, quint16> addresses;   // looked up or given; 0: none
    QMap<int, quint16> given;       // the addresses a script gave
    QSet<int> registered;
    QSet<int> input;
    // Also true after a failed claim that was only a warning.
    bool driverLoaded = false;
};

ParallelPort *s_parallelPort = nullptr;

PortState &state()
{
    static PortState s;
    // A null device is replaced at the next use, which is how setDevice(nullptr) brings ppdev
    // back.
    if (!s.device)
        s.device = std::make_unique<PpdevDevice>();
    return s;
}

bool inTable(int n) { return n >= 1 && n <= ParallelPort::kPortCount; }

// The parport that LPT n is: the one whose base is the given address, else index n-1.
int parportOf(int n)
{
    PortState &s = state();
    // A given address replaces the default rule completely. If LPT 1 was given 0x278 and parport1
    // has that base, the result is 1; if no parport has it, the result is -1, with no fall back to
    // index 0.
    if (s.given.contains(n)) {
        const quint16 wanted = s.given.value(n);
        for (int k = 0; k < ParallelPort::kPortCount; ++k) {
            if (s.device->isPresent(k) && s.device->baseAddress(k) == wanted)
                return k;
        }
        return -1;
    }
    return s.device->isPresent(n - 1) ? n - 1 : -1;
}

bool inMonkeyMode()
{
    Script *script = Script::current();
    return script && script->isMonkeyMode();
}

} // namespace

ParallelPort::ParallelPort() { s_parallelPort = this; }

ParallelPort::~ParallelPort()
{
    for (int parport : qAsConst(_claimed))
        state().device->release(parport);
    // A newer object may have become the instance, and its pointer must stay.
    if (s_parallelPort == this)
        s_parallelPort = nullptr;
}

ParallelPort *ParallelPort::instance() { return s_parallelPort; }

void ParallelPort::setDevice(std::unique_ptr<ParallelPortDevice> device)
{
    PortState &s = state();
    // Must run before the device is replaced, since the claims are released through the old one.
    // It empties the tables only when the driver was loaded, so they are cleared again below.
    if (s_parallelPort)
        s_parallelPort->closeDriver();
    s.device = std::move(device);
    s.addresses.clear();
    s.given.clear();
    s.registered.clear();
    s.input.clear();
    s.driverLoaded = false;
}

ParallelPortDevice &ParallelPort::device() { return *state().device; }

int ParallelPort::findFirstPort()
{
    for (int n = 1; n <= 9; ++n) {
        const int parport = parportOf(n);
        // Asks the device directly, so the search adds nothing to the address table that
        // openDriver claims from.
        if (parport >= 0 && state().device->baseAddress(parport) != 0)
            return n;
    }
    return 0;
}

bool ParallelPort::isInputBitSet(int n) { return inTable(n) && parportOf(n) >= 0; }

void ParallelPort::registerPortAddress(int n, bool input)
{
    if (!inTable(n))
        return;
    // Called for its side effect: the lookup enters LPT n in the address table. Register before
    // openDriver, which claims what the table holds at that moment.
    portAddress(n);
    state().registered.insert(n);
    if (input)
        state().input.insert(n);
}

void ParallelPort::setPortAddress(int n, quint32 address)
{
    if (!inTable(n))
        return;
    const quint16 wanted = quint16(address & 0xffffu);
    // Stored before parportOf is called, because parportOf searches by this entry.
    state().given.insert(n, wanted);
    // Only a parport that is there can be chosen; another address finds nothing.
    state().addresses.insert(n, parportOf(n) >= 0 ? wanted : 0);
}

quint16 ParallelPort::portAddress(int n)
{
    if (!inTable(n))
        return 0;
    PortState &s = state();
    auto it = s.addresses.constFind(n);
    if (it != s.addresses.constEnd())
        return it.value();
    const int parport = parportOf(n);
    const quint16 address = parport >= 0 ? s.device->baseAddress(parport) : 0;
    // An address of 0 is kept too, so a port that was absent is not looked up again until the
    // tables are cleared.
    s.addresses.insert(n, address);
    return address;
}

bool ParallelPort::isRegistered(int n) { return inTable(n) && state().registered.contains(n); }

// Counts looked-up ports, including those whose address is 0.
int ParallelPort::portCount() { return state().addresses.size(); }

bool ParallelPort::openDriver()
{
    PortState &s = state();
    if (s.driverLoaded)
        return true;
    QString failure;
    for (auto it = s.addresses.constBegin(); it != s.addresses.constEnd(); ++it) {
        const int parport = it.value() != 0 ? parportOf(it.key()) : -1;
        // Two LPT numbers can lead to the same parport, which is claimed once.
        if (parport < 0 || _claimed.contains(parport))
            continue;
        QString error;
        if (!s.device->claim(parport, error)) {
            // The first failure ends the loop; parports claimed before it stay claimed.
            failure = error;
            break;
        }
        _claimed << parport;
    }
    if (!failure.isEmpty()) {
        const QString text = QStringLiteral("Failed to load parallel port driver: %1").arg(failure);
        _lastError = text;
        // With an input port the driver stays unloaded, so the next call tries again and skips the
        // parports already in _claimed.
        if (!s.input.isEmpty()) {
            postErrorText(text);
            return false;
        }
        postWarningText(text);
    }
    s.driverLoaded = true;
    return true;
}

void ParallelPort::closeDriver()
{
    PortState &s = state();
    for (int parport : qAsConst(_claimed))
        s.device->release(parport);
    _claimed.clear();
    // Before loading, the tables are kept, so ports registered ahead of the run survive a close.
    if (s.driverLoaded) {
        s.addresses.clear();
        s.given.clear();
        s.registered.clear();
        s.input.clear();
        s.driverLoaded = false;
    }
}

bool ParallelPort::isPortAvailable(int n) { return openDriver() && portAddress(n) != 0; }

void ParallelPort::reportPortError(const QString &message, int n, int line)
{
    _lastError = message;
    const QString text = QStringLiteral("%1\nLine %2, File %3").arg(message).arg(line).arg(QLatin1String(kParallelSourceFile));
    if (state().input.contains(n))
        postErrorText(text);
    else
        postWarningText(text);
}

// Runs call with the parport index of LPT n. A missing address is an error or a warning depending
// on whether n is an input port; a failed device call is always posted as an error.
bool ParallelPort::access(int n, const std::function<bool(int, QString &)> &call)
{
    if (portAddress(n) == 0) {
        reportPortError(QStringLiteral("Unable to obtain the address for parallel port %1.").arg(n), n, __LINE__);
        return false;
    }
    const int parport = parportOf(n);
    QString error;
    if (parport >= 0 && call(parport, error))
        return true;
    _lastError = error;
    // errno still comes from the device call, so nothing that may change it belongs between that
    // call and this text.
    postErrorText(QStringLiteral("System error %1: %2\nLine %3, File %4")
                      .arg(errno)
                      .arg(error)
                      .arg(__LINE__)
                      .arg(QLatin1String(kParallelSourceFile)));
    return false;
}

bool ParallelPort::readRegister(int n, bool status, int &value, quint8 mask)
{
    if (!openDriver())
        return false;
    if (inMonkeyMode()) {
        // No register is read here. Mask bits come back set whatever the value: mask 0x80 with
        // pending 0x08 gives 0x88.
        value = mask | _pendingValue;
        return true;
    }
    quint8 byte = 0;
    if (!access(n, [&](int parport, QString &error) {
            return status ? device().readStatus(parport, byte, error) : device().readData(parport, byte, error);
        }))
        return false;
    value = mask | byte;
    return true;
}

bool ParallelPort::readStatus(int n, int &value, quint8 mask) { return readRegister(n, true, value, mask); }

bool ParallelPort::readData(int n, int &value, quint8 mask) { return readRegister(n, false, value, mask); }

bool ParallelPort::writeData(int n, quint8 value)
{
    if (!openDriver())
        return false;
    return access(n, [&](int parport, QString &error) { return device().writeData(parport, value, error); });
}

bool ParallelPort::writeControl(int n, quint8 value)
{
    if (!openDriver())
        return false;
    return access(n, [&](int parport, QString &error) { return device().writeControl(parport, value, error); });
}

bool ParallelPort::startDataInput(int n)
{
    // Both bytes carry 0x20, so each turns the data lines to input; the control register gets
    // 0x14, then 0x80. The second write alone decides the result.
    writeControl(n, 0x34);
    return writeControl(n, 0xA0);
}

// Without the 0x20 bit the data lines drive output again, and the control bits are cleared.
bool ParallelPort::stopDataInput(int n) { return writeControl(n, 0); }

} // namespace zentrel
