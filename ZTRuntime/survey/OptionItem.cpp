/*
 * Reads the option texts and option values of a choice question into two separate lists and hands
 * other attributes to QuestionItem.
 */
#include "survey/OptionItem.h"

#include "ZTKeywords.h"

namespace zentrel {
namespace survey {

bool OptionItem::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_OPTIONS:
        // Each command replaces the texts.
        _options.clear();
        return parseStringList(command.value, _options);
    case MEM_OPTIONVALUES:
        // Replaces the values only; the texts stay.
        _optionValues.clear();
        return parseStringList(command.value, _optionValues);
    default:
        return QuestionItem::setAttribute(command);
    }
}

} // namespace survey
} // namespace zentrel
