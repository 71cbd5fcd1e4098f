#include "TextboxItem.h"

#include "Element.h"
#include "List.h"

namespace zentrel {

bool TextboxItem::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_CAPTION:
        return parseCaptionAttribute(command.value, _caption);
    case MEM_SUBCAPTION:
        return parseCaptionAttribute(command.value, _subcaption);
    case MEM_MASK:
        return parseMaskAttribute(command.value, _mask, _keyboardType);
    case MEM_MONKEYRESPONSE:
        return parseMonkeyResponseAttribute(this, command.value, _monkeyResponses);
    default:
        return command.id >= 0 || Element::setAttribute(command);
    }
}

} // namespace zentrel
