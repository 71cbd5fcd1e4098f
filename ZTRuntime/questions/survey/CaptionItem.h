// A caption of a survey page: its caption and subcaption and nothing to answer; it records no
// data and takes no question number.
#pragma once

#include "model/ZTKeywords.h"
#include "questions/survey/SurveyItem.h"

namespace zentrel {
namespace survey {

class CaptionItem : public SurveyItem
{
public:
    explicit CaptionItem(const QString &name) : SurveyItem(IT_CAPTION, name) {}

    bool setAttribute(const AttributeCommand &command) override;
    bool isNumbered() const override { return false; }
    int responseColumnCount() const override { return 0; }
    QString response(int index) override
    {
        Q_UNUSED(index)
        return QString();
    }
    bool isValidResponse() override { return true; }

protected:
    // The image item is a caption that also shows a picture.
    CaptionItem(int type, const QString &name) : SurveyItem(type, name) {}
};

} // namespace survey
} // namespace zentrel
