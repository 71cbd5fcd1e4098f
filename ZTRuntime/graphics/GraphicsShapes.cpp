// Shapes rendered into frame buffers, solid fills and the device-pixel conversion.
#include "script/Notification.h"
#include "script/Util.h"
#include "values/ZTColor.h"
#include "graphics/Graphics.h"
#include "app/RunWindow.h"

#include <QHash>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLPaintDevice>
#include <QOpenGLShaderProgram>
#include <QPainter>

#include <cmath>
#include <map>

namespace zentrel {

namespace {

// Renders circles, triangles and plain fills into frame buffers, and turns finished shapes into
// static texture surfaces. Creating a shape goes from the monitor check and the conversion to
// pixels, through rendering, to taking over the texture and registering a handle. Fills and clears
// bind a surface's target, draw, release it and mark the surface dirty; a change to the back
// buffer is also flagged on the monitor record. The monitor's context must be current before any
// drawing: the public entry points see to that, and the inner helpers rely on it. Triangle shader
// programs are shared, one for each context.
const int kShaderErrorCode = 124;
const int kShapeCode = 123;
// Qt's GL paint engine smooths edges only by multisampling; the frame buffer clamps the count
// to what the context offers.
const int kCircleSamples = 4;

const char kTriangleVertexShader[] = "attribute highp vec4 posAttr;\n"
                                     "uniform highp mat4 matrix;\n"
                                     "void main() {\n"
                                     "   gl_Position = matrix * posAttr;\n"
                                     "}\n";
const char kTriangleFragmentShader[] = "uniform mediump vec4 col; \n"
                                       "void main() {\n"
                                       "   gl_FragColor = col;\n"
                                       "}\n";
// Apex at the top centre, base along the bottom edge.
const GLfloat kTriangleVertices[] = {0.0f, 1.0f, -1.0f, -1.0f, 1.0f, -1.0f};

// A null program means that nothing has been built for the context yet. The locations are -1 until
// they are looked up.
struct TriangleProgram
{
    std::unique_ptr<QOpenGLShaderProgram> program;
    int posAttr = -1;
    int col = -1;
    int matrix = -1;
};

// One program per context, dropped with the context.
std::map<QOpenGLContext *, TriangleProgram> g_trianglePrograms;

const char kShapeFunction[] = "Graphics::renderShape(const QSize&, int, const QColor&, const QColor&)";

// Always returns null, so a failing step in renderShape() can report and leave in one statement.
std::unique_ptr<ZTOpenGLFramebufferObject> failedShape(const QString &text, int line)
{
    Graphics::reportOpenGLError(text, line, __FILE__, QString::fromLatin1(kShapeFunction),
                                kShapeCode);
    return nullptr;
}

// Acts on whichever framebuffer is bound. A clear overwrites pixels without blending, so a colour
// with alpha 0 really makes them transparent.
void clearBound(QOpenGLFunctions *gl, const QColor &color)
{
    gl->glClearColor(GLfloat(color.redF()), GLfloat(color.greenF()), GLfloat(color.blueF()),
                     GLfloat(color.alphaF()));
    gl->glClear(GL_COLOR_BUFFER_BIT);
}

} // namespace

// Position and size are scaled and rounded separately: at a scale of 1.5, left 10 and width 20
// become 15 and 30.
QRect Graphics::MonitorInfo::toDevicePixels(const QRect &rect) const
{
    const double r = screenScale;
    return QRect(roundToInt(rect.left() * r), roundToInt(rect.top() * r),
                 roundToInt(rect.width() * r), roundToInt(rect.height() * r));
}

QSize Graphics::toPixelSize(const QSize &size, double ratio)
{
    return QSize(roundToInt(size.width() * ratio), roundToInt(size.height() * ratio));
}

// Works in device pixels on the current context and does not mark a surface dirty;
// contextFillSolidRect() adds that.
bool Graphics::fillSolidRect(ZTOpenGLFramebufferObject *target, const QRect &rect, float rotation,
                             float scale, const QColor &color, bool blend)
{
    const QString function = QStringLiteral(
        "bool Graphics::contextFillSolidRect(ZTSurfaceFrameBufferRef, const QRect&, float, float, const QColor&, bool)");
    if (!target)
        return reportSourceError(QStringLiteral("%1 failed").arg(QStringLiteral("sfb.isNull()")),
                                 __LINE__, __FILE__);
    if (!target->bind()) {
        reportOpenGLError(QStringLiteral("%1 failed").arg(QStringLiteral("sfb->targetFBO()->bind()")),
                          __LINE__, __FILE__, function, kShapeCode);
        return false;
    }
    QOpenGLPaintDevice device(target->size());
    QPainter painter(&device);
    // Source mode replaces the pixels, alpha included, so a translucent colour overwrites what was
    // there. The painter's default mode would mix the two.
    if (!blend)
        painter.setCompositionMode(QPainter::CompositionMode_Source);
    QRectF area(rect.left(), rect.top(), rect.width(), rect.height());
    // NaN compares unequal, so it counts as a turn or a scale.
    if (!(rotation == 0.0f) || !(scale == 1.0f)) {
        // Moves the origin to the centre of the rectangle so that it turns and grows about its
        // middle. An area at (10, 20) of 40 x 20 has its centre at (30, 30) and is redrawn from
        // (-20, -10).
        painter.translate(area.center());
        painter.rotate(rotation);
        painter.scale(scale, scale);
        area.moveTopLeft(QPointF(-area.width() / 2, -area.height() / 2));
    }
    painter.fillRect(area, color);
    painter.end();
    target->release();
    return true;
}

bool Graphics::fillRect(const QRect &rect, float rotation, float scale, const ZTColor &color,
                        int monitor, bool blend)
{
    // An empty rectangle counts as done. A width of 0 makes right() one less than left(), for
    // example 4 against 5.
    if (rect.right() < rect.left() || rect.bottom() < rect.top())
        return true;
    MonitorInfo *record = monitorRecord(monitor);
    if (!record || !record->makeCurrent())
        return false;
    // A failed fill is reported inside; the erase still counts as done.
    contextFillSolidRect(record->_backbuffer, record->toDevicePixels(rect), rotation, scale,
                         color.toQColor(), blend);
    // The fill bypasses the clear functions, so the flag has to be set here.
    record->_backBufferChanged = true;
    return true;
}

// Draws into the bound framebuffer with the viewport as it stands, so the caller sets up both. The
// program is built on the first call in a context and reused after that.
bool Graphics::drawTriangle(MonitorInfo *record, const QMatrix4x4 &matrix, const QColor &color)
{
    const QString function =
        QStringLiteral("bool Graphics::MonitorInfo::drawTriangle(const QMatrix4x4&, const QColor&)");
    QOpenGLContext *context = QOpenGLContext::currentContext();
    // Adds an empty entry for a context not seen before. References into a std::map stay valid
    // when other entries are added.
    TriangleProgram &entry = g_trianglePrograms[context];
    if (!entry.program) {
        auto program = std::make_unique<QOpenGLShaderProgram>();
        // A failed program would leave a background-only shape without a word.
        if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, kTriangleVertexShader)
            || !program->addShaderFromSourceCode(QOpenGLShader::Fragment, kTriangleFragmentShader)
            || !program->link()) {
            reportShaderProgramError(program.get(), QStringLiteral("Triangle program"), __LINE__,
                                     __FILE__, function);
            // Removes the half-made entry, so the next call tries to build the program again. The
            // reference taken above must not be used after this.
            g_trianglePrograms.erase(context);
            return false;
        }
        entry.posAttr = program->attributeLocation("posAttr");
        entry.col = program->uniformLocation("col");
        entry.matrix = program->uniformLocation("matrix");
        // Stored after the locations, so an entry with a program also has its locations filled in.
        entry.program = std::move(program);
        // The signal comes while the context still exists, so the program can free its OpenGL
        // objects. It also keeps a later context at the same address from finding an old program.
        QObject::connect(context, &QOpenGLContext::aboutToBeDestroyed, context,
                         [context] { g_trianglePrograms.erase(context); });
    }
    Q_UNUSED(record)
    QOpenGLShaderProgram *program = entry.program.get();
    program->bind();
    program->enableAttributeArray(entry.posAttr);
    // The array holds three x, y pairs and is static, so the pointer stays valid for the draw
    // call. OpenGL fills in 0 for z and 1 for w.
    program->setAttributeArray(entry.posAttr, GL_FLOAT, kTriangleVertices, 2);
    program->setUniformValue(entry.matrix, matrix);
    program->setUniformValue(entry.col, color);
    context->functions()->glDrawArrays(GL_TRIANGLES, 0, 3);
    // Restores the attribute and program state so that later drawing in this context does not
    // inherit it.
    program->disableAttributeArray(entry.posAttr);
    program->release();
    reportOpenGLWarning(QStringLiteral("Draw Triangle"), __LINE__, __FILE__, function, kShapeCode);
    return true;
}

