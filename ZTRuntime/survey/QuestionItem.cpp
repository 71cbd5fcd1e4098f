/*
 * Sends each attribute shared by survey questions to the parser for its kind and stores the result
 * in the item's fields; what it does not know goes to readTableAttribute. The valid and correct
 * responses are tied together: whichever is read second is given the one read first, so the script
 * may write them in either order.
 */
#include "survey/QuestionItem.h"

#include "List.h"
#include "ResponseValues.h"
#include "ZTEvent.h"
#include "ZTKeywords.h"

namespace zentrel {
namespace survey {

bool QuestionItem::setAttribute(const AttributeCommand &command)
{
    const QString &value = command.value;
    switch (command.id) {
    case MEM_CAPTION:
        return parseCaptionAttribute(value, _caption);
    case MEM_SUBCAPTION:
        return parseCaptionAttribute(value, _subcaption);
    case MEM_VALIDRESPONSE:
        // Answers of a survey item are read as those of its page.
        _validResponses = new ValidResponseValues(this);
        // Correct responses read earlier are handed to the new set before its list is parsed;
        // otherwise it would not know of them.
        if (_correctResponses)
            _validResponses->setCorrectValues(_correctResponses);
        return parseResponseList(this, value, _validResponses, IN_SURVEYPAGE);
    case MEM_CORRECTRESPONSE:
        return parseCorrectResponse(this, value, _validResponses, _correctResponses, IN_SURVEYPAGE);
    case MEM_MONKEYRESPONSE:
        return parseMonkeyResponseAttribute(this, value, _monkeyResponses);
    case MEM_LABELS:
        // A repeated command replaces the labels instead of adding to them.
        _labels.clear();
        return parseStringList(value, _labels);
    case MEM_POSITION:
        return parsePositionAttribute(value, _x, _y);
    case MEM_SIZE:
        return parseSizeAttribute(value, _width, _height, sizeDefaultUnitFor(type(), command.id));
    // The three commands share one pair of fields, so a later one overwrites an earlier one. The
    // command id still matters, because the default unit is looked up by item type and command.
    case MEM_LISTSIZE:
    case MEM_SLIDERSIZE:
    case MEM_TEXTBOXSIZE:
        return parseSizeAttribute(value, _partWidth, _partHeight, sizeDefaultUnitFor(type(), command.id));
    case MEM_RANGE:
        return parseRangeAttribute(value, _minimum, _maximum);
    case MEM_DEFAULTRESPONSE:
        return _defaultResponse.parse(this, value);
    case MEM_REQUIRED:
        return _required.parse(this, value);
    case MEM_FONTSTYLE:
        return parseFontStyleAttribute(_captionFont, this, value);
    case MEM_RESPONSEFONTSTYLE:
        return parseFontStyleAttribute(_responseFont, this, value);
    case MEM_SUBCAPTIONFONTSTYLE:
        return parseFontStyleAttribute(_subcaptionFont, this, value);
    case MEM_TXCOLOR:
        return _textColor.parse(this, value);
    default:
        return readTableAttribute(command);
    }
}

} // namespace survey
} // namespace zentrel
