// The runnable element: trials, blocks and the expt. Settings a script leaves unset are taken
// from the enclosing event (a trial's block, a block's expt) and finally from the defaults
// element; the conditions (/branch, /skip, /stop, /quit) and the trial handlers are evaluated
// afresh on every call; two response statistics records are kept; the event sequence holds the
// sets of a trial's frames, a block's trials or an expt's blocks.
#pragma once

#include "model/Element.h"
#include "values/ScriptExpression.h"
#include "values/Statistics.h"
#include "stimuli/ZTSet.h"
#include "model/ZTKeywords.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <limits>
#include <memory>

namespace zentrel {

class DataStream;
class Response;
class ResponseFeedback;
class Selector;
class Stimulus;
struct ResponseWindow;

// 1-based positions, each empty or holding a set; one set may stand at several positions.
using EventSequence = QList<std::shared_ptr<ZTSet>>;

enum class CaptureKind { Screen, Photo, Sound };

// "No value" for a time in ms.
constexpr qint64 kNoTime = std::numeric_limits<qint64>::min();

class Event : public Element, public StatisticsHolder
{
public:
    Event(int type, const QString &name);
    // An event owned by another element.
    Event(int type, PropertyBag *parent, const QString &name, bool owned);
    ~Event() override;

    virtual bool run(int blockNumber, int trialNumber);

    // ---- Parent chain and inherited settings ----
    // The event this one runs in (a trial's block), null at the top.
    Event *parentEvent() const { return _parentEvent; }
    void setParentEvent(Event *parent) { _parentEvent = parent; }

    // Own messages unless the state is unset (-1) and a parent exists: an explicit "false" gives
    // an empty list and stops the inheritance.
    QList<ResponseFeedback *> errorMessage() const;
    QList<ResponseFeedback *> correctMessage() const;
    int errorMessageState() const { return _errorMessageState; }
    int correctMessageState() const { return _correctMessageState; }
    // The whole settings record of the first event along the chain whose mode is set, else the
    // defaults element's (null when there is none).
    Response *responseSettings() const;
    // The own settings: the implicit element or a named one chosen by /response.
    Response *ownResponse() const { return _response; }
    virtual void setResponseMode(int mode);
    int showMouseCursor() const;

    // ---- Conditions and handlers ----
    virtual bool shouldSkip();
    virtual bool shouldStop();
    bool hasStopConditions() const { return !_stop.isEmpty(); }
    virtual bool shouldQuit();
    // The cached target, else the first /branch expression that chooses one.
    virtual Event *branchTarget();
    void setBranchTarget(Event *target) { _branchTarget = target; }
    // An element reference to an event chooses it; the reserved "noblock", "noexpt" and
    // "notrial" choose no target and end the search all the same.
    virtual bool evaluateBranch(ScriptExpression &expression, Event *&target);
    // The own handler list (ontrialbegin, ontrialend), then the parent's, once per id.
    void fireEvent(int attributeId) override;
    // Every trial that stands as an element constant in the /branch expressions, each once.
    void collectBranchTrials(QList<Element *> &trials);
    // Every element that stands as a constant in the /branch expressions, each once; the
    // reserved events are left out.
    void collectBranchElements(QList<Element *> &elements);

    // ---- Timeouts ----
    bool hasTimeout() const;
    // The smallest remaining time along the chain, kNoTime when no event has a timeout.
    qint64 remainingTime();
    // Against _timeoutMs, the value captured when the event was prepared.
    bool isTimedOut() const;
    void captureTimeout();
    qint64 timeoutMs() const { return _timeoutMs; }
    ScriptExpression &timeoutExpression() { return _timeout; }
    qint64 startTime() const { return _startTime; }
    void setStartTime(qint64 ms) { _startTime = ms; }
    // Script-clock ms since the run began.
    qint64 elapsedTime() const;

    // ---- Statistics ----
    const Statistics &currentStatistics() const override { return _currentStatistics; }
    const Statistics &totalStatistics() const override { return _totalStatistics; }
    Statistics &currentRecord() { return _currentStatistics; }
    Statistics &totalRecord() { return _totalStatistics; }
    // Both records take one completed trial.
    void recordStatistics(qint64 latency, bool correct, bool inWindow);
    void resetStatistics() { _currentStatistics.reset(); }

    int selectedCount() const;
    int unselectedCount() const;
    void addCountedStimulus(Stimulus *stimulus);
    // The stimuli whose item counters selectedcount and unselectedcount sum up.
    const QList<Stimulus *> &countedStimuli() const { return _stimuli; }
    // The item counters of the stimuli the event uses.
    const QList<Selector *> &counters() const { return _counters; }
    // The counters, or the stimuli, of what the event uses join the event's own lists; when a
    // list is given, every one of them joins it too, each once.
    virtual void gatherCounters(QList<Selector *> *counters);
    virtual void gatherStimuli(QList<Stimulus *> *stimuli);