// Shape 0 is an ellipse, 2 a triangle and any other number a solid rectangle. The background is
// used only by the first two. The context must be current, and the caller owns the result, which
// is null on failure.
std::unique_ptr<ZTOpenGLFramebufferObject> Graphics::renderShape(MonitorInfo *record,
                                                                 const QSize &pixelSize, int shape,
                                                                 const QColor &fill,
                                                                 const QColor &background)
{
    QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
    auto fbo = std::make_unique<ZTOpenGLFramebufferObject>(pixelSize, GLenum(GL_TEXTURE_2D));
    if (!fbo->isValid())
        return failedShape(QStringLiteral("Failed to create shape surface framebuffer of size %1, %2 status: %3")
                               .arg(pixelSize.width()).arg(pixelSize.height())
                               .arg(framebufferStatusReport()),
                           __LINE__);
    // The ellipse is drawn into a multisample framebuffer and then copied to the plain one,
    // because only the plain one has an ordinary texture to hand on.
    if (shape == 0) {
        ZTOpenGLFramebufferObjectFormat format;
        format.setTextureTarget(GL_TEXTURE_2D);
        // Gives Qt's paint engine a stencil buffer, which it uses for complex paths and clipping.
        format.setAttachment(ZTOpenGLFramebufferObject::CombinedDepthStencil);
        format.setSamples(kCircleSamples);
        ZTOpenGLFramebufferObject multisample(pixelSize, format);
        if (!multisample.isValid())
            return failedShape(QStringLiteral("Failed to create circle shape multisample framebuffer of size %1, %2 status: %3")
                                   .arg(pixelSize.width()).arg(pixelSize.height())
                                   .arg(framebufferStatusReport()),
                               __LINE__);
        if (!multisample.bind())
            return failedShape(QStringLiteral("%1 failed").arg(QStringLiteral("fboMultisample.bind()")),
                               __LINE__);
        clearBound(gl, background);
        {
            QOpenGLPaintDevice device(pixelSize);
            QPainter painter(&device);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            // The ellipse touches all four edges, so it is a circle only when the size is square.
            painter.drawEllipse(QRectF(0, 0, pixelSize.width(), pixelSize.height()));
        }
        multisample.release();
        // The blit merges the samples into single pixels. Resolving needs matching sizes, which
        // holds because both framebuffers are created from pixelSize.
        ZTOpenGLFramebufferObject::blitFramebuffer(fbo.get(), &multisample);
        gl->glFlush();
    } else if (shape == 2) {
        if (!fbo->bind())
            return failedShape(QStringLiteral("%1 failed").arg(QStringLiteral("fbo.bind()")), __LINE__);
        // Binding does not set the viewport, and the triangle's corners run from -1 to 1, so this
        // is what stretches it over the whole framebuffer.
        gl->glViewport(0, 0, pixelSize.width(), pixelSize.height());
        clearBound(gl, background);
        // The result is held back until the framebuffer is released, so a failed draw does not
        // leave it bound.
        const bool drawn = drawTriangle(record, QMatrix4x4(), fill);
        fbo->release();
        if (!drawn)
            return nullptr;
    } else {
        if (!fbo->bind())
            return failedShape(QStringLiteral("%1 failed").arg(QStringLiteral("fbo.bind()")), __LINE__);
        // A rectangle that fills the whole surface needs no geometry; clearing to the fill colour
        // is enough.
        clearBound(gl, fill);
        fbo->release();
    }
    reportOpenGLWarning(QStringLiteral("Create Shape"), __LINE__, __FILE__,
                        QString::fromLatin1(kShapeFunction), kShapeCode);
    return fbo;
}

