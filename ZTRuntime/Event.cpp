// First form: see Event.h.
#include "Event.h"

#include "DataStream.h"

namespace zentrel {

Event::Event(int type, const QString &name) : Element(type, name) {}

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
