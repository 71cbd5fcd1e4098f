/*
 * Hands the Fusion style name to QProxyStyle and overrides nothing itself.
 */
#include "qt/ZTWindowsStyle.h"

namespace zentrel {

ZTWindowsStyle::ZTWindowsStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

} // namespace zentrel
