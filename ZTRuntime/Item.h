// First form: the /items attribute, the attached stimuli and their count updates are still
// missing; the items are the texts appended so far, and a reset restores the appended ones.
// The item element: a named list of item texts that stimuli can take their items from.
#pragma once

#include "Element.h"

#include <QStringList>

namespace zentrel {

class Item : public Element
{
public:
    explicit Item(const QString &name);

    // First form: the attribute readers are missing; /items and the numbered /1, /2 ... are
    // taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        bool numbered = !command.name.isEmpty();
        for (const QChar c : command.name)
            numbered = numbered && c.isDigit();
        return command.id >= 0 || numbered || Element::setAttribute(command);
    }

    void appendItem(const QString &text);
    // The text with its «<% %>» parts evaluated; false for an index it does not have.
    bool getItem(int index, QString &text);
    bool setItem(int index, const QString &text);
    // -1 and indexes past the end are clamped to the list.
    void insertItem(int index, const QString &text);
    void removeItem(int index);
    void clearItems() { _items.clear(); }
    // Clears the items and reads them again from the definition.
    void resetItems() { _items = _definedItems; }
    int itemCount() const { return _items.size(); }

private:
    QStringList _definedItems;
    QStringList _items;
};

} // namespace zentrel
