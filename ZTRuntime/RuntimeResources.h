// The runtime's Qt resources (images) live in its static library: they must be registered once
// before first use.
#pragma once

namespace zentrel {

void initializeRuntimeResources();

} // namespace zentrel
