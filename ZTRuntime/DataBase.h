// First form: columns, the data file, prepare, rows and closing are still missing; nothing
// records.
// The base of the data elements: what is recorded and into which file.
#pragma once

#include "Element.h"

namespace zentrel {

class DataBase : public Element
{
public:
    DataBase(int type, const QString &name) : Element(type, name) {}

    virtual bool isRecording() const { return false; }

    // First form: the attribute readers are missing; this type's own attributes are taken unread.
    bool setAttribute(const AttributeCommand &command) override
    {
        return command.id >= 0 || Element::setAttribute(command);
    }
};

} // namespace zentrel
