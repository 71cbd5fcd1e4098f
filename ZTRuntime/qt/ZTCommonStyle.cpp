/*
 * Bases the proxy style on Qt's Fusion, not the platform's default style.
 */
#include "qt/ZTCommonStyle.h"

namespace zentrel {

ZTCommonStyle::ZTCommonStyle() : QProxyStyle(QStringLiteral("fusion")) {}

} // namespace zentrel
