// Small stand-ins for the values' neighbours: a selector that counts its selections, and a
// trial element named t1.
#pragma once

#include "model/PropertyBag.h"
#include "values/ScriptValue.h"
#include "values/Selector.h"
#include "model/ZTKeywords.h"

#include <functional>

// Gives `current` on every selection, counting them; onSelect may change it first (a selector
// that draws anew each time), and a null result stands for a selector with nothing to give.
class CountingSelector : public zentrel::Selector
{
public:
    CountingSelector() = default;
    explicit CountingSelector(const zentrel::ScriptValue &value) : current(value) {}

    zentrel::ScriptValue *select(bool force) override
    {
        ++selections;
        lastForce = force;
        if (onSelect)
            onSelect(current);
        return givesNull ? nullptr : &current;
    }

    zentrel::ScriptValue current;
    int selections = 0;
    bool lastForce = true;
    bool givesNull = false;
    std::function<void(zentrel::ScriptValue &)> onSelect;
};

class TrialT1 : public zentrel::PropertyBag
{
public:
    explicit TrialT1(const QString &name = QStringLiteral("t1"))
        : PropertyBag(zentrel::IT_TRIAL, name, nullptr, false)
    {
    }
};
