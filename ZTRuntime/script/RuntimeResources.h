// The runtime's Qt resources (the video shaders, the images). ZTRuntime is a static library, so
// its resource files are registered by a call, once, before anything reads them.
#pragma once

namespace zentrel {

void initializeRuntimeResources();

} // namespace zentrel
