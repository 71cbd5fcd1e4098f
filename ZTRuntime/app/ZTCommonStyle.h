// The widget style while a script runs: Fusion with DPI-scaled indicators and scroll bars, and
// sliders of its own: a Windows-like groove, tick marks, a pointed handle sized by the slider's
// "handleScale" property, and clicks that set the value directly. A push button that has the
// keyboard focus after keyboard use wears a frame in the highlight colour.
#pragma once

#include <QProxyStyle>

namespace zentrel {

class ZTCommonStyle : public QProxyStyle
{
    Q_OBJECT
public:
    ZTCommonStyle();

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex *option, const QPoint &point,
                                     const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                         const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
};

// The slider's "handleScale" when it is a number of 1 or more, else 1.
double handleScale(const QWidget *widget);

} // namespace zentrel
