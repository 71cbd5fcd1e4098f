// Facts about the machine: operating system, memory, processor, timer and network addresses.
// One process-wide instance serves the log's system lines and the run's data.
#pragma once

#include <QString>
#include <QStringList>

namespace zentrel {

class Computer
{
public:
    static Computer *instance();
    // First form: the script's built-in object computer (made with 0 by each Script) answers
    // nothing yet; it only holds the same facts as the process-wide instance.
    explicit Computer(int) : Computer() {}

    void refresh();

    // First form: the operating system's name as uname gives it ("Linux"); the version and
    // processor tokens come with the platform services.
    static QString osName();

    QString platformText() const { return _platformText; }
    QString platformTokenString() const;
    QString osVersion() const { return _osVersionText; }
    quint32 availableMemory() const { return _availableMemory; }  // KiB
    quint32 memory() const { return _memory; }                    // KiB
    quint32 cpuSpeed() const { return _cpuSpeed; }                // MHz, 0 when unknown
    double timerResolution() const;                               // ms per counter tick
    QString ipAddress() const { return _ipAddresses.value(0); }
    QString macAddress() const { return _macAddresses.value(0); }

private:
    Computer();

    QString _platformText;
    QString _osVersionText;
    quint32 _availableMemory = 0;
    quint32 _memory = 0;
    quint32 _cpuSpeed = 0;
    QStringList _ipAddresses;
    QStringList _macAddresses;
};

} // namespace zentrel
// First form: the script's built-in computer object (properties, member functions, language and
// locale facts, keyboard and touch flags) is still missing.
