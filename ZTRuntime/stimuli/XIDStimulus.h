// The xid stimulus: the digital output lines of a response pad, set when the trial starts the
// output of its frame and cleared at erase.
#pragma once

#include "stimuli/Stimulus.h"
#include "model/ZTKeywords.h"

#include <memory>

namespace zentrel {

class XIDDevice;

class XIDStimulus : public Stimulus
{
public:
    explicit XIDStimulus(const QString &name);
    ~XIDStimulus() override;

    void applyDefaults() override {}
    void parse() override;
    bool setAttribute(const AttributeCommand &command) override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    bool prepare() override;
    bool startOutput() override;
    bool erase() override;

    // The first detected pad of the product; the messages when there is none.
    bool findDevice();

    // Unset counts as on, as for every stimulus: only /erase = false keeps the value.
    bool erases() const { return _eraseSetting != 0; }
    int eraseValue() const { return _eraseValue; }
    char product() const { return _product; }
    int pulseDuration() const { return _pulseDuration; }
    XIDDevice *device() const { return _device.get(); }

private:
    bool applySetting(const AttributeCommand &command);

    int _eraseValue = 0;
    char _product = 'S';
    int _pulseDuration = 0;
    qint64 _outputValue = 0;
    std::shared_ptr<XIDDevice> _device;
};

} // namespace zentrel
