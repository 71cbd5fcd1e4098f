// First form: the element base, items, the owned item counter, staging and onset records are
// still missing.
// A presented element of a trial.
#pragma once

namespace zentrel {

class Selector;

class Stimulus
{
public:
    virtual ~Stimulus() = default;

    // The stimulus's 0-based monitor.
    virtual int monitor() const { return _monitor; }
    // First form: the owned item counter; null until stimuli keep one.
    virtual Selector *itemCounter() const { return nullptr; }

protected:
    int _monitor = 0;
};

} // namespace zentrel
