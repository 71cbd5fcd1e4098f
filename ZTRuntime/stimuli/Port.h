// The port stimulus: a value written to a serial port, a parallel-port register or the eye
// tracker when the trial starts the output of its frame, and the erase value at erase.
#pragma once

#include "script/ScriptSupport.h"
#include "stimuli/Stimulus.h"
#include "model/ZTKeywords.h"

namespace zentrel {

class Port : public Stimulus
{
public:
    enum Subport { Control = 0, Data = 1, Status = 2 };

    explicit Port(const QString &name) : Stimulus(IT_PORT, name) { setItemKind(1); }

    void applyDefaults() override {}
    bool setAttribute(const AttributeCommand &command) override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    bool prepare() override;
    bool startOutput() override;
    bool erase() override;

    const InputDeviceRef &device() const { return _device; }
    // Unset counts as on, as for every stimulus: only /erase = false keeps the value.
    bool erases() const { return _eraseSetting != 0; }
    int eraseValue() const { return _eraseValue; }
    int subport() const { return _subport; }
    bool isAvailable() const { return _available; }
    qint64 outputValue() const { return _outputValue; }
    const QString &mask() const { return _mask; }

    // The report of a failed send: an error and false in desktop mode; otherwise a warning
    // (when the port is available) and true.
    bool reportPortFailure(const QString &text);

private:
    bool send(qint64 value);

    InputDeviceRef _device = defaultDevice();
    int _subport = Data;
    bool _available = true;
    int _eraseValue = 0;
    qint64 _outputValue = 0;
    QString _mask;

    static InputDeviceRef defaultDevice()
    {
        InputDeviceRef device;
        device._device = IN_LPT;
        device._number = 1;
        return device;
    }
};

// The value of the current item: bits for item kind 1, decimal for kind 2; a text that is no
// number in 0..maximum is error 24 and its number (0 when unreadable) is used all the same.
bool stimulusOutputValue(Stimulus *stimulus, qint64 maximum, qint64 &value);

} // namespace zentrel
