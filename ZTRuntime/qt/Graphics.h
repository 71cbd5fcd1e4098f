// The display's Qt and OpenGL side: surface format, monitors' contexts, surfaces and shaders.
#pragma once

namespace zentrel {

class Graphics
{
public:
    // The process-wide default surface format; set once before any window exists.
    static bool setDefaultSurfaceFormat();
};

} // namespace zentrel
// First form: Graphics is still to become the display singleton over GraphicsBase, with
// monitors, OpenGL set-up, surfaces and the flip.
