/*
 * Reads the mask attribute itself and passes every other attribute on to QuestionItem.
 */
#include "TextboxItem.h"

namespace zentrel {

bool TextboxItem::setAttribute(const AttributeCommand &command)
{
    if (command.id == MEM_MASK)
        return parseMaskAttribute(command.value, _mask, _keyboardType);
    return QuestionItem::setAttribute(command);
}

} // namespace zentrel
