// The question trial and survey types, registered into the element factory's table (script/ElementTypes.h).
#pragma once

namespace zentrel {

void registerQuestionElementTypes();

} // namespace zentrel
