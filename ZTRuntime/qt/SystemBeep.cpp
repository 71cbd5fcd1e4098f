/*
 * Turns evaluated frequency and duration into a tone in prepare(), which startOutput() then plays;
 * a skipped or unpresented beep counts as success.
 */
#include "qt/SystemBeep.h"

namespace zentrel {

SystemBeep::SystemBeep() : _generator(this) {}

bool SystemBeep::prepare()
{
    const bool prepared = Stimulus::prepare();
    const float frequency = float(_frequency.evaluate().toDouble());
    const qint64 duration = _duration.evaluate().toLongLong();
    // makeTone stands first so that a failed base preparation does not keep the tone from being
    // made.
    return _generator.makeTone(frequency, duration) && prepared;
}

bool SystemBeep::startOutput()
{
    if (!_presented || _skip)
        return true;
    return _generator.play();
}

} // namespace zentrel