    // ---- Capture, data ----
    // Tri-state settings (-1 unset, 0 no, 1 yes).
    int _screenCapture = -1;
    int _photoCapture = -1;
    int _soundCapture = -1;
    // The setting after the parent events are followed; a chain that ends unset means no.
    bool capturesWith(CaptureKind kind) const;
    // /screencapture 1 (or the monkeysceencapture mode) captures all run windows; -1 asks the
    // parent and answers true; 0 answers true. A capture's path goes to the eye tracker.
    bool captureScreen();
    // /photocapture the same way through the photo capture object.
    bool capturePhoto();
    // Own /soundcapture 1 only: recording for this event starts; otherwise true.
    bool startSoundCapture();
    // The sound capture object's finish for this event; true without one.
    bool finishSoundCapture();

    bool recordsData() const { return _recordData; }
    void setRecordsData(bool on) { _recordData = on; }
    // The data streams this event names; starting or stopping a trial's streams also starts or
    // stops those of its enclosing events.
    void addDataStream(DataStream *stream);
    bool hasDataStreams() const;
    // /datastreams named the eye tracker.
    bool usesEyeTracker() const { return _usesEyeTracker; }
    void startDataStreams();
    void stopDataStreams();

    // ---- Values a run sets, read by the data elements ----
    int blockNumber() const { return _blockNumber; }
    int trialNumber() const { return _trialNumber; }
    void setRunNumbers(int blockNumber, int trialNumber) { _blockNumber = blockNumber; _trialNumber = trialNumber; }
    qint64 pretrialPause() const { return _pretrialPause; }
    qint64 posttrialPause() const { return _posttrialPause; }
    qint64 trialDuration() const { return _trialDuration; }
    // The /timeout in ms, 0 without one.
    qint64 timeout();
    void setTimes(qint64 pretrialPause, qint64 posttrialPause, qint64 trialDuration, qint64 timeout);
    // The values a trial takes at preparation, the timeout expression left as it is.
    void setPauses(qint64 pretrialPause, qint64 posttrialPause, qint64 trialDuration)
    {
        _pretrialPause = pretrialPause;
        _posttrialPause = posttrialPause;
        _trialDuration = trialDuration;
    }

    // The last response: its value, its text, whether it was correct and its latency in ms.
    virtual QString response() const { return _responseValue; }
    virtual QString responseText() const { return _responseText; }
    virtual int responseX() const { return -1; }
    virtual int responseY() const { return -1; }
    virtual int responseMonitor() const { return -1; }
    bool isCorrect() const { return _correct; }
    qint64 latency() const { return _latency; }
    void setResponse(const QString &response, const QString &text, bool correct, qint64 latency);
    const QStringList &trialData() const { return _trialData; }
    void setTrialData(const QStringList &entries) { _trialData = entries; }

    // ---- Attributes and properties ----
    bool setAttribute(const AttributeCommand &command) override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;

    // ---- Sequence attributes ----
    // "[1-3 = t1; 4 = noreplace(a, b)]" into the sequence; members are looked up in index.
    bool parseEventSequence(EventSequence &sequence, const QString &value,
                            const QHash<QString, Element *> &index);
    // The highest position the value names (at least 1); positions beyond the entry limit
    // are left out.
    static int sequenceLength(const QString &value);
    // As above, reporting a missing bracket (0 then); for /stimulustimes the highest time
    // becomes its frame count plus 1. An empty value gives 0.
    int sequenceLength(const QString &value, int attributeId);
    // Extends the sequence to at least n positions; false when n is below 1 or above the limit.
    static bool growSequence(EventSequence &sequence, int n);
    // Empties the sequence and refills it with n empty positions; false (untouched) below 1.
    virtual bool initSequence(EventSequence &sequence, int n);
    virtual std::shared_ptr<ZTSet> createSequenceEntry() { return std::make_shared<ZTSet>(); }
    // Whether this event takes the element as a member of its sequence.
    virtual bool addMember(Element *element);
    virtual bool addToSequence(EventSequence &sequence, const std::shared_ptr<ZTSet> &set, int position);
    EventSequence &sequence() { return _sequence; }
    const QList<Element *> &preInstructions() const { return _preInstructions; }
    const QList<Element *> &postInstructions() const { return _postInstructions; }

