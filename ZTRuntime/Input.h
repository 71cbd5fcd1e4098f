// First form: device binding, response collection, the speech recogniser and the voice key are
// still missing; without a recogniser a script that needs speech cannot run.
// The process-wide response collector.
#pragma once

namespace zentrel {

class Input
{
public:
    // The constructor makes the object the instance; the destructor clears it.
    Input();
    virtual ~Input();
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;

    static Input *instance();

    // Ends any response collection and stops the devices.
    virtual void stopDevices() {}
    // Makes and initialises the speech recogniser; false when it cannot.
    virtual bool createSpeechEngine() { return false; }
    virtual void createVoiceKey() {}
    // First form: records the abort text as the pending request's response.
    virtual void setAbortResponse() {}
};

} // namespace zentrel
