// The radio-button question of a survey page: one choice among the options, or none; clicking
// the chosen button again clears the choice.
#pragma once

#include "model/ZTKeywords.h"
#include "questions/survey/ButtonsItem.h"

#include <memory>

class QButtonGroup;

namespace zentrel {
namespace survey {

class RadioButtonItem : public ButtonsItem
{
public:
    explicit RadioButtonItem(const QString &name);
    ~RadioButtonItem() override;

    QAbstractButton *createButton(bool centred) override;
    QString response(int index) override;
    void cacheResponses() override;
    void setResponse(int column, const QString &text) override;
    void applyDefaultResponse(int column, const QString &text) override;
    void generateMonkeyResponse() override;

private:
    void checkPosition(int position);
    void uncheckAll();

    std::unique_ptr<QButtonGroup> _group;  // not exclusive: the item keeps one choice itself
};

} // namespace survey
} // namespace zentrel
