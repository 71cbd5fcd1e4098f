/*
 * Keeps the process-wide camera pointer and one cached probe result, which the photo query and
 * isAvailable share, so a probe made by one serves the other.
 */
#include "graphics/VideoCaptureBase.h"

namespace zentrel {

namespace {

VideoCaptureBase *s_videoCapture = nullptr;

} // namespace

VideoCaptureBase::VideoCaptureBase() { s_videoCapture = this; }

VideoCaptureBase::~VideoCaptureBase()
{
    if (s_videoCapture == this)
        s_videoCapture = nullptr;
}

VideoCaptureBase *VideoCaptureBase::instance() { return s_videoCapture; }

bool VideoCaptureBase::checkAvailability()
{
    setAvailable(false);
    return false;
}

bool VideoCaptureBase::isPhotoCaptureAvailable()
{
    if (_probed)
        return _available;
    // The probe's own answer is not enough: the flag it stored must be true too.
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
