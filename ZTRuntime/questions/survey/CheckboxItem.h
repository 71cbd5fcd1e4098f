// The check-box question of a survey page: any number of options, one data column per shown
// position (and one for the other text), optionally held to a number of checked boxes.
#pragma once

#include "model/ZTKeywords.h"
#include "questions/survey/ButtonsItem.h"

#include <QStringList>

namespace zentrel {
namespace survey {

class CheckboxItem : public ButtonsItem
{
public:
    explicit CheckboxItem(const QString &name) : ButtonsItem(IT_CHECKBOXES, name) {}

    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    QAbstractButton *createButton(bool centred) override;
    int responseColumnCount() const override { return _options.size() + (otherOption() >= 0 ? 1 : 0); }
    QString updateDataColumnName(int column, SurveyPage *page) override;
    QString response(int index) override;
    void cacheResponses() override;
    void setResponse(int column, const QString &text) override;
    void generateMonkeyResponse() override;
    bool isValidResponse() override;

private:
    QStringList _optionResponses;
};

} // namespace survey
} // namespace zentrel
