// First form: the DPI-scaled slider and indicator metrics are still missing.
// The widget style while no script is active: Fusion, adjusted.
#pragma once

#include <QProxyStyle>

namespace zentrel {

class ZTWindowsStyle : public QProxyStyle
{
    Q_OBJECT
public:
    ZTWindowsStyle();
};

} // namespace zentrel
