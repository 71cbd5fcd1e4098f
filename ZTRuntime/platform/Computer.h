// The computer object on Linux: kernel version, processor speed, memory, locale and addresses.
// Each Script makes a registered one; the process-wide instance (unregistered) serves the log,
// the HTTP client and the data elements.
#pragma once

#include "app/ComputerBase.h"

namespace zentrel {

class Computer : public ComputerBase
{
public:
    static Computer *instance();
    // The platform text of the process-wide instance ("X11; Linux x86_64"), for the User-Agent.
    static QString osName();

    explicit Computer(bool unregistered);
    ~Computer() override;

    void initialize();
    void initOSVersion();
    const QString &platformText() override;
    void refresh() override;
    void updateMemoryStatus() override;

    QString platformTokenString() const;
    QString osVersion() const { return _osVersionText; }
    quint32 osMajorVersion() const { return _osMajorVersion; }
    quint32 osMinorVersion() const { return _osMinorVersion; }
    quint32 cpuSpeed() const { return quint32(_cpuSpeed); }  // MHz, 0 when unknown
    double timerResolution() const { return _timerResolution; }  // ms per counter tick
    QString language() const { return _language; }
    QString languageCode() const { return _languageCode; }
    QString countryCode() const { return _countryCode; }
    qint32 languageId() const { return _languageId; }

    // Tests: the "uname -r" text the version is read from.
    static void parseRelease(const QString &release, quint32 &major, quint32 &minor, QString &versionText);
};

} // namespace zentrel
