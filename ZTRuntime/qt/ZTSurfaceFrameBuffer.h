// First form: drawing, texture records, projections, the multisample and video kinds and the
// static texture are still missing.
// Surfaces: an OpenGL texture of one monitor's context with what is needed to draw it.
#pragma once

#include "qt/ZTOpenGLFramebufferObject.h"

#include <memory>

namespace zentrel {

class ZTSurfaceBase
{
public:
    explicit ZTSurfaceBase(int monitor) : _monitor(monitor) {}
    virtual ~ZTSurfaceBase() = default;
    ZTSurfaceBase(const ZTSurfaceBase &) = delete;
    ZTSurfaceBase &operator=(const ZTSurfaceBase &) = delete;

    int monitor() const { return _monitor; }
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual double devicePixelRatio() const = 0;
    virtual bool isFrameBuffer() const { return false; }
    virtual bool isMultisample() const { return false; }
    virtual bool isVideo() const { return false; }
    virtual ZTOpenGLFramebufferObject *framebufferObject() const { return nullptr; }

private:
    int _monitor;
};

// A texture with the frame buffer that renders into it. The frame buffer's GL objects belong to
// the monitor's context, which must be current when the surface is destroyed.
class ZTSurfaceFrameBuffer : public ZTSurfaceBase
{
public:
    // Takes the frame buffer.
    ZTSurfaceFrameBuffer(int monitor, ZTOpenGLFramebufferObject *framebuffer, double devicePixelRatio)
        : ZTSurfaceBase(monitor), _framebuffer(framebuffer),
          _width(framebuffer ? framebuffer->size().width() : 0),
          _height(framebuffer ? framebuffer->size().height() : 0), _devicePixelRatio(devicePixelRatio)
    {
    }

    int width() const override { return _width; }
    int height() const override { return _height; }
    double devicePixelRatio() const override { return _devicePixelRatio; }
    bool isFrameBuffer() const override { return true; }
    ZTOpenGLFramebufferObject *framebufferObject() const override { return _framebuffer.get(); }

private:
    std::unique_ptr<ZTOpenGLFramebufferObject> _framebuffer;
    int _width;
    int _height;
    double _devicePixelRatio;
};

using ZTSurfaceRef = std::shared_ptr<ZTSurfaceBase>;
using ZTSurfaceFrameBufferRef = std::shared_ptr<ZTSurfaceFrameBuffer>;

} // namespace zentrel
