// First form: the element base, items, the owned item counter, staging and onset records are
// still missing.
// A presented element of a trial.
#pragma once

#include <QtGlobal>

namespace zentrel {

class Stimulus
{
public:
    virtual ~Stimulus() = default;

    // The stimulus's 0-based monitor.
    virtual int monitor() const { return _monitor; }
    // Shows every item once through a temporary trial; false when a presentation fails.
    // First form: there are no items to show yet.
    virtual bool presentEachItem(int count) { Q_UNUSED(count) return true; }

protected:
    int _monitor = 0;
};

} // namespace zentrel
