/*
 * Ties each stimulus keyword to the factory that builds its class in one constant table and hands
 * that table to the element registry, so a further stimulus type needs its header included here
 * and a row of its own.
 */
#include "stimuli/StimulusElementTypes.h"

#include "model/ZTKeywords.h"
#include "script/ElementTypes.h"
#include "stimuli/Button.h"
#include "stimuli/Clock.h"
#include "stimuli/Html.h"
#include "stimuli/Picture.h"
#include "stimuli/Port.h"
#include "stimuli/Shape.h"
#include "stimuli/Sound.h"
#include "stimuli/Text.h"
#include "stimuli/Video.h"
#include "stimuli/XIDStimulus.h"

namespace zentrel {

namespace {

// The clear screen has no row: a Script's built-in ones stand for it.
const ElementTypeRow kStimulusTypes[] = {
    {IT_BUTTON, &makeElement<Button>, nullptr, DuplicateIn::Stimuli},
    {IT_CLOCK, &makeElement<Clock>, nullptr, DuplicateIn::Stimuli},
    {IT_HTML, &makeElement<Html>, nullptr, DuplicateIn::Stimuli},
    {IT_PICTURE, &makeElement<Picture>, nullptr, DuplicateIn::Stimuli},
    {IT_PORT, &makeElement<Port>, nullptr, DuplicateIn::Stimuli},
    {IT_SHAPE, &makeElement<Shape>, nullptr, DuplicateIn::Stimuli},
    {IT_SOUND, &makeElement<Sound>, nullptr, DuplicateIn::Stimuli},
    {IT_TEXT, &makeElement<Text>, nullptr, DuplicateIn::Stimuli},
    {IT_VIDEO, &makeElement<Video>, nullptr, DuplicateIn::Stimuli},
    {IT_XID, &makeElement<XIDStimulus>, nullptr, DuplicateIn::Stimuli},
};

} // namespace

// The table has static storage, so its rows stay valid after this call whether or not the registry
// keeps pointers to them.
void registerStimulusElementTypes() { registerElementTypes(kStimulusTypes); }

} // namespace zentrel
