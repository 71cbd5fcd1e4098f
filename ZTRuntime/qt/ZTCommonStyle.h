// First form: the slider drawing, hit tests, handle scale, metrics and style hints are still
// missing.
// The widget style while a script runs: Fusion, adjusted.
#pragma once

#include <QProxyStyle>

namespace zentrel {

class ZTCommonStyle : public QProxyStyle
{
    Q_OBJECT
public:
    ZTCommonStyle();
};

} // namespace zentrel
