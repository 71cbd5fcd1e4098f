// The common part of the questions answered by choosing among listed options (drop-downs, list
// boxes, radio buttons and check boxes): option texts and values, the display order (as listed
// or drawn at random at every showing) and the option properties.
#pragma once

#include "questions/survey/SurveyItem.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace zentrel {

class Counter;

namespace survey {

class OptionItem : public SurveyItem
{
public:
    OptionItem(int type, const QString &name);

    bool setAttribute(const AttributeCommand &command) override;
    void validate() override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    bool prepare(SurveyPage *page, int questionNumber, QWidget *pageFrame, int monitor) override;
    void layoutCaption() override;

    virtual bool isOptionSelected(int position);
    virtual void buildOptionOrder();
    virtual int layoutKind() const { return 5; }
    virtual bool displayedOptionText(int position, QString &text);
    virtual bool displayedOptionValue(int position, QString &text);
    virtual int displayPosition(int option) const;
    virtual int optionAtPosition(int position) const;
    virtual QString optionText(int option);
    virtual bool getOptionText(int option, QString &text);
    virtual QString optionValue(int option);
    virtual bool getOptionValue(int option, QString &text);

    // The first option whose value, else whose text, equals the text exactly; -1 for none.
    int findOption(const QString &text);
    const QStringList &options() const { return _options; }
    const QStringList &optionValues() const { return _optionValues; }
    const QStringList &displayedTexts() const { return _displayedTexts; }
    const QStringList &displayedValues() const { return _displayedValues; }
    int optionCount() const { return _options.size(); }
    int selectedCount();

protected:
    // The one control of a drop-down or list box, at each layout: into the frame, in the
    // response font when one is set, in the script's writing direction, then one entry per
    // display position (text and value) through add.
    void fillOptionControl(QWidget *control, const std::function<void(const QString &, const QString &)> &add);
    // The display position of the first option shown with the value, else with the text; -1.
    int displayedPositionOf(const QString &text) const;
    // The display position of the option that the value or text names (a restored answer); -1.
    int restoredPosition(const QString &text);
    // The display position of the first option, in option order, whose text is the one given; -1.
    int positionOfOptionText(const QString &text);
    // A /listsize part fixes the control's width or height.
    void applyListSize(QWidget *control);
    // listheight and listwidth: the /listsize part, else the control's size now; false for any
    // other property.
    bool readListSize(int propertyId, ScriptValue &value, const QWidget *control);
    bool writeListSize(int propertyId, const ScriptValue &value);

    QStringList _options;  // as written; inline expressions are expanded when shown
    QStringList _optionValues;
    QStringList _displayedTexts;
    QStringList _displayedValues;
    QList<int> _displayOrder;
    int _orderMode = -1;
    QList<bool> _selected;
    int _optionSpacing;

private:
    QStringList _completedValues;  // the values, or the texts where none were given
    Counter *_orderCounter = nullptr;  // owned by the script; made once, refilled at each drawing
};

} // namespace survey
} // namespace zentrel
