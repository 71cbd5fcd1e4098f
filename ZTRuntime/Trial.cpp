// First form: see Trial.h.
#include "Trial.h"

namespace zentrel {

Trial::Trial(int type, const QString &name) : Event(type, name) {}

void Trial::collectStimuli(QList<Stimulus *> &stimuli, int mode) const
{
    // Assignment discards whatever the caller's list held, so feedback always follows the frame
    // stimuli. The outcome is read at call time, not when feedback was set.
    stimuli = _frameStimuli;
    if (mode == 2)
        stimuli += isCorrect() ? _correctFeedback : _errorFeedback;
}

void Trial::setFeedback(const QList<Stimulus *> &correct, const QList<Stimulus *> &error)
{
    _correctFeedback = correct;
    _errorFeedback = error;
}

} // namespace zentrel
