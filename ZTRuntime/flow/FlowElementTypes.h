// The element types flow/ makes, registered into the element factory's table (script/ElementTypes.h).
#pragma once

namespace zentrel {

void registerFlowElementTypes();

} // namespace zentrel
