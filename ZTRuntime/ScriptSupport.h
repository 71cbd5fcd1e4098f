// First form: InputDeviceRef, ZTKeyButton, the other enumerations' debug texts, factorial and
// formatNumberWithDigits are still missing.
// Small shared types of scripts and input: the event sub-type of an input device and the debug
// texts of the input enumerations.
#pragma once

#include "ZTEvent.h"

class QDebug;

namespace zentrel {

// The sub-type whose events carry the device's input; the two SENDRESPONSE forms only when
// sendResponse is set.
ZTEventSubType messageTypeForInputDevice(int inputKind, bool sendResponse);

// The WM_ name of sub-types 1 to 15, else "UNKNOWN_ZTEventSubType(%1)" (WM_NONE included).
QDebug eventSubTypeName(QDebug debug, int subType);
QString eventSubTypeText(int subType);

} // namespace zentrel
