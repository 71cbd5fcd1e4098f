// The common part of the radio-button and check-box questions: one button per option, laid out
// horizontally, vertically or in equal widths, and the other option with its own text box.
#pragma once

#include "questions/survey/OptionItem.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QList>
#include <QPointer>
#include <QStringList>

namespace zentrel {
namespace survey {

class TextboxItem;

class ButtonsItem : public OptionItem
{
public:
    ButtonsItem(int type, const QString &name) : OptionItem(type, name) {}
    ~ButtonsItem() override;

    bool setAttribute(const AttributeCommand &command) override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool prepare(SurveyPage *page, int questionNumber, QWidget *pageFrame, int monitor) override;
    int responseColumnCount() const override { return _otherOption >= 0 ? 2 : 1; }
    QString updateDataColumnName(int column, SurveyPage *page) override;
    bool isValidResponse() override;
    void layoutCaption() override;
    void removeWidgets() override;
    void setFocus() override;

    virtual void layoutHorizontal();
    virtual void layoutVertical();
    virtual void layoutHorizontalEqual();
    virtual void afterLayout() {}
    virtual QAbstractButton *createButton(bool centred) = 0;

    // /other: a caption in double quotes (a text box this item owns) or the name of a textbox
    // item; the option text joins options and optionIndex is its position.
    bool parseOtherOption(const QString &value, TextboxItem *&textbox, int &optionIndex, QStringList &options);

    TextboxItem *otherTextbox() const { return _otherTextbox; }
    int otherOption() const { return _otherOption; }
    QAbstractButton *button(int position) const { return _buttons.value(position).data(); }

protected:
    // The other option's button is checked.
    bool isOtherChecked() const;
    // The other text while the other option is checked, else empty.
    void cacheOtherText();
    QString _otherText;
    QList<QPointer<QAbstractButton>> _buttons;  // children of the frame

private:
    enum class Kind { Horizontal, Vertical, Equal };
    void layoutButtons(Kind kind);
    void configureButton(QAbstractButton *button, int position);
    void buildOtherRow(QAbstractButton *button, bool equal);

    QPointer<QBoxLayout> _buttonsBox;
    TextboxItem *_otherTextbox = nullptr;  // owned by the script
    int _otherOption = -1;
    QPointer<QBoxLayout> _otherRow;
};

} // namespace survey
} // namespace zentrel
