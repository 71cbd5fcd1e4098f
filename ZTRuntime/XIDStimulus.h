// First form: the response pad device and its signals are still missing; the item and erase
// attributes are read.
// The xid stimulus: signals sent to a response pad on a frame.
#pragma once

#include "Stimulus.h"
#include "ZTKeywords.h"

namespace zentrel {

class XIDStimulus : public Stimulus
{
public:
    explicit XIDStimulus(const QString &name) : Stimulus(IT_XID, name) {}

    void applyDefaults() override {}
    bool setAttribute(const AttributeCommand &command) override;
    bool startOutput() override { return true; }

    bool erases() const { return _erase; }
    int eraseValue() const { return _eraseValue; }

private:
    bool _erase = false;
    int _eraseValue = 0;
};

} // namespace zentrel
