// A pseudo-terminal pair: the test plays the device on the master, the program opens the slave
// as its serial port.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

class PtyPair
{
public:
    PtyPair()
    {
        _master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (_master < 0 || ::grantpt(_master) != 0 || ::unlockpt(_master) != 0)
            return;
        char name[128] = {};
        if (::ptsname_r(_master, name, sizeof name) != 0)
            return;
        _slavePath = QString::fromLocal8Bit(name);
        // Held open so that the line stays up while the program opens and closes it.
        _heldSlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        struct termios raw;
        if (_heldSlave >= 0 && ::tcgetattr(_heldSlave, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(_heldSlave, TCSANOW, &raw);
        }
    }
    ~PtyPair()
    {
        closeMaster();
        if (_heldSlave >= 0)
            ::close(_heldSlave);
    }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isOpen() const { return _master >= 0 && _heldSlave >= 0; }
    const QString &slavePath() const { return _slavePath; }
    int heldSlave() const { return _heldSlave; }

    // The device sends.
    bool write(const QByteArray &bytes) { return ::write(_master, bytes.constData(), size_t(bytes.size())) == bytes.size(); }
    // What has reached the device, waiting up to ms for the first byte.
    QByteArray read(int ms = 0)
    {
        QByteArray got;
        struct pollfd ready = {_master, POLLIN, 0};
        if (::poll(&ready, 1, ms) <= 0)
            return got;
        char buffer[256];
        const ssize_t n = ::read(_master, buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, int(n));
        return got;
    }
    // The slave's line goes down: its reads fail from now on.
    void closeMaster()
    {
        if (_master >= 0)
            ::close(_master);
        _master = -1;
    }

private:
    int _master = -1;
    int _heldSlave = -1;
    QString _slavePath;
};
