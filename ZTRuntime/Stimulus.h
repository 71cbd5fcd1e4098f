// First form: the element base, the owned item counter, staging and onset records are still
// missing; the item operations answer as for a stimulus without items, and the item and onset
// answers are what data rows read of them.
// A presented element of a trial.
#pragma once

#include <QString>
#include <QtGlobal>

namespace zentrel {

class Selector;

class Stimulus
{
public:
    virtual ~Stimulus() = default;

    // The stimulus's 0-based monitor.
    virtual int monitor() const { return _monitor; }
    // Shows every item once through a temporary trial; false when a presentation fails.
    // First form: there are no items to show yet.
    virtual bool presentEachItem(int count) { Q_UNUSED(count) return true; }
    // First form: the owned item counter; null until stimuli keep one.
    virtual Selector *itemCounter() const { return nullptr; }

    // The current item's number (the currentitemnumber property), its text on one line and the
    // onset of a presentation (index 0: the latest).
    virtual int currentItemNumber() const { return 0; }
    virtual QString currentItemSingleLine() const { return QString(); }
    virtual qint64 stimulusOnset(int index) const { Q_UNUSED(index) return 0; }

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
