// First form: the driver is still missing; it never opens. Ports are found as /dev/parport*
// (LPT n is /dev/parport<n-1>), and the addresses a script names are only kept.
// The process-wide parallel-port object.
#pragma once

#include <QtGlobal>

namespace zentrel {

class ParallelPort
{
public:
    // The constructor makes the object the instance (driver closed); the destructor clears it.
    ParallelPort();
    virtual ~ParallelPort();
    ParallelPort(const ParallelPort &) = delete;
    ParallelPort &operator=(const ParallelPort &) = delete;

    static ParallelPort *instance();

    // The first LPT number present on the machine, 0 when there is none.
    static int findFirstPort();
    // Whether LPT n is present.
    static bool isInputBitSet(int n);
    // Marks LPT n as used (for input when input is set).
    static void registerPortAddress(int n, bool input);
    // The address of LPT n, low 16 bits; replaces any address found or registered before.
    static void setPortAddress(int n, quint32 address);
    // 0 when none was set; 0 for numbers outside 1..kPortCount.
    static quint16 portAddress(int n);
    static bool isRegistered(int n);
    static constexpr int kPortCount = 256;

    virtual bool openDriver() { return false; }
    virtual void closeDriver() {}

    // Data input on LPT n (the port's bidirectional mode); false when it cannot be set.
    // First form: without the driver only an automated run's pending value is read.
    virtual bool startDataInput(int n) { Q_UNUSED(n) return _hasPendingValue; }
    virtual void stopDataInput(int n) { Q_UNUSED(n) }
    // The status or data register of LPT n; false when nothing could be read.
    virtual bool readStatus(int n, quint8 &value) { Q_UNUSED(n) return takePendingValue(value); }
    virtual bool readData(int n, quint8 &value) { Q_UNUSED(n) return takePendingValue(value); }
    // The value the next read returns in an automated run.
    void setPendingValue(quint8 value)
    {
        _pendingValue = value;
        _hasPendingValue = true;
    }

protected:
    bool takePendingValue(quint8 &value)
    {
        if (!_hasPendingValue)
            return false;
        value = _pendingValue;
        _hasPendingValue = false;
        return true;
    }

private:
    quint8 _pendingValue = 0;
    bool _hasPendingValue = false;
};

} // namespace zentrel
