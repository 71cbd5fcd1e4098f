// First form: the recording owner and path, record and finish are still missing.
// The interface of microphone recording; one process-wide object while a script records.
#pragma once

namespace zentrel {

class SoundCaptureBase
{
public:
    // The constructor makes the object the instance; the destructor clears it.
    SoundCaptureBase();
    virtual ~SoundCaptureBase();

    SoundCaptureBase(const SoundCaptureBase &) = delete;
    SoundCaptureBase &operator=(const SoundCaptureBase &) = delete;

    static SoundCaptureBase *instance();

    // Probes the device and records the answer with setAvailable; the base cannot record.
    virtual bool checkAvailability();
    // Probes once, then answers the stored result.
    bool isAvailable();
    void setAvailable(bool available);

private:
    bool _available = false;
    bool _probed = false;
};

} // namespace zentrel
