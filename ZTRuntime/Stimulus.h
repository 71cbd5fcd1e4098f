// First form: the element base, the owned item counter, staging and onset records are still
// missing; the item operations answer as for a stimulus without items.
// A presented element of a trial.
#pragma once

#include <QString>

namespace zentrel {

class Stimulus
{
public:
    virtual ~Stimulus() = default;

    // The stimulus's 0-based monitor.
    virtual int monitor() const { return _monitor; }

    // Item texts by 0-based index. item() is false for an index the stimulus does not have;
    // setItem is called only with an index that exists; insertItem takes -1 for the front.
    virtual int itemCount() const { return 0; }
    virtual bool item(int index, QString &text) const;
    virtual void setItem(int index, const QString &text);
    virtual void insertItem(int index, const QString &text);
    virtual void removeItem(int index);
    virtual void appendItem(const QString &text);
    virtual void clearItems() {}
    // Starts the item counter's selection over.
    virtual void resetSelection() {}

protected:
    int _monitor = 0;
};

} // namespace zentrel
