/*
 * Keeps a pointer to the latest constructed object and caches the camera probe's outcome, so the
 * availability queries stop probing once setAvailable has stored an answer.
 */
#include "VideoCaptureBase.h"

namespace zentrel {

namespace {

VideoCaptureBase *s_instance = nullptr;

} // namespace

VideoCaptureBase::VideoCaptureBase() { s_instance = this; }

VideoCaptureBase::~VideoCaptureBase()
{
    // Destroying an older object must not clear the pointer to a newer one.
    if (s_instance == this)
        s_instance = nullptr;
}

VideoCaptureBase *VideoCaptureBase::instance() { return s_instance; }

bool VideoCaptureBase::checkAvailability()
{
    setAvailable(false);
    return false;
}

bool VideoCaptureBase::isPhotoCaptureAvailable()
{
    if (_probed)
        return _available;
    return checkAvailability() && _available;
}

bool VideoCaptureBase::isAvailable()
{
    if (!_probed && !checkAvailability())
        return false;
    return _available;
}

void VideoCaptureBase::setAvailable(bool available)
{
    _available = available;
    _probed = true;
}

} // namespace zentrel
