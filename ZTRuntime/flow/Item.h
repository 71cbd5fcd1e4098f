// The item element: a named list of item texts that stimuli show; a text's "<%" ... "%>" parts
// are evaluated each time it is read. Stimuli attached to the list are told of its appends,
// inserts, removals and clearing, so that their item counters keep one number per item.
#pragma once

#include "model/Element.h"

#include <QList>
#include <QStringList>

namespace zentrel {

class Stimulus;

class Item : public Element
{
public:
    explicit Item(const QString &name);
    // A stimulus's own list, named from the stimulus.
    Item(PropertyBag *owner, const QString &name, bool owned);

    // Each command of the body is one text, in the order written: /2 before /1 stays second.
    bool applyAttributes() override;
    bool setAttribute(const AttributeCommand &) override { return false; }
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    int callFunction(int functionId, QList<ScriptValue> &arguments, ScriptValue &result) override;
    void collectPropertyValues(PropertyValueList &values) override;

    // Indexes are 0-based. The plain forms tell every attached stimulus; the For forms parse
    // the text's inline expressions for that stimulus and tell no one (the stimulus keeps its
    // own counter in step).
    void appendItem(const QString &text);
    void insertItem(int index, const QString &text);
    void removeItem(int index);
    void appendItemFor(Stimulus *stimulus, const QString &text);
    void insertItemFor(Stimulus *stimulus, const QString &text, int index);
    void removeItemAt(int index);
    bool setItem(int index, const QString &text);
    // The text with its «<% %>» parts evaluated; false for an index it does not have.
    bool getItem(int index, QString &text);
    // The text as written.
    QString rawItem(int index) const { return _texts.value(index); }
    void clearItems();
    // Clears the items, restores the defined ones and forgets the script's changes: a script's
    // element parses its commands again, a stimulus's own list takes back its first texts.
    void resetItems();
    void reload();
    int itemCount() const { return _texts.size(); }

    void attachStimulus(Stimulus *stimulus);
    const QList<Stimulus *> &attachedStimuli() const { return _attached; }

    // Whether the script changed the texts since the definition was read.
    bool isChanged() const { return _changed; }
    void setChanged(bool changed) { _changed = changed; }

private:
    void parseTextFor(PropertyBag *owner, const QString &text);

    QStringList _definedItems;
    QStringList _texts;
    QList<Stimulus *> _attached;  // not owned
    bool _changed = false;
};

} // namespace zentrel
