// First form: sequences, response settings, feedback, statistics, pauses and the runs
// themselves are still missing; run answers true and nothing is skipped.
// The runnable element: expts, blocks, surveys and trial-like elements.
#pragma once

#include "Element.h"

namespace zentrel {

enum class CaptureKind { Screen, Photo, Sound };

class Event : public Element
{
public:
    using Element::Element;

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

protected:
    Element *_branchTarget = nullptr;
};

// Abort-all, abort-batch or abort-script of the current Script (abort-block does not count).
bool scriptAbortRequested();

} // namespace zentrel
