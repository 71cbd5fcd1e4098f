// The widget style while no script is active: Fusion with check boxes, radio buttons and
// sliders enlarged by DPI-scaled lengths.
#pragma once

#include <QProxyStyle>

namespace zentrel {

class ZTWindowsStyle : public QProxyStyle
{
    Q_OBJECT
public:
    ZTWindowsStyle();

    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
};

} // namespace zentrel
