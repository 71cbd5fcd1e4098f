// First form: running, settings inherited from the parent event and the defaults, hooks, skip
// and stop conditions, feedback and the attributes are still missing; run answers true, nothing
// is skipped, and the values below are set by the run and read by the data elements.
// The runnable element: trials, blocks and the expt.
#pragma once

#include "Element.h"
#include "ZTSet.h"

#include <QHash>
#include <memory>

#include <QList>
#include <QString>
#include <QStringList>

namespace zentrel {

class DataStream;

// 1-based positions, each empty or holding a set; one set may stand at several positions.
using EventSequence = QList<std::shared_ptr<ZTSet>>;

enum class CaptureKind { Screen, Photo, Sound };

class Event : public Element
{
public:
    using Element::Element;
    Event(int type, const QString &name);

    virtual bool run(int blockNumber, int trialNumber);
    virtual bool shouldSkip() { return false; }

    // Tri-state capture settings (-1 unset, 0 no, 1 yes).
    int _screenCapture = -1;
    int _photoCapture = -1;
    int _soundCapture = -1;
    // The setting after the parent events are followed; a chain that ends unset means no.
    bool capturesWith(CaptureKind kind) const;

    // The element chosen by the event's branch conditions during its run, else null.
    Element *branchTarget() const { return _branchTarget; }
    void setBranchTarget(Element *target) { _branchTarget = target; }

    // The sequence, instruction-page and capture attributes are read; the other attributes of
    // this type are still taken unread.
    // First form: the readers of the remaining event attributes are not yet wired here.
    bool setAttribute(const AttributeCommand &command) override;

    // The event this one runs in (a trial's block), null at the top.
    Event *parentEvent() const { return _parentEvent; }
    void setParentEvent(Event *parent) { _parentEvent = parent; }

    int blockNumber() const { return _blockNumber; }
    int trialNumber() const { return _trialNumber; }
    void setRunNumbers(int blockNumber, int trialNumber) { _blockNumber = blockNumber; _trialNumber = trialNumber; }

    qint64 pretrialPause() const { return _pretrialPause; }
    qint64 posttrialPause() const { return _posttrialPause; }
    qint64 trialDuration() const { return _trialDuration; }
    qint64 timeout() const { return _timeout; }
    void setTimes(qint64 pretrialPause, qint64 posttrialPause, qint64 trialDuration, qint64 timeout);

    // The last response: its value, its text, whether it was correct and its latency in ms.
    QString response() const { return _response; }
    QString responseText() const { return _responseText; }
    bool isCorrect() const { return _correct; }
    qint64 latency() const { return _latency; }
    void setResponse(const QString &response, const QString &text, bool correct, qint64 latency);

    const QStringList &trialData() const { return _trialData; }
    void setTrialData(const QStringList &entries) { _trialData = entries; }
    bool recordsData() const { return _recordData; }
    void setRecordsData(bool on) { _recordData = on; }

    // The data streams this event names; starting or stopping a trial's streams also starts or
    // stops those of its enclosing events.
    void addDataStream(DataStream *stream) { _dataStreams << stream; }
    void startDataStreams();
    void stopDataStreams();

    // ---- Sequence attributes ----
    // "[1-3 = t1; 4 = noreplace(a, b)]" into the sequence; members are looked up in index.
    bool parseEventSequence(EventSequence &sequence, const QString &value,
                            const QHash<QString, Element *> &index);
    // The highest position the value names (at least 1); positions beyond the entry limit
    // are left out.
    static int sequenceLength(const QString &value);
    // Extends the sequence to at least n positions; false when n is below 1 or above the limit.
    static bool growSequence(EventSequence &sequence, int n);
    std::shared_ptr<ZTSet> createSequenceEntry() { return std::make_shared<ZTSet>(); }
    // Whether this event takes the element as a member of its sequence.
    virtual bool addMember(Element *element);
    bool addToSequence(EventSequence &sequence, const std::shared_ptr<ZTSet> &set, int position);
    EventSequence &sequence() { return _sequence; }
    const QList<Element *> &preInstructions() const { return _preInstructions; }
    const QList<Element *> &postInstructions() const { return _postInstructions; }

    // "(intro, rules)": page elements appended to pages.
    bool parseInstructionPages(const QString &value, QList<Element *> &pages);

protected:
    Element *_branchTarget = nullptr;
    EventSequence _sequence;
    QList<Element *> _preInstructions;   // not owned
    QList<Element *> _postInstructions;  // not owned

private:
    Event *_parentEvent = nullptr;
    int _blockNumber = 0;
    int _trialNumber = 0;
    qint64 _pretrialPause = 0;
    qint64 _posttrialPause = 0;
    qint64 _trialDuration = 0;
    qint64 _timeout = 0;
    QString _response;
    QString _responseText;
    bool _correct = false;
    qint64 _latency = 0;
    QStringList _trialData;
    bool _recordData = true;
    QList<DataStream *> _dataStreams;  // not owned
};

// Abort-all, abort-batch or abort-script of the current Script (abort-block does not count).
bool scriptAbortRequested();

} // namespace zentrel
