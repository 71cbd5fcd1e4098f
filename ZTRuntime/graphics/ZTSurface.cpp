/*
 * Makes textures and frame buffers drawable as sprites. The base draw converts the source
 * rectangle to texels, builds the target matrix, fetches the texture through textureData() and
 * hands the results to the blitter. The GL name sits in a shared GLTextureData record, which frees
 * it when the last holder lets go. The multisample surface resolves its samples before it hands
 * out the texture.
 */
#include "graphics/ZTSurface.h"

#include "graphics/Graphics.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLTexture>
#include <QOpenGLTextureBlitter>
#include <QtGlobal>

#include <cmath>

namespace zentrel {

// An owned QOpenGLTexture frees its own GL name, so the raw name is left alone then. The last
// reference to a record with a raw name must be dropped while a context is current.
GLTextureData::~GLTextureData()
{
    if (_object) {
        delete _object;
        return;
    }
    if (_name == 0)
        return;
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (context && context->functions())
        context->functions()->glDeleteTextures(1, &_name);
    else
        qWarning("Requires a valid current OpenGL context. Texture %d has not been deleted!", int(_name));
}

GLuint GLTextureData::texture() const { return _object ? _object->textureId() : _name; }

QMatrix4x4 ZTSurfaceBase::targetTransform(const QRectF &viewport, const QMatrix4x4 &projection, double aspect,
                                          const QRectF &target, float rotation, float scale)
{
    const double vx = viewport.x(), vy = viewport.y(), vw = viewport.width(), vh = viewport.height();
    const double tx = target.x(), ty = target.y(), tw = target.width(), th = target.height();
    const double sx = tw / vw;
    const double sy = th / vh;
    QMatrix4x4 matrix;
    // The blitter's quad spans -1 to 1. A 400x300 target at the origin of an 800x600 viewport gets
    // factors of 0.5 and its centre at (-0.5, 0.5 * aspect), the upper left quarter. The calls
    // take effect in reverse, scale, rotate, then move, so the image turns about its own centre.
    matrix.translate(float(2.0 * (tx - vx) / vw + sx - 1.0), float((1.0 - sy - 2.0 * (ty - vy) / vh) * aspect));
    if (std::fabs(rotation) > 1e-9)
        matrix.rotate(rotation, 0.0f, 0.0f, -1.0f);
    // Y is stretched by aspect here as in the translation, and the projection has to undo it. The
    // minus mirrors the quad about its centre without moving it.
    matrix.scale(float(double(scale) * sx), float(-sy * double(scale) * aspect));
    return projection * matrix;
}

void ZTSurfaceBase::draw(QPainter *painter, QOpenGLTextureBlitter &blitter, const QRectF &viewport,
                         const QMatrix4x4 &projection, double aspect, const QRectF &target, const QRectF &source,
                         float rotation, float scale)
{
    Q_UNUSED(painter)
    const double ratio = devicePixelRatio();
    // At a ratio of 2, a source x of 10 and width of 100 become 20 and 200, matching a texture
    // size given in texels.
    const QRectF texels(source.x() * ratio, source.y() * ratio, source.width() * ratio, source.height() * ratio);
    const QMatrix3x3 sourceTransform = QOpenGLTextureBlitter::sourceTransform(
        texels, QSize(width(), height()), QOpenGLTextureBlitter::OriginTopLeft);
    const QMatrix4x4 transform = targetTransform(viewport, projection, aspect, target, rotation, scale);
    const GLTextureDataRef texture = textureData();
    blitter.blit(texture ? texture->texture() : 0, transform, sourceTransform);
    Graphics::checkOpenGLError(__LINE__, __FILE__, QStringLiteral("Surface Base Draw"));
}

ZTSurfaceStaticTexture::ZTSurfaceStaticTexture(int monitor, GLuint texture, int width, int height,
                                               double devicePixelRatio)
    : ZTSurfaceBase(monitor), _texture(std::make_shared<GLTextureData>(texture)), _width(width), _height(height),
      _devicePixelRatio(devicePixelRatio)
{
}

ZTSurfaceFrameBuffer::ZTSurfaceFrameBuffer(int monitor, ZTOpenGLFramebufferObject *framebuffer,
                                           double devicePixelRatio)
    : ZTSurfaceBase(monitor), _framebuffer(framebuffer),
      _texture(std::make_shared<GLTextureData>(framebuffer ? framebuffer->texture() : 0)),
      _width(framebuffer ? framebuffer->size().width() : 0), _height(framebuffer ? framebuffer->size().height() : 0),
      _devicePixelRatio(devicePixelRatio)
{
}

// The order matters: once the name is taken out, resetting the buffer leaves the texture to the
// record.
ZTSurfaceFrameBuffer::~ZTSurfaceFrameBuffer()
{
    // The texture record outlives the buffer while a sprite still shows it.
    if (_framebuffer)
        _framebuffer->takeTexture();
    _framebuffer.reset();
}

ZTSurfaceMultisampleFrameBuffer::ZTSurfaceMultisampleFrameBuffer(
    int monitor, ZTOpenGLFramebufferObject *resolveBuffer, std::shared_ptr<ZTOpenGLFramebufferObject> multisampleBuffer,
    double devicePixelRatio)
    : ZTSurfaceFrameBuffer(monitor, resolveBuffer, devicePixelRatio), _multisample(std::move(multisampleBuffer))
{
}

GLTextureDataRef ZTSurfaceMultisampleFrameBuffer::textureData()
{
    resolve();
    return ZTSurfaceFrameBuffer::textureData();
}

GLuint ZTSurfaceMultisampleFrameBuffer::textureId()
{
    // As in textureData(), resolving comes first so that the caller sees the latest samples.
    resolve();
    return ZTSurfaceFrameBuffer::textureId();
}

void ZTSurfaceMultisampleFrameBuffer::resolve()
{
    // Several reads of one frame cost one blit; the next happens only after _dirty is set again.
    if (!_dirty)
        return;
    _dirty = false;
    ++_resolveCount;
    ZTOpenGLFramebufferObject::blitFramebuffer(framebufferObject(), _multisample.get());
    // Submits the blit to the driver without waiting for it to finish.
    if (QOpenGLContext *context = QOpenGLContext::currentContext())
        context->functions()->glFlush();
}

} // namespace zentrel
