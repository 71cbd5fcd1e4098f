/*
 * Runs a trial's response time limit on a stopwatch and reports the outcome; no response is taken
 * here. prepare loads the limits and clears the last outcome, activate starts the clock, and
 * waitForResponse or checkTimeout then marks the time-out that getResult reports. reset or
 * deactivate must come between trials, or activate would keep the old start mark.
 */
#include "Input.h"

#include "Event.h"
#include "Script.h"
#include "Trial.h"
#include "ZTRunLoop.h"

namespace zentrel {

namespace {

Input *s_instance = nullptr;

} // namespace

Input::Input() { s_instance = this; }

Input::~Input()
{
    if (s_instance == this)
        s_instance = nullptr;
}

Input *Input::instance() { return s_instance; }

namespace {

bool scriptAborted()
{
    const Script *script = Script::current();
    return script && script->isAbortRequested();
}

} // namespace

bool Input::prepare(Trial *trial)
{
    if (!trial)
        return false;
    _trial = trial;
    _timeout = trial->responseTimeLimit(true);
    _unadjustedTimeout = trial->responseTimeLimit(false);
    _timedOut = false;
    _response = QStringLiteral("0");
    _responseText.clear();
    _latency = 0;
    // Judged for an empty response; this verdict stands when the time runs out.
    _correct = trial->isCorrectResponse(QString());
    return true;
}

int Input::activate()
{
    if (!_active) {
        _startMark.start();
        _active = true;
    }
    return 1;
}

bool Input::poll(double ms)
{
    if (ms > 0)
        ZTRunLoop::wait(ms, -1);
    return false;
}

void Input::waitForResponse()
{
    if (_timeout == kNoTime)
        return;
    // Waits at most 2 ms a round so that an abort is noticed soon; with 1 ms left it waits only 1.
    while (!checkTimeout() && !scriptAborted())
        ZTRunLoop::wait(qMin<double>(double(_timeout - elapsedMs()), 2.0), -1);
}

bool Input::checkTimeout()
{
    if (_timedOut)
        return true;
    if (_timeout == kNoTime || elapsedMs() < _timeout)
        return false;
    _timedOut = true;
    // The latency reported is the unadjusted limit, not the time measured.
    _latency = _unadjustedTimeout;
    return true;
}

bool Input::isTimedOut() const { return _timeout != kNoTime && _startMark.isStarted() && elapsedMs() >= _timeout; }

void Input::getResult(qint64 &latency, qint64 &altLatency, bool &correct, bool &inWindow) const
{
    latency = _latency;
    altLatency = _latency;
    correct = _correct;
    inWindow = false;
}

void Input::reset()
{
    _trial = nullptr;
    _active = false;
    _timedOut = false;
}

} // namespace zentrel
