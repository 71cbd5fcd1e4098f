/*
 * Keeps track of the one current recorder and remembers whether recording is possible, probing on
 * the first question only.
 */
#include "SoundCaptureBase.h"

namespace zentrel {

namespace {

SoundCaptureBase *s_instance = nullptr;

} // namespace

SoundCaptureBase::SoundCaptureBase() { s_instance = this; }

SoundCaptureBase::~SoundCaptureBase()
{
    // A newer object may have taken the place already; destroying the older one must not clear it.
    if (s_instance == this)
        s_instance = nullptr;
}

SoundCaptureBase *SoundCaptureBase::instance() { return s_instance; }

bool SoundCaptureBase::checkAvailability()
{
    setAvailable(false);
    return false;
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
