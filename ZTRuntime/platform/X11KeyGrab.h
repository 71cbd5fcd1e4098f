// Grabs of the Super keys on the X root window, on a connection of the module's own: while
// held, their events come to that connection and are dropped, so no window sees them.
#pragma once

#include <QString>

namespace zentrel {
namespace X11KeyGrab {

// Grabs Super_L and Super_R with any modifier; false (warnings written) when a grab failed or
// there is no X server.
bool grabSuperKeys();
void releaseSuperKeys();
bool isHeld();

} // namespace X11KeyGrab
} // namespace zentrel
