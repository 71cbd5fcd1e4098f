// First form: the port device and writing the items on a frame are still missing; the port,
// item, erase and mask attributes are read.
// The port stimulus: values written to a serial or parallel port on a frame.
#pragma once

#include "ScriptSupport.h"
#include "Stimulus.h"
#include "ZTKeywords.h"

namespace zentrel {

class Port : public Stimulus
{
public:
    explicit Port(const QString &name) : Stimulus(IT_PORT, name) {}

    void applyDefaults() override {}
    bool setAttribute(const AttributeCommand &command) override;
    bool startOutput() override { return true; }

    const InputDeviceRef &device() const { return _device; }
    bool erases() const { return _erase; }
    int eraseValue() const { return _eraseValue; }
    const QString &mask() const { return _mask; }

private:
    InputDeviceRef _device;
    bool _erase = false;
    int _eraseValue = 0;
    QString _mask;
};

} // namespace zentrel