// Moves the texture out of the framebuffer and into a surface, so destroying the framebuffer
// afterwards does not delete it. The framebuffer must not be used for its texture after this call.
ZTSurfaceRef Graphics::takeStaticTexture(MonitorInfo *record, ZTOpenGLFramebufferObject &framebuffer)
{
    QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
    const QSize pixels = framebuffer.size();
    const GLuint texture = framebuffer.takeTexture();
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    // The texture has no mipmaps, and OpenGL's default minifying filter expects them; without this
    // setting the texture would be incomplete.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Clamping keeps filtering at the border from mixing in pixels from the opposite edge.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    return std::make_shared<ZTSurfaceStaticTexture>(record->_index, texture, pixels.width(),
                                                    pixels.height(), record->screenScale);
}

// Renders and wraps the shape without registering it. Null covers a missing record, a context that
// can't be made current and a failed render.
ZTSurfaceRef Graphics::createShapeSurface(const QSize &size, int shape, const QColor &fill,
                                          const QColor &background, MonitorInfo *record)
{
    if (!record || !record->makeCurrent())
        return nullptr;
    const std::unique_ptr<ZTOpenGLFramebufferObject> framebuffer =
        renderShape(record, toPixelSize(size, record->screenScale), shape, fill, background);
    return framebuffer ? takeStaticTexture(record, *framebuffer) : nullptr;
}