    // "(intro, rules)": page elements appended to pages.
    bool parseInstructionPages(const QString &value, QList<Element *> &pages);
    // Error 29 for the first empty position of the sequence, named by the kind of its members.
    void reportFirstUnassignedPosition(const QString &attribute, const QString &kind);

protected:
    // The branch of a block, an expt or a trial: an element of a type accepts takes is the target
    // (a reserved one no target, ending the search); another element is reported. False when the
    // expression chose nothing.
    bool evaluateBranchOf(ScriptExpression &expression, Event *&target, bool (*accepts)(int type));
    // Whatever a reader throws leaves the attribute unapplied, and the script is told.
    template <typename Read>
    bool readGuarded(Read read)
    {
        try {
            return read();
        } catch (...) {
            reportError(ErrUnableToParseCommand);
            return false;
        }
    }
    QList<Stimulus *> &countedStimuliList() { return _stimuli; }
    void addCounter(Selector *counter);
    // The handlers of a block's or an expt's own id run; an id it keeps none for (handlers null)
    // goes to Event::fireEvent instead, and the answer is false.
    bool runOwnHandlers(QList<ScriptExpression> *handlers, int attributeId);
    // How the member to run next at a position was found: selected (null when the selection is
    // used up), the branch target of the previous one, or none since the position ends with it.
    enum class PositionStep { Selected, Branched, Ended };
    // The member to run after previous at the current position (null at the position's start):
    // previous's branch target when it chose one, else, while the position's selection runs in
    // sequence, its next member. A selection that names no element is reported in the words of the
    // sequence (attribute "trials", kind "trial") and gives none.
    Element *nextPositionMember(Event *previous, const QString &attribute, const QString &kind, PositionStep &step);
    // A member of a block's or an expt's sequence: one of type T joins members, a list the lists,
    // each once; false for another element.
    template <typename T>
    static bool addSequenceMember(Element *element, QList<T *> &members, QList<Element *> &lists)
    {
        if (!element)
            return false;
        if (auto *member = dynamic_cast<T *>(element)) {
            if (!members.contains(member))
                members << member;
            return true;
        }
        if (element->type() == IT_LIST) {
            if (!lists.contains(element))
                lists << element;
            return true;
        }
        return false;
    }
    // The members' branch targets of type T, as collect finds them, join the members, each once;
    // the targets' own targets are not followed.
    template <typename T>
    static void joinBranchTargets(QList<T *> &members, void (Event::*collect)(QList<Element *> &))
    {
        const QList<T *> direct = members;
        for (T *member : direct) {
            QList<Element *> targets;
            (member->*collect)(targets);
            for (Element *element : qAsConst(targets)) {
                auto *target = dynamic_cast<T *>(element);
                if (target && !members.contains(target))
                    members << target;
            }
        }
    }
    // Each of from joins to unless present.
    template <typename T>
    static void mergeInto(QList<T *> &to, const QList<T *> &from)
    {
        for (T *entry : from) {
            if (entry && !to.contains(entry))
                to << entry;
        }
    }
    QList<Selector *> _counters;  // not owned
    bool _countersGathered = false;
    bool _stimuliGathered = false;
    // The last response, which a trial fills while it collects.
    QString _responseValue;
    QString _responseText;
    bool _correct = false;
    qint64 _latency = 0;
    Event *_branchTarget = nullptr;  // not owned
    EventSequence _sequence;
    QList<Element *> _preInstructions;   // not owned
    QList<Element *> _postInstructions;  // not owned
    bool _prepared = false;
    int _currentPosition = 0;  // 1-based position of the sequence being run

private:
    void makeImplicitResponse();
    bool readEventSetting(const AttributeCommand &command);

    bool anyTrue(QList<ScriptExpression> &expressions);

    Event *_parentEvent = nullptr;
    int _errorMessageState = -1;
    QList<ResponseFeedback *> _errorMessages;    // owned
    int _correctMessageState = -1;
    QList<ResponseFeedback *> _correctMessages;  // owned
    Response *_response = nullptr;               // the implicit one or a named element
    Response *_implicitResponse = nullptr;
    std::unique_ptr<Response> _ownedResponse;    // the implicit one when no script owns it
    ScriptExpression _timeout;
    qint64 _timeoutMs = 0;
    qint64 _startTime = 0;
    Statistics _currentStatistics;
    Statistics _totalStatistics;
    QList<Stimulus *> _stimuli;  // not owned
    QList<ScriptExpression> _branch;
    QList<ScriptExpression> _skip;
    QList<ScriptExpression> _onTrialBegin;
    QList<ScriptExpression> _onTrialEnd;
    QList<ScriptExpression> _stop;
    QList<ScriptExpression> _quit;
    bool _recordData = true;
    int _showMouseCursor = -1;
    QList<DataStream *> _dataStreams;  // not owned
    bool _hasDataStreams = false;
    bool _usesEyeTracker = false;

    int _blockNumber = 0;
    int _trialNumber = 0;
    qint64 _pretrialPause = 0;
    qint64 _posttrialPause = 0;
    qint64 _trialDuration = 0;
    QStringList _trialData;
};

// Abort-all, abort-batch or abort-script of the current Script (abort-block does not count).
bool scriptAbortRequested();

// The Script that runs now, else the one that owns element (a build, a test outside a run).
Script *currentScript(const Element *element);

} // namespace zentrel
