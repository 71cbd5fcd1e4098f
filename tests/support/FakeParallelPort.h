// A stand-in for the parport registers (ppdev is not on the test machines): parports with base
// addresses, a status byte to read, and every write recorded in order.
#pragma once

#include "platform/ParallelPort.h"

#include <QMap>
#include <QSet>
#include <QStringList>

class FakeParallelPort : public zentrel::ParallelPortDevice
{
public:
    struct State {
        QMap<int, quint16> bases;  // parport index -> base address
        QMap<int, quint8> status;
        QMap<int, quint8> data;
        QStringList writes;        // "data 0 0x2a", "control 0 0x34"
        QSet<int> claimed;
        bool refuseClaim = false;
    };

    explicit FakeParallelPort(State *state) : _s(state) {}

    bool isPresent(int parport) override { return _s->bases.contains(parport); }
    quint16 baseAddress(int parport) override { return _s->bases.value(parport, 0); }
    bool claim(int parport, QString &error) override
    {
        if (_s->refuseClaim) {
            error = QStringLiteral("Device or resource busy");
            return false;
        }
        _s->claimed.insert(parport);
        return true;
    }
    void release(int parport) override { _s->claimed.remove(parport); }
    bool readData(int parport, quint8 &value, QString &) override
    {
        value = _s->data.value(parport, 0);
        return true;
    }
    bool writeData(int parport, quint8 value, QString &) override
    {
        _s->writes << QStringLiteral("data %1 0x%2").arg(parport).arg(value, 2, 16, QLatin1Char('0'));
        _s->data[parport] = value;
        return true;
    }
    bool readStatus(int parport, quint8 &value, QString &) override
    {
        value = _s->status.value(parport, 0);
        return true;
    }
    bool writeControl(int parport, quint8 value, QString &) override
    {
        _s->writes << QStringLiteral("control %1 0x%2").arg(parport).arg(value, 2, 16, QLatin1Char('0'));
        return true;
    }

private:
    State *_s;  // the test's
};

// Installs the stand-in for the life of the object; ppdev comes back afterwards.
class FakeParallelPortScope
{
public:
    explicit FakeParallelPortScope(const QMap<int, quint16> &bases = {{0, 0x378}})
    {
        state.bases = bases;
        zentrel::ParallelPort::setDevice(std::make_unique<FakeParallelPort>(&state));
    }
    ~FakeParallelPortScope() { zentrel::ParallelPort::setDevice(nullptr); }
    FakeParallelPortScope(const FakeParallelPortScope &) = delete;
    FakeParallelPortScope &operator=(const FakeParallelPortScope &) = delete;

    FakeParallelPort::State state;
};
