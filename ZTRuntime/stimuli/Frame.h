// One display frame of a trial: a set whose stimuli are staged, started, timed and erased
// together. Members that are not stimuli are passed over.
#pragma once

#include "stimuli/ZTSet.h"

#include <QtGlobal>

namespace zentrel {

class Frame : public ZTSet
{
public:
    // Draws the current stimulus (in sequence mode every member from the current one on) into
    // the frame being built, animated to one script time.
    bool stage();
    bool startOutputVisual();
    bool startOutputNonVisual();
    void recordOnset(qint64 onset);
    // Without force a stimulus that is still playing stays on screen.
    bool erase(bool force);

private:
    bool startOutput(bool visual);
};

} // namespace zentrel
