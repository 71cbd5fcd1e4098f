/*
 * Keeps the process-wide capture pointer, the event that owns a recording and a probe result that
 * isAvailable stores on its first call, for subclasses that do the real recording.
 */
#include "graphics/SoundCaptureBase.h"

namespace zentrel {

namespace {

SoundCaptureBase *s_soundCapture = nullptr;

} // namespace

SoundCaptureBase::SoundCaptureBase() { s_soundCapture = this; }

SoundCaptureBase::~SoundCaptureBase()
{
    // A newer object may have registered since; its pointer must survive this one's end.
    if (s_soundCapture == this)
        s_soundCapture = nullptr;
}

SoundCaptureBase *SoundCaptureBase::instance() { return s_soundCapture; }

bool SoundCaptureBase::checkAvailability()
{
    setAvailable(false);
    return false;
}

bool SoundCaptureBase::record(Event *event)
{
    if (!_owner)
        _owner = event;
    return false;
}

bool SoundCaptureBase::finish(Event *event)
{
    if (event == _owner)
        _owner = nullptr;
    return true;
}

bool SoundCaptureBase::isAvailable()
{
    if (!_probed && !checkAvailability())
        return false;
    return _available;
}

void SoundCaptureBase::setAvailable(bool available)
{
    _available = available;
    _probed = true;
}

} // namespace zentrel
