#include "media/SystemBeep.h"

namespace zentrel {

SystemBeep::SystemBeep() : _generator(this) {}

bool SystemBeep::prepare()
{
    const bool prepared = Stimulus::prepare();
    // The values of this moment make the tone.
    return _generator.makeTone(float(frequency()), duration()) && prepared;
}

bool SystemBeep::startOutput()
{
    if (!_presented || _skip)
        return true;
    return _generator.play();
}

} // namespace zentrel
