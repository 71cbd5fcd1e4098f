// The script's one monkey element: the automatic responder. In an automated run it decides
// whether a response is to be correct, lets the trial (or instruction page) build the simulated
// input, draws a latency and posts the input from its one response thread after that latency.
#pragma once

#include "model/Element.h"
#include "values/RandomGenerator.h"
#include "values/ScriptExpression.h"
#include "model/ZTKeywords.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

#include <QEvent>

namespace zentrel {

class List;
class MonkeyEvent;
class Trial;

class Monkey : public Element
{
public:
    // Latency kinds: the positions of the distribution keywords.
    enum LatencyKind { LatencyDefault = -1, LatencyConstant = 0, LatencyNormal = 2, LatencyUniform = 4 };

    // Sleeps out one response's latency and posts its event to the GUI thread, unless cancelled.
    class ResponseThread : public QThread
    {
    public:
        // Owns the event, and the payload it carries, until the post.
        explicit ResponseThread(MonkeyEvent *event);
        ~ResponseThread() override;

        // After cancel returns the thread posts nothing.
        void cancel();
        bool isCancelled() const { return _cancelled.load(); }
        bool isWaiting() const { return _waiting.load(); }
        bool hasPosted() const { return _posted.load(); }
        // L × 200 µs, computed in 64 bits and kept within 1 to 10 ms, so that a cancel is
        // answered within one slice whatever the latency.
        static qint64 sleepSliceUsecs(qint64 latencyMs);

    protected:
        void run() override;

    private:
        MonkeyEvent *_event;
        std::mutex _postLock;  // a post and a cancel exclude each other
        std::atomic<bool> _cancelled{false};
        std::atomic<bool> _waiting{false};
        std::atomic<bool> _posted{false};
    };

    Monkey();
    ~Monkey() override;

    bool setAttribute(const AttributeCommand &command) override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;

    // Starts the response for the trial (null: the instruction page) and the collector's device
    // kind; false when no payload can be made.
    bool generateResponse(Trial *trial, int inputKind);
    // Fills the correct selector for a block of that many trial positions (a pool of at least 10).
    void prepareCorrectSelector(int positions);
    void startResponseThread(QEvent::Type type, QEvent *payload, int inputKind, Trial *trial, qint64 latency);
    // Waits, pumping the run loop, for the thread to end, then deletes it.
    void waitOutResponseThread();
    // Cancels the thread, joins and deletes it. Nothing is posted after this returns, and a
    // response posted before and still in the queue is dropped when it is delivered.
    void cancelResponseThread();
    // False for a response of a cue that was cancelled since; a cue of 0 is never cancelled.
    bool isLiveCue(quint64 cue) const { return cue == 0 || cue >= _firstLiveCue; }
    // A thread exists and sleeps out its latency, or its posted response has not reached the
    // trial's wait yet: cueing again then would draw an answer that no run repeats.
    bool isResponsePending() const;
    // The input manager took the posted response off the queue and passed it on.
    void noteResponseDelivered()
    {
        _delivered = true;
        _taken = false;
        _deliveredTimer.start();
    }
    // The trial's wait took an input, the response passed on or another one.
    void noteResponseTaken() { _taken = true; }
    bool hasResponseThread() const { return _thread != nullptr; }
    // The thread has posted its response, which may not have been delivered yet.
    bool hasPostedResponse() const { return _thread && _thread->hasPosted(); }

    qint64 randomlySelectLatency();
    qint64 getDefaultMonkeyLatency();

    int latencyKind() const { return _latencyKind; }
    int poolSize() const { return _poolSize; }
    List *correctSelector() const { return _correctSelector; }
    // The next draw of the correct selector, filled first when still empty.
    bool nextResponseIsCorrect();

private:
    bool parseLatency(const QString &value);

    int _latencyKind = LatencyDefault;
    qint32 _mean = 0;
    qint32 _deviation = 0;
    qint32 _minimum = 0;
    qint32 _maximum = 0;
    ScriptExpression _percentCorrect{ScriptValue(qint64(50))};
    List *_correctSelector;  // owned; the script deletes it first when it owns both
    int _poolSize = 10;
    RandomGenerator _normalGenerator;
    RandomGenerator _decisionGenerator;
    std::unique_ptr<ResponseThread> _thread;
    bool _delivered = false;  // GUI thread only, as the members below
    bool _taken = false;
    QElapsedTimer _deliveredTimer;
    quint64 _lastCue = 0;
    quint64 _firstLiveCue = 1;
};

} // namespace zentrel