bool Graphics::createShapeSurface(const QSize &size, int shape, const ZTColor &fill,
                                  const ZTColor &background, quint64 &handle, void *companion,
                                  int monitor)
{
    Q_UNUSED(companion)
    MonitorInfo *record = monitorRecord(monitor);
    if (!record || !isMonitorActive(monitor)) {
        // The error counts monitors from 1, so index 0 is reported as 1.
        raiseErrorWithNumber(ErrNoSuchMonitor, qint64(monitor) + 1);
        return false;
    }
    // Antialiased circle edges blend toward the background's colour; the corners stay clear.
    QColor clear = background.toQColor();
    clear.setAlpha(0);
    const ZTSurfaceRef surface = createShapeSurface(size, shape, fill.toQColor(), clear, record);
    if (!surface)
        return reportSourceError(QStringLiteral("%1 failed").arg(QStringLiteral("sfb.isNull()")),
                                 __LINE__, __FILE__);
    // The handle is written only here, so the caller's value is unchanged after a failure.
    handle = addSurface(surface);
    return true;
}

// Adds the surface's bookkeeping to the plain fill: a failed fill returns before the surface is
// marked, since nothing was drawn.
bool Graphics::contextFillSolidRect(const ZTSurfaceFrameBufferRef &surface, const QRect &rect,
                                    float rotation, float scale, const QColor &color, bool blend)
{
    if (!surface)
        return reportSourceError(QStringLiteral("%1 failed").arg(QStringLiteral("sfb.isNull()")),
                                 __LINE__, __FILE__);
    if (!fillSolidRect(surface->targetFBO(), rect, rotation, scale, color, blend))
        return false;
    // A multisample surface resolves before its texture is next used.
    surface->markDirty();
    return true;
}

