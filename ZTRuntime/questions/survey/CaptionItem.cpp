#include "questions/survey/CaptionItem.h"

namespace zentrel {
namespace survey {

bool CaptionItem::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    // Nothing is answered: these settings do not exist here.
    case MEM_CORRECTRESPONSE:
    case MEM_ORIENTATION:
    case MEM_REQUIRED:
    case MEM_RESPONSEFONTSTYLE:
    case MEM_VALIDRESPONSE:
        return Element::setAttribute(command);
    default:
        return SurveyItem::setAttribute(command);
    }
}

} // namespace survey
} // namespace zentrel
