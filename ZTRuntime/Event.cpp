// First form: see Event.h.
#include "Event.h"

#include "DataStream.h"
#include "Expt.h"
#include "Script.h"

namespace zentrel {

Event::Event(int type, const QString &name) : Element(type, name) {}

bool Event::run(int, int) { return true; }

bool Event::capturesWith(CaptureKind kind) const
{
    for (const PropertyBag *bag = this; bag; bag = bag->parent()) {
        const auto *event = dynamic_cast<const Event *>(bag);
        if (!event)
            break;
        const int setting = kind == CaptureKind::Screen  ? event->_screenCapture
                            : kind == CaptureKind::Photo ? event->_photoCapture
                                                         : event->_soundCapture;
        if (setting != -1)
            return setting == 1;
    }
    return false;
}

void Expt::assignGroup(const QString &, const QString &, const QString &, int) {}

bool scriptAbortRequested()
{
    const Script *script = Script::current();
    return script && (script->abortAll() || script->abortBatch() || script->abortScript());
}

void Event::setTimes(qint64 pretrialPause, qint64 posttrialPause, qint64 trialDuration, qint64 timeout)
{
    _pretrialPause = pretrialPause;
    _posttrialPause = posttrialPause;
    _trialDuration = trialDuration;
    _timeout = timeout;
}

void Event::setResponse(const QString &response, const QString &text, bool correct, qint64 latency)
{
    _response = response;
    _responseText = text;
    _correct = correct;
    _latency = latency;
}

void Event::startDataStreams()
{
    for (Event *event = this; event; event = event->_parentEvent) {
        for (DataStream *stream : qAsConst(event->_dataStreams))
            stream->start();
    }
}

void Event::stopDataStreams()
{
    for (Event *event = this; event; event = event->_parentEvent) {
        for (DataStream *stream : qAsConst(event->_dataStreams))
            stream->stop();
    }
}

} // namespace zentrel
