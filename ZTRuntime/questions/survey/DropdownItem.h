// The drop-down question of a survey page: its options in a combo box whose first entry, empty,
// stands for no choice.
#pragma once

#include "model/ZTKeywords.h"
#include "questions/survey/OptionItem.h"

#include <QComboBox>
#include <QPointer>

namespace zentrel {
namespace survey {

class DropdownControl : public QComboBox
{
    Q_OBJECT
public:
    DropdownControl();
};

class DropdownItem : public OptionItem
{
public:
    explicit DropdownItem(const QString &name);
    ~DropdownItem() override;

    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    int layoutKind() const override { return 1; }
    void layoutCaption() override;
    QString response(int index) override;
    void cacheResponses() override;
    void setResponse(int column, const QString &text) override;
    void setFocus() override;
    void generateMonkeyResponse() override;

    DropdownControl *control() const { return _control.data(); }

private:
    QPointer<DropdownControl> _control;  // in the frame once laid out; deleted with the item
};

} // namespace survey
} // namespace zentrel
