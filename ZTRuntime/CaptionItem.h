// First form: drawing is still missing; the shared item settings (captions, fonts, placement and
// the default response) are read by the base.
// A caption of a survey page: text without a question.
#pragma once

#include "ZTKeywords.h"
#include "survey/QuestionItem.h"

namespace zentrel {

class CaptionItem : public survey::QuestionItem
{
public:
    explicit CaptionItem(const QString &name) : QuestionItem(IT_CAPTION, name) {}

protected:
    // The image item is a caption that also shows a picture.
    CaptionItem(int type, const QString &name) : QuestionItem(type, name) {}
};

} // namespace zentrel
