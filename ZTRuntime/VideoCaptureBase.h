// First form: record, finish and takePhoto are still missing.
// The interface of camera photos; one process-wide object while a script takes photos.
#pragma once

namespace zentrel {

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
    bool isAvailable();
    void setAvailable(bool available);

private:
    bool _available = false;
    bool _probed = false;
};

} // namespace zentrel
