/*
 * Passes staging, output start, onset times and erasing on to the stimuli of a set, with the set's
 * mode deciding which of them are reached. In Sequence mode that is a run of members, in the other
 * modes mostly just the current element; erase() alone also visits every member in Constant mode.
 * Elements that are not stimuli count as done, and the first stimulus that fails ends the call
 * with false.
 */
#include "stimuli/Frame.h"

#include "flow/Counter.h"
#include "script/Script.h"
#include "stimuli/Stimulus.h"
#include "model/ZTSchemaRegistry.h"

namespace zentrel {

namespace {

// Null for a null element as well as for one that is not a stimulus, so one test covers both.
Stimulus *asStimulus(Element *element) { return dynamic_cast<Stimulus *>(element); }

// Both range checks rely on the order of Counter's enumerators: a mode inserted between the ends
// is treated as random here.
bool isRandomOrSelectorMode(int mode)
{
    return (mode >= Counter::NoReplace && mode <= Counter::NoReplaceNot) ||
           (mode >= Counter::Replace && mode <= Counter::ReplaceNot) || mode == Counter::SelectorMode;
}

bool eraseUnlessPlaying(Stimulus *stimulus, bool force)
{
    if (!stimulus || (!force && stimulus->isPlaying()))
        return true;
    return stimulus->erase();
}

} // namespace

bool Frame::stage()
{
    Stimulus *stimulus = asStimulus(_current);
    if (!stimulus)
        return true;
    const Script *script = Script::current();
    // Read once, so that all members of a sequence are animated to the same instant.
    const qint64 t = script ? script->elapsedMs() : 0;
    if (mode != Counter::Sequence)
        return stimulus->animateAt(t) && stimulus->stage();
    // A sequence frame stages its members from the current one to the end.
    for (;;) {
        if (stimulus && (!stimulus->animateAt(t) || !stimulus->stage()))
            return false;
        // Nulled on every pass, so a next() that sets nothing ends the loop.
        Element *nextMember = nullptr;
        next(nextMember);
        if (!nextMember)
            return true;
        stimulus = asStimulus(nextMember);
    }
}

// Unlike stage(), a sequence is walked from its first member, whichever is current. Stimuli of the
// other kind are passed over as successes, so the visual and non-visual calls together start each
// stimulus once.
bool Frame::startOutput(bool visual)
{
    auto matches = [visual](Stimulus *stimulus) {
        return stimulus && ZTSchemaRegistry::isVisualStimulusType(stimulus->type()) == visual;
    };
    if (mode != Counter::Sequence) {
        Stimulus *stimulus = asStimulus(_current);
        return matches(stimulus) ? stimulus->startOutput() : true;
    }
    for (Element *member : qAsConst(members)) {
        Stimulus *stimulus = asStimulus(member);
        if (matches(stimulus) && !stimulus->startOutput())
            return false;
    }
    return true;
}

bool Frame::startOutputVisual() { return startOutput(true); }

bool Frame::startOutputNonVisual() { return startOutput(false); }

void Frame::recordOnset(qint64 onset)
{
    if (mode != Counter::Sequence) {
        if (Stimulus *stimulus = asStimulus(_current))
            stimulus->recordOnset(onset);
        return;
    }
    for (Element *member : qAsConst(members)) {
        if (Stimulus *stimulus = asStimulus(member))
            stimulus->recordOnset(onset);
    }
}

bool Frame::erase(bool force)
{
    if (mode == Counter::Constant || mode == Counter::Sequence) {
        for (Element *member : qAsConst(members)) {
            if (!eraseUnlessPlaying(asStimulus(member), force))
                return false;
        }
        return true;
    }
    if (isRandomOrSelectorMode(mode))
        return eraseUnlessPlaying(asStimulus(_current), force);
    // In the remaining modes nothing is erased.
    return true;
}

} // namespace zentrel
