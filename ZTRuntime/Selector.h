// First form: the selection pool, modes, rates and the list and counter elements built on it are
// still missing; the item operations answer as for a selector without items.
// The common face of lists, counters and item counters: a current value that a selector
// reference in a ScriptValue stands for, drawn from the selector's items.
#pragma once

namespace zentrel {

class ScriptValue;

class Selector
{
public:
    virtual ~Selector() = default;

    // The current value. With force false a new item is drawn only when the selector's own
    // rules demand one. Null when there is nothing to give.
    virtual ScriptValue *select(bool force) = 0;

    // Items by 0-based index. item() is false for an index the selector does not have; setItem
    // is called only with an index that exists; a negative insert index does nothing for a list.
    virtual int itemCount() const { return 0; }
    virtual bool item(int index, ScriptValue &value) const;
    virtual void setItem(int index, const ScriptValue &value);
    virtual void insertItem(int index, const ScriptValue &value);
    virtual void removeItem(int index);
    virtual void appendItem(const ScriptValue &value);
    virtual void resetSelection() {}
    virtual void clearItems() {}

    // The selection-mode keyword index, the rate keyword index (0 always), and the reset interval,
    // which is set only while none is.
    virtual void setSelectionMode(int mode);
    virtual void setSelectionRate(int rate);
    virtual void setDefaultResetInterval(int interval);
};

} // namespace zentrel
