// The input-device kinds: their positions in the input-device keyword table, also the run loop's
// wait modes.
#pragma once

namespace zentrel {

enum InputDeviceKind : int {
    IN_NONE = -1,
    IN_COM = 0,
    IN_DRAGDROP = 1,
    IN_EYETRACKER = 2,
    IN_INSTRUCT = 3,
    IN_JOYSTICK = 4,
    IN_KEYBOARD = 5,
    IN_LIKERT = 6,
    IN_LPT = 7,
    IN_LPTDATA = 8,
    IN_MOUSE = 9,
    IN_MOUSEKEY = 10,
    IN_MOUSEOVER = 11,
    IN_OPENENDED = 12,
    IN_SLIDERTRIAL = 13,
    IN_SPEECH = 14,
    IN_SURVEYITEM = 15,
    IN_SURVEYPAGE = 16,
    IN_TOUCHSCREEN = 17,
    IN_VOICEKEY = 18,
    IN_VOICERECORD = 19,
    IN_XID = 20,
};

} // namespace zentrel
