// The element types flow/ makes, registered into the element factory's table (script/ElementTypes.h).
#pragma once

namespace zentrel {

void registerFlowElementTypes();

// The makers of every Script's built-in objects (script/ElementTypes.h).
void registerBuiltInObjects();

} // namespace zentrel
