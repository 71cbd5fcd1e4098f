// First form: running, settings inherited from the parent event and the defaults, hooks, skip
// and stop conditions, feedback and the attributes are still missing; run answers true, nothing
// is skipped, and the values below are set by the run and read by the data elements.
// The runnable element: trials, blocks and the expt.
#pragma once

#include "Element.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace zentrel {

class DataStream;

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

    // First form: the attribute readers are missing; this type's own attributes are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return command.id >= 0 || Element::setAttribute(command);
    }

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

protected:
    Element *_branchTarget = nullptr;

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
