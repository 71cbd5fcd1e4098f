/*
 * Reads the instruct element's attributes into its fields, handing those it does not know to the
 * table attribute reader.
 */
#include "Instruct.h"

#include "ResponseValues.h"

namespace zentrel {

bool Instruct::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_NEXTKEY:
    case MEM_PREVKEY: {
        // A reference to the pointer, so the list made below lands in the right member. A repeated
        // attribute parses into the list that is already there.
        ValidResponseValues *&keys = command.id == MEM_NEXTKEY ? _nextKeys : _previousKeys;
        if (!keys)
            keys = new ValidResponseValues(this);
        // The keys are read for the input device as set at this moment; an inputdevice attribute
        // that comes later does not read them again.
        return parseResponseList(this, command.value, keys, _inputDevice._device);
    }
    case MEM_INPUTDEVICE:
        return parseInputDevice(command.value, _inputDevice);
    case MEM_VOICEOVER:
        return parseVoiceOver(command.value, _voiceOver, _voiceOverSettings);
    case MEM_NEXTLABEL:
        return parseNavigationLabel(command.value, _nextLabel);
    case MEM_PREVLABEL:
        return parseNavigationLabel(command.value, _previousLabel);
    case MEM_LASTLABEL:
        return parseNavigationLabel(command.value, _lastLabel);
    case MEM_FONT:
        return parseFontAttribute(command.value, _font);
    case MEM_WINDOWSIZE:
        return parseSizeAttribute(command.value, _windowWidth, _windowHeight, sizeDefaultUnitFor(type(), command.id));
    default:
        return readTableAttribute(command);
    }
}

} // namespace zentrel
