/*
 * Returns the compiler's date and time stamps, fixed when this unit is compiled.
 */
#include "model/BuildConstants.h"

namespace zentrel {
namespace build {

QString releaseDate() { return QStringLiteral(__DATE__); }
QString releaseTime() { return QStringLiteral(__TIME__); }

} // namespace build
} // namespace zentrel
