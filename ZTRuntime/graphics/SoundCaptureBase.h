// The interface of microphone recording; one process-wide object while a script records. One
// event at a time owns the recording.
#pragma once

#include <QString>

namespace zentrel {

class Event;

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
    // Starts recording for the event unless another event owns the capture (then true, the
    // first recording untouched). The base only adopts a free capture and answers false.
    virtual bool record(Event *event);
    // Ends the owner's recording; any other event gets true and changes nothing.
    virtual bool finish(Event *event);
    // Probes once, then answers the stored result.
    bool isAvailable();
    void setAvailable(bool available);

    Event *owner() const { return _owner; }
    QString capturePath() const { return _capturePath; }

protected:
    Event *_owner = nullptr; // not owned
    QString _capturePath;    // written by the implementation

private:
    bool _available = false;
    bool _probed = false;
};

} // namespace zentrel
