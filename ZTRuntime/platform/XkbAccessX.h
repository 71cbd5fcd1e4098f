// The XKB AccessX controls behind the accessibility hot keys: AccessXKeys and StickyKeys
// (sticky keys), SlowKeys and BounceKeys (filter keys), the indicator feedback (toggle keys).
#pragma once

#include <QtGlobal>

namespace zentrel {
namespace XkbAccessX {

struct Controls
{
    // The enabled bits among the four controls, and the AccessX options word.
    quint32 enabled = 0;
    quint16 options = 0;
};

// The four controls of this module (XKB boolean-control bits) and the toggle keys' option bit.
quint32 controlMask();
quint16 toggleKeysOption();

// False when there is no X server with XKB or the read failed.
bool read(Controls &controls);
// Sets the four controls and the indicator option to those of controls; false on failure.
bool write(const Controls &controls);

// Tests: makes every read fail, as a server that refuses the request would.
void setReadFailsForTest(bool fails);

} // namespace XkbAccessX
} // namespace zentrel
