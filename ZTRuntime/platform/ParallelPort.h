// The process-wide parallel-port object: finds LPT n among the parports, claims them through
// ppdev when the run starts, reads and writes their registers and keeps the automatic
// responder's value. LPT n is /dev/parport<n-1>, unless an address given for it selects the
// parport with that base address. There is never raw port I/O.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace zentrel {

// The registers of the machine's parports by parport index (LPT n is index n-1 by default):
// ppdev, or a stand-in in tests. The texts are the system's error texts.
class ParallelPortDevice
{
public:
    virtual ~ParallelPortDevice() = default;
    virtual bool isPresent(int parport) = 0;
    // 0 when the base address cannot be read.
    virtual quint16 baseAddress(int parport) = 0;
    virtual bool claim(int parport, QString &error) = 0;
    virtual void release(int parport) = 0;
    virtual bool readData(int parport, quint8 &value, QString &error) = 0;
    virtual bool writeData(int parport, quint8 value, QString &error) = 0;
    virtual bool readStatus(int parport, quint8 &value, QString &error) = 0;
    // The 0x20 bit of the control byte is the data direction (set: the data lines read).
    virtual bool writeControl(int parport, quint8 value, QString &error) = 0;
};

class ParallelPort
{
public:
    // The constructor makes the object the instance (driver closed); the destructor clears it.
    ParallelPort();
    virtual ~ParallelPort();
    ParallelPort(const ParallelPort &) = delete;
    ParallelPort &operator=(const ParallelPort &) = delete;

    static ParallelPort *instance();
    // Tests put a stand-in device here; null goes back to ppdev. Forgets every address.
    static void setDevice(std::unique_ptr<ParallelPortDevice> device);
    static ParallelPortDevice &device();

    // The first LPT number (1 to 9) present with an address, 0 when there is none.
    static int findFirstPort();
    // Whether LPT n is present.
    static bool isInputBitSet(int n);
    // Looks the address of LPT n up (and keeps it); input ports are also recorded.
    static void registerPortAddress(int n, bool input);
    // The address given for LPT n (low 16 bits): LPT n becomes the parport with that base.
    static void setPortAddress(int n, quint32 address);
    // The address of LPT n, 0 when none.
    static quint16 portAddress(int n);
    static bool isRegistered(int n);
    static int portCount();
    static constexpr int kPortCount = 256;

    // Claims the registered ports, once; a failure is an error with input ports registered
    // (false), else a warning (and the driver counts as loaded).
    virtual bool openDriver();
    bool ensureDriver() { return openDriver(); }
    // The shared run state's reset: the ports are released and, once loaded, forgotten.
    virtual void closeDriver();

    bool isPortAvailable(int n);
    // The mask OR the register; in an automated run the mask OR the pending value.
    virtual bool readStatus(int n, int &value, quint8 mask);
    virtual bool readData(int n, int &value, quint8 mask);
    virtual bool writeData(int n, quint8 value);
    virtual bool writeControl(int n, quint8 value);
    // Data input on LPT n (the port's bidirectional mode); false when it cannot be set.
    virtual bool startDataInput(int n);
    virtual bool stopDataInput(int n);
    bool setPendingValue(quint8 value)
    {
        _pendingValue = value;
        return true;
    }
    const QString &lastError() const { return _lastError; }

private:
    bool readRegister(int n, bool status, int &value, quint8 mask);
    bool access(int n, const std::function<bool(int parport, QString &error)> &call);
    void reportPortError(const QString &message, int n, int line);

    QString _lastError;
    quint8 _pendingValue = 0;
    QList<int> _claimed;
};

} // namespace zentrel