// Fills part of a surface, given in logical coordinates, with no turn or scaling. The handle must
// belong to a frame-buffer surface; a static texture is refused.
bool Graphics::fillSurfaceRect(quint64 handle, const QRect &rect, const ZTColor &color, int monitor,
                               bool blend)
{
    MonitorInfo *record = monitorRecord(monitor);
    if (!record)
        return false;
    const ZTSurfaceFrameBufferRef target = frameBufferSurface(handle);
    if (!target)
        return reportSourceError(QStringLiteral("Attempt to fill non-framebuffer!"), __LINE__, __FILE__);
    if (!record->makeCurrent())
        return reportSourceError(QStringLiteral("%1 failed").arg(QStringLiteral("monInfo->makeCurrent()")),
                                 __LINE__, __FILE__);
    // A failed fill is reported inside; callers look at the reports.
    contextFillSolidRect(target, record->toDevicePixels(rect), 0.0f, 1.0f, color.toQColor(), blend);
    return true;
}

// Covers the whole surface by clearing, so the colour replaces the old content, alpha included,
// and does not blend with it.
bool Graphics::fillSurface(quint64 handle, const ZTColor &color, int monitor)
{
    MonitorInfo *record = monitorRecord(monitor);
    if (!record)
        return false;
    // Handle 0 stands for the monitor's back buffer, which is taken from the record and not looked
    // up.
    const bool backBuffer = handle == 0;
    const ZTSurfaceFrameBufferRef target = backBuffer ? record->_backbuffer : frameBufferSurface(handle);
    if (!target)
        return reportSourceError(QStringLiteral("Attempt to fill non-framebuffer!"), __LINE__, __FILE__);
    if (!record->makeCurrent())
        return reportSourceError(QStringLiteral("%1 failed").arg(QStringLiteral("monInfo->makeCurrent()")),
                                 __LINE__, __FILE__);
    const bool cleared = record->clearFramebuffer(target, color.toQColor());
    if (backBuffer)
        record->_backBufferChanged = true;
    return cleared;
}

// Sets the window's background as well as the back buffer, so both show the same colour. A monitor
// without a window only has its buffer cleared.
bool Graphics::clearScreen(const ZTColor &color, int monitor)
{
    MonitorInfo *record = monitorRecord(monitor);
    if (!record)
        return false;
    const QColor qcolor = color.toQColor();
    if (RunWindow *window = RunWindow::forMonitor(monitor))
        window->setBackgroundColor(qcolor);
    return record->clearBackbuffer(qcolor);
}

bool Graphics::MonitorInfo::clearBackbuffer(const QColor &color)
{
    if (!_backbuffer || !makeCurrent())
        return false;
    if (!clearFramebuffer(_backbuffer, color))
        return false;
    // Reached only after a successful clear, so a failed one does not flag a change.
    _backBufferChanged = true;
    return true;
}

bool Graphics::MonitorInfo::clearFramebuffer(const ZTSurfaceFrameBufferRef &surface, const QColor &color)
{
    // A null surface gives a null target, so a missing surface and a failed bind end in the same
    // report, and bind() is not called on null.
    ZTOpenGLFramebufferObject *target = surface ? surface->targetFBO() : nullptr;
    if (!target || !target->bind()) {
        reportOpenGLError(QStringLiteral("%1 failed").arg(QStringLiteral("fbo->bind()")), __LINE__,
                          __FILE__, QStringLiteral("bool Graphics::MonitorInfo::clearFramebuffer(ZTSurfaceFrameBufferRef, const QColor&)"),
                          kShapeCode);
        return false;
    }
    clearBound(QOpenGLContext::currentContext()->functions(), color);
    target->release();
    // Marked only after the clear has gone through, so the early return leaves the surface's state
    // alone.
    surface->markDirty();
    return true;
}

} // namespace zentrel
