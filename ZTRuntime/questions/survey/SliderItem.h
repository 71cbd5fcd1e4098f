// The slider question of a survey page: a whole-number slider with optional clickable labels
// whose ends line up under (or beside) the outer labels. A required slider gives no answer until
// the participant has moved it.
#pragma once

#include "model/ZTKeywords.h"
#include "questions/survey/SliderControl.h"
#include "questions/survey/SurveyItem.h"

#include <QList>
#include <QPointer>
#include <QStringList>

namespace zentrel {
namespace survey {

class SliderItem : public SurveyItem
{
public:
    explicit SliderItem(const QString &name);
    ~SliderItem() override;

    bool setAttribute(const AttributeCommand &command) override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    bool prepare(SurveyPage *page, int questionNumber, QWidget *pageFrame, int monitor) override;
    void layoutCaption() override;
    void removeWidgets() override;
    int pageWidth() override;
    QString response(int index) override;
    void cacheResponses() override;
    void setResponse(int column, const QString &text) override;
    void applyDefaultResponse(int column, const QString &text) override;
    void setFocus() override;
    void generateMonkeyResponse() override;

    const QStringList &labels() const { return _labels; }
    const ScriptExpression &rangeMinimum() const { return _pairs._minimum; }
    const ScriptExpression &rangeMaximum() const { return _pairs._maximum; }
    SliderControl *slider() const { return _slider.data(); }
    const QList<QPointer<ClickableLabel>> &labelWidgets() const { return _labelWidgets; }

private:
    int minimumValue();
    int maximumValue();
    void measureLabels();
    void layoutHorizontal();
    void layoutVertical();
    ClickableLabel *labelAt(int i, int value);
    void colourWidget(QWidget *widget);
    // A whole number sets the slider there; anything else sets it to the middle of the range.
    void placeSlider(int column, const QString &text, bool changedByUser);

    QPointer<SliderControl> _slider;
    ScriptExpression _increment{ScriptValue(qint64(1))};
    ScriptExpression _handleScale;
    QStringList _displayedLabels;
    QStringList _labels;
    QList<QPointer<ClickableLabel>> _labelWidgets;
    int _labelWidth = 0;
    int _labelHeight = 0;
    QPointer<QWidget> _container;
    QPointer<QBoxLayout> _labelRow;
    QPointer<QBoxLayout> _sliderRow;
    QPointer<QBoxLayout> _column;
    QPointer<QBoxLayout> _outerRow;
    int _showTicks = -1;
};

} // namespace survey
} // namespace zentrel
