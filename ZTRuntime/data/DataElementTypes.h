// The data element types, registered into the element factory's table (script/ElementTypes.h).
#pragma once

namespace zentrel {

void registerDataElementTypes();

} // namespace zentrel
