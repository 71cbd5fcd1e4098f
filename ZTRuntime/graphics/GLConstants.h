// Values the OpenGL ES 2 headers lack that more than one file of the display uses: one
// definition, so that files compiled together do not define them twice.
#pragma once

#include <qopengl.h>

namespace zentrel {

constexpr GLenum kContextLost = 0x0507;
constexpr GLenum kReadFramebuffer = 0x8CA8;
// GL_BGRA, and GL_BGRA_EXT of EXT_texture_format_BGRA8888 (the same value).
constexpr GLenum kBgra = 0x80E1;
// GL_FRAMEBUFFER_FLIP_Y_MESA of MESA_framebuffer_flip_y.
constexpr GLenum kFramebufferFlipY = 0x8BBB;

} // namespace zentrel
