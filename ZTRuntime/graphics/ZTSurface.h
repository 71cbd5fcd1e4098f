// Surfaces: an OpenGL texture of one monitor's context with what is needed to draw it. The video
// kinds come with video playback.
#pragma once

#include "graphics/ZTOpenGLFramebufferObject.h"

#include <QMatrix4x4>
#include <QRectF>

#include <memory>

class QOpenGLTextureBlitter;
class QOpenGLTexture;
class QPainter;

namespace zentrel {

// One texture, shared by the surface and the sprites that show it; the last holder frees it.
// std::shared_ptr keeps the atomic count.
struct GLTextureData
{
    explicit GLTextureData(GLuint name = 0) : _name(name) {}
    ~GLTextureData();
    GLTextureData(const GLTextureData &) = delete;
    GLTextureData &operator=(const GLTextureData &) = delete;

    GLuint texture() const;

    GLuint _name = 0;
    QOpenGLTexture *_object = nullptr; // owned
};
using GLTextureDataRef = std::shared_ptr<GLTextureData>;

class ZTSurfaceBase
{
public:
    explicit ZTSurfaceBase(int monitor) : _monitor(monitor) {}
    virtual ~ZTSurfaceBase() = default;
    ZTSurfaceBase(const ZTSurfaceBase &) = delete;
    ZTSurfaceBase &operator=(const ZTSurfaceBase &) = delete;

    int monitor() const { return _monitor; }
    virtual GLTextureDataRef textureData() = 0;
    virtual GLuint textureId() = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual bool isFrameBuffer() const { return false; }
    virtual bool isMultisample() const { return false; }
    virtual bool isReservedKind() const { return false; }
    virtual bool isVideo() const { return false; }
    virtual void resolve() {}
    virtual double devicePixelRatio() const = 0;
    virtual bool usesPainter() const { return false; }
    // Blits the source rectangle (logical surface pixels) onto the bound target. The caller
    // binds the blitter and target and sets blending; the painter is not used.
    void draw(QPainter *painter, QOpenGLTextureBlitter &blitter, const QRectF &viewport,
              const QMatrix4x4 &projection, double aspect, const QRectF &target, const QRectF &source,
              float rotation, float scale);
    // The frame-buffer kinds' targets; null for the others.
    virtual ZTOpenGLFramebufferObject *framebufferObject() const { return nullptr; }

    // The blit's target transform, without GL: y is scaled by the aspect so that a rotated
    // image keeps its proportions on a non-square viewport.
    static QMatrix4x4 targetTransform(const QRectF &viewport, const QMatrix4x4 &projection, double aspect,
                                      const QRectF &target, float rotation, float scale);

private:
    int _monitor;
};

// A texture and nothing to draw into it.
class ZTSurfaceStaticTexture : public ZTSurfaceBase
{
public:
    ZTSurfaceStaticTexture(int monitor, GLuint texture, int width, int height, double devicePixelRatio);

    GLTextureDataRef textureData() override { return _texture; }
    GLuint textureId() override { return _texture->texture(); }
    int width() const override { return _width; }
    int height() const override { return _height; }
    double devicePixelRatio() const override { return _devicePixelRatio; }

private:
    GLTextureDataRef _texture;
    int _width;
    int _height;
    double _devicePixelRatio;
};

// A texture with the frame buffer that renders into it. The frame buffer's GL objects belong to
// the monitor's context, which must be current when the surface is destroyed.
class ZTSurfaceFrameBuffer : public ZTSurfaceBase
{
public:
    // Takes the frame buffer.
    ZTSurfaceFrameBuffer(int monitor, ZTOpenGLFramebufferObject *framebuffer, double devicePixelRatio);
    ~ZTSurfaceFrameBuffer() override;

    GLTextureDataRef textureData() override { return _texture; }
    GLuint textureId() override { return _texture->texture(); }
    int width() const override { return _width; }
    int height() const override { return _height; }
    bool isFrameBuffer() const override { return true; }
    double devicePixelRatio() const override { return _devicePixelRatio; }
    // Where drawing goes: bind it, markDirty, draw, release.
    virtual ZTOpenGLFramebufferObject *targetFBO() const { return _framebuffer.get(); }
    ZTOpenGLFramebufferObject *framebufferObject() const override { return _framebuffer.get(); }
    virtual void markDirty() {}

private:
    std::unique_ptr<ZTOpenGLFramebufferObject> _framebuffer;
    GLTextureDataRef _texture;
    int _width;
    int _height;
    double _devicePixelRatio;
};

// Drawing goes into a 4-sample buffer (own or shared per size and monitor); the inherited buffer
// is the resolve target whose texture is drawn. Resolving is lazy: textureData/textureId.
class ZTSurfaceMultisampleFrameBuffer : public ZTSurfaceFrameBuffer
{
public:
    ZTSurfaceMultisampleFrameBuffer(int monitor, ZTOpenGLFramebufferObject *resolveBuffer,
                                    std::shared_ptr<ZTOpenGLFramebufferObject> multisampleBuffer,
                                    double devicePixelRatio);

    GLTextureDataRef textureData() override;
    GLuint textureId() override;
    bool isMultisample() const override { return true; }
    void resolve() override;
    ZTOpenGLFramebufferObject *targetFBO() const override { return _multisample.get(); }
    void markDirty() override { _dirty = true; }
    bool isDirty() const { return _dirty; }
    const std::shared_ptr<ZTOpenGLFramebufferObject> &multisampleBuffer() const { return _multisample; }
    // Resolves done by this surface; tests count them.
    int resolveCount() const { return _resolveCount; }

private:
    std::shared_ptr<ZTOpenGLFramebufferObject> _multisample;
    bool _dirty = false;
    int _resolveCount = 0;
};

using ZTSurfaceRef = std::shared_ptr<ZTSurfaceBase>;
using ZTSurfaceFrameBufferRef = std::shared_ptr<ZTSurfaceFrameBuffer>;

} // namespace zentrel
