// The slider of the slider trial and the survey slider item, and the clickable label whose
// click jumps the slider to the label's value.
#pragma once

#include "values/ScriptValue.h"
#include "questions/ZTTextLabel.h"

#include <QSlider>

namespace zentrel {
namespace survey {

class SliderControl : public QSlider
{
    Q_OBJECT
public:
    explicit SliderControl(QWidget *parent = nullptr);

    // Orientation 2 is vertical; an empty default response starts in the middle, halves up.
    bool setup(QWidget *parent, const ScriptValue &width, const ScriptValue &height, const ScriptValue &handleScale,
               int orientation, int showTicks, int minimum, int maximum, int increment,
               const ScriptValue &defaultResponse, int monitor);
    void setValueQuietly(int value, bool changed);
    bool isChangedByUser() const { return _changedByUser; }

public slots:
    void labelClick(int value);
    void valueChanged(int value);

private:
    bool _changedByUser = false;
};

class ClickableLabel : public ZTTextLabel
{
    Q_OBJECT
public:
    explicit ClickableLabel(QWidget *parent = nullptr, int value = -1);
    int value() const { return _value; }

signals:
    void clicked(int value);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    int _value;
};

} // namespace survey
} // namespace zentrel
