// First form: see Event.h.
#include "Event.h"

#include "DataStream.h"
#include "Expt.h"
#include "Script.h"
#include "ZTKeywords.h"

namespace zentrel {

Event::Event(int type, const QString &name) : Element(type, name) {}

bool Event::run(int, int) { return true; }

bool Event::setAttribute(const AttributeCommand &command)
{
    Script *script = Script::current();
    const QHash<QString, Element *> *members = nullptr;
    switch (command.id) {
    case MEM_TRIALS:
    case MEM_PAGES:
        members = script ? &script->trialIndex() : nullptr;
        break;
    case MEM_BLOCKS:
        members = script ? &script->blockIndex() : nullptr;
        break;
    case MEM_QUESTIONS:
        members = script ? &script->surveyItemIndex() : nullptr;
        break;
    case MEM_FRAMES:
    case MEM_STIMULUSFRAMES:
        members = script ? &script->stimulusIndex() : nullptr;
        break;
    case MEM_STIMULUSTIMES:
        // First form: the trial converts its times in ms to frames before they become positions.
        return true;
    case MEM_PREINSTRUCTIONS:
        return parseInstructionPages(command.value, _preInstructions);
    case MEM_POSTINSTRUCTIONS:
        return parseInstructionPages(command.value, _postInstructions);
    case MEM_SCREENCAPTURE:
    case MEM_PHOTOCAPTURE:
    case MEM_SOUNDCAPTURE: {
        // The reference lets one parse call serve three fields; the table reader writes straight
        // into the chosen setting.
        int &target = command.id == MEM_SCREENCAPTURE ? _screenCapture
            : command.id == MEM_PHOTOCAPTURE          ? _photoCapture
                                                      : _soundCapture;
        bool handled = false;
        return parseTableAttribute(command, target, handled);
    }
    // An id of 0 or more that has no case above is accepted without being read; only a negative id
    // is passed on to Element.
    default:
        return command.id >= 0 || Element::setAttribute(command);
    }
    // Without a current Script there is no index to look members up in, so the attribute is
    // accepted and the sequence stays as it was.
    if (!members)
        return true;
    // The positions must exist before the parser fills them: "[1-3 = t1; 4 = t2]" names 4 as its
    // highest, so the list is first extended to four entries.
    growSequence(_sequence, sequenceLength(command.value));
    return parseEventSequence(_sequence, command.value, *members);
}

bool Event::capturesWith(CaptureKind kind) const
{
    // Follows the property parents, not _parentEvent, and ends at the first one that is not an
    // Event.
    for (const PropertyBag *bag = this; bag; bag = bag->parent()) {
        const auto *event = dynamic_cast<const Event *>(bag);
        if (!event)
            break;
        const int setting = kind == CaptureKind::Screen  ? event->_screenCapture
                            : kind == CaptureKind::Photo ? event->_photoCapture
                                                         : event->_soundCapture;
        // An explicit 0 ends the search just as 1 does: with -1 here, 0 in the parent and 1 above
        // that, the answer is no.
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
    // Goes from this event outwards along _parentEvent. A stream named at two levels is started
    // twice, and the chain must be unchanged when stopDataStreams walks it, or a former parent's
    // streams are not reached.
    for (Event *event = this; event; event = event->_parentEvent) {
        for (DataStream *stream : qAsConst(event->_dataStreams))
            stream->start();
    }
}

void Event::stopDataStreams()
{
    // Same inner-to-outer order as the start, not the reverse.
    for (Event *event = this; event; event = event->_parentEvent) {
        for (DataStream *stream : qAsConst(event->_dataStreams))
            stream->stop();
    }
}

} // namespace zentrel
