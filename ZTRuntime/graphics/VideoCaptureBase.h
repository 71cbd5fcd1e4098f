// The interface of camera photos; one process-wide object while a script takes photos.
#pragma once

#include <QtGlobal>

namespace zentrel {

class Event;

class VideoCaptureBase
{
public:
    // The constructor makes the object the instance; the destructor clears it.
    VideoCaptureBase();
    virtual ~VideoCaptureBase();

    VideoCaptureBase(const VideoCaptureBase &) = delete;
    VideoCaptureBase &operator=(const VideoCaptureBase &) = delete;

    static VideoCaptureBase *instance();

    // Probes the camera and records the answer with setAvailable; the base has none.
    virtual bool checkAvailability();
    // Probes when not yet probed, else answers the stored result.
    virtual bool isPhotoCaptureAvailable();
    virtual bool isVideoCaptureAvailable() { return isPhotoCaptureAvailable(); }
    // Video recording; the base records nothing.
    virtual bool record() { return false; }
    virtual bool finish() { return true; }
    // One photo into a new media result of the run; the event and its trial number come from
    // the event unchanged. The base takes none.
    virtual bool takePhoto(Event *event, int trialNumber)
    {
        Q_UNUSED(event)
        Q_UNUSED(trialNumber)
        return false;
    }
    bool isAvailable();
    void setAvailable(bool available);

private:
    bool _available = false;
    bool _probed = false;
};

} // namespace zentrel
