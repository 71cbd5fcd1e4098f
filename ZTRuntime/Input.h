// First form: device binding, response collection, the speech recogniser and the voice key are
// still missing; without a recogniser a script that needs speech cannot run.
// The process-wide response collector.
#pragma once

#include "PrecisionTimer.h"

#include <QString>

namespace zentrel {

class Trial;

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

    // First form: no device is bound and no response is ever taken; a trial's time limit runs
    // out on the stopwatch, which is all the trial's loop needs until the collector exists.
    virtual bool prepare(Trial *trial);
    virtual int activate();
    virtual void deactivate() { _active = false; }
    virtual bool poll(double ms);
    virtual void waitForResponse();
    virtual bool checkTimeout();
    virtual bool isTimedOut() const;
    virtual qint64 elapsedMs() const { return _startMark.elapsedWholeMsecs(); }
    virtual void getResult(qint64 &latency, qint64 &altLatency, bool &correct, bool &inWindow) const;
    virtual QString response() const { return _response; }
    virtual QString responseText() const { return _responseText; }
    virtual void reset();

protected:
    Trial *_trial = nullptr;  // not owned
    PrecisionTimer _startMark;
    qint64 _timeout = 0;
    qint64 _unadjustedTimeout = 0;
    bool _active = false;
    bool _timedOut = false;
    QString _response = QStringLiteral("0");
    QString _responseText;
    qint64 _latency = 0;
    bool _correct = false;
};

} // namespace zentrel
