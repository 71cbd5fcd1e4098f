// The built-in object computer: read-only facts about the machine (operating system, processor,
// memory, language, addresses, keyboard and touch) and the two scan-code functions.
#pragma once

#include "model/PropertyBag.h"

#include <QString>
#include <QStringList>

namespace zentrel {

class ComputerBase : public PropertyBag
{
public:
    explicit ComputerBase(bool unregistered);
    ~ComputerBase() override;

    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    int callFunction(int functionId, QList<ScriptValue> &arguments, ScriptValue &result) override;

    virtual QString cpuArchitecture() const;
    virtual const QString &platformText() = 0;
    virtual void refresh() {}
    virtual void updateMemoryStatus() = 0;

    quint32 availableMemory();
    quint32 memory();
    quint32 memoryLoad();
    QString ipAddress() const { return _ipAddress; }
    QString macAddress() const { return _macAddress; }
    const QStringList &ipAddresses() const { return _ipAddresses; }
    const QStringList &macAddresses() const { return _macAddresses; }
    void refreshNetworkAddresses();
    void refreshLocale();

    int osId() const { return _osId; }
    // The name of an os id; empty outside the table.
    static QString osName(int id);
    static constexpr int kLinuxOsId = 18;
    // Scripts branch on "win": the platform name stays.
    static QString platformName();
    // The process-wide keyboard and touch flags: the latest detection of any object.
    static bool hasKeyboard();
    static bool hasTouch();
    static bool systemLocaleIsRightToLeft();

protected:
    double _timerResolution = 0;
    qint32 _osId = -1;
    quint32 _osMajorVersion = 0;
    quint32 _osMinorVersion = 0;
    qint32 _cpuSpeed = 0;
    quint32 _availableMemory = 0;
    quint32 _memory = 0;
    quint32 _memoryLoad = 0;
    qint32 _languageId = 0;
    QString _language;
    QString _languageCode;
    QString _countryCode;
    QStringList _ipAddresses;
    QStringList _macAddresses;
    QString _osVersionText;
    QString _ipAddress;
    QString _macAddress;
    QString _platformText;
};

} // namespace zentrel
