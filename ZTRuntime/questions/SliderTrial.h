// A question answered by moving a slider along an integer range and confirming it with a
// button; labels along the slider jump it to their values.
#pragma once

#include "questions/Question.h"
#include "questions/ZTButton.h"

#include <QPointer>
#include <QStringList>

class QBoxLayout;
class QGridLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace zentrel {

namespace survey {
class ClickableLabel;
class SliderControl;
}

class SliderTrial;

class SliderButton : public ZTButton
{
public:
    SliderButton(SliderTrial *owner, QWidget *parent);
    void onClicked() override;

private:
    SliderTrial *_owner;
};

class SliderTrial : public Question
{
public:
    explicit SliderTrial(const QString &name);
    ~SliderTrial() override;

    void applyDefaults() override;
    bool setAttribute(const AttributeCommand &command) override;
    void validate() override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    bool isValidResponse(QEvent *event) override;
    bool handleKeyEvent(QEvent *event) override;
    void layoutWidget() override;
    void hideWidget() override;
    void showWidget() override;

    void sendValue();
    bool hasUserChangedValue() const;
    int sliderValue() const;
    int minimumValue();
    int maximumValue();
    int incrementValue();

    const QStringList &labels() const { return _labels; }
    survey::SliderControl *slider() const { return _slider; }
    SliderButton *button() const { return _button; }
    QWidget *container() const { return _container; }
    const QList<survey::ClickableLabel *> &labelWidgets() const { return _labelWidgets; }
    int orientation() const { return _orientation; }

private:
    void layoutHorizontal();
    void layoutVertical();
    int widestLabel(const ZTFont &font) const;
    // The value of the label step steps from the first (lowest) one.
    int labelValue(int step, int minimum, int maximum) const;
    // Label i, made on first need with its value, showing its displayed text.
    survey::ClickableLabel *setUpLabel(int i, int value, const ZTFont &font, Qt::Alignment alignment);
    // The container's bounds about (x, y): the /size parts fixed, else what fits, and at least
    // half the monitor along the slider's axis (0 horizontal, 1 vertical) where that fits.
    // Returns the width its content may take.
    int boundContainer(int x, int y, int axis);
    // Sized to its contents, centred on (x, y) and moved onto the run window.
    void placeContainer(int x, int y);
    void emptyLayouts() override;
    int layoutX();
    int layoutY();

    QString _buttonLabel = QStringLiteral("Continue");
    survey::SliderControl *_slider = nullptr;  // child of the container
    SliderButton *_button = nullptr;           // child of the container
    ScriptExpression _increment;
    ScriptExpression _handleScale;
    ScriptExpression _required;
    ScriptExpression _defaultResponse;
    QGridLayout *_grid = nullptr;
    QHBoxLayout *_labelRow = nullptr;
    QHBoxLayout *_sliderRow = nullptr;
    QVBoxLayout *_labelColumn = nullptr;
    QVBoxLayout *_sliderColumn = nullptr;
    QPointer<QWidget> _container;  // owned; the run window parents it while shown
    QStringList _labels;
    QStringList _displayedLabels;
    QList<survey::ClickableLabel *> _labelWidgets;  // children of the container
    int _showTicks = 1;
    int _orientation = 0;
};

} // namespace zentrel
