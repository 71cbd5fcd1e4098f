/*
 * Draws video frames into the surface's texture with a shader, or converts YUV frames on the
 * processor where the renderer is software. The common class owns the program, the quad's buffers
 * and the vertex array; its update looks for a pending frame, calls the virtual bind, draws the
 * quad and releases. The RGB, texture and YUV kinds add their shaders in initialize before calling
 * the common one, which links them, and bring the frame into GL textures in bind. Their bind takes
 * _frameMutex itself, as does finishUpdate, so update must not hold it when calling either.
 */
#include "graphics/ZTSurfaceVideoShader.h"

#include "script/Util.h"
#include "graphics/Graphics.h"

#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions>

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ZT_VIDEO_SSE2 1
#endif

namespace zentrel {

namespace {

constexpr GLenum kUnpackRowLength = 0x0CF2;

// Corners of a full-target quad in triangle fan order: right top, right bottom, left bottom, left
// top. kTexCoords follows the same order, so texture row 0 (v = 0) lies at y = -1, the bottom
// edge; update flips the matrix for frames that store their top row first.
const GLfloat kVertices[] = {1, 1, 0, 1, -1, 0, -1, -1, 0, -1, 1, 0};
const GLfloat kTexCoords[] = {1, 1, 1, 0, 0, 0, 0, 1};

// Null when no context is current. Destructors test for that; the bind methods do not, because
// update has tested it before calling them.
QOpenGLFunctions *currentFunctions()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? context->functions() : nullptr;
}

// GL_UNPACK_ROW_LENGTH is core in ES 3 and an extension in ES 2.
bool hasUnpackRowLength()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context)
        return false;
    if (!context->isOpenGLES() || context->format().majorVersion() >= 3)
        return true;
    return context->hasExtension(QByteArrayLiteral("GL_EXT_unpack_subimage"));
}

// Acts on the texture bound to the active unit, so the caller binds first. Clamping keeps the
// filter from mixing opposite edges, and ES 2 needs it for sizes that are not powers of two.
void setLinearClamped(QOpenGLFunctions *gl)
{
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Uploads width x height texels whose rows lie stride bytes apart. GL is told the stride
// (through the unpack alignment, else the row length); rows are copied together only when
// neither can say it.
void uploadPlane(QOpenGLFunctions *gl, int unit, GLuint texture, GLenum format, int width, int height,
                 int texelBytes, int stride, const uchar *bits, std::vector<uchar> &scratch)
{
    gl->glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    const int tight = width * texelBytes;
    // Returns with the texture bound but its content untouched. A stride below the row's own bytes
    // would make the rows overlap and the last one run past the plane.
    if (width <= 0 || height <= 0 || !bits || stride < tight)
        return;
    int alignment = 0;
    // Finds the largest alignment whose padding gives exactly this stride. For 101 one-byte texels
    // and a stride of 104, 8 rounds 101 up to 104 and is taken. With a stride of 112 none fits
    // (104, 104, 102, 101), so the row length is used instead.
    for (int a : {8, 4, 2, 1}) {
        if ((tight + a - 1) / a * a == stride) {
            alignment = a;
            break;
        }
    }
    const uchar *data = bits;
    bool rowLength = false;
    if (alignment != 0) {
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    } else if (stride % texelBytes == 0 && hasUnpackRowLength()) {
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl->glPixelStorei(kUnpackRowLength, stride / texelBytes);
        rowLength = true;
    } else {
        scratch.resize(size_t(tight) * size_t(height));
        for (int y = 0; y < height; ++y)
            std::memcpy(scratch.data() + size_t(y) * size_t(tight), bits + size_t(y) * size_t(stride), size_t(tight));
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        data = scratch.data();
    }
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), width, height, 0, format, GL_UNSIGNED_BYTE, data);
    // The row length is context state: left set, it would skew every later upload of another
    // width.
    if (rowLength)
        gl->glPixelStorei(kUnpackRowLength, 0);
    setLinearClamped(gl);
}

bool isMemoryFormat(const QVideoSurfaceFormat &format, const QList<QVideoFrame::PixelFormat> &list)
{
    return format.handleType() == QAbstractVideoBuffer::NoHandle && list.contains(format.pixelFormat());
}

} // namespace

// ---- Common part ----

ZTSurfaceVideoShader::ZTSurfaceVideoShader(int monitor, const QVideoSurfaceFormat &format)
    : ZTSurfaceVideo(monitor, format), _program(new QOpenGLShaderProgram), _vertexBuffer(QOpenGLBuffer::VertexBuffer),
      _textureBuffer(QOpenGLBuffer::VertexBuffer)
{
    // Both buffers are filled once in initialize and only read by the draws.
    _vertexBuffer.setUsagePattern(QOpenGLBuffer::StaticDraw);
    _textureBuffer.setUsagePattern(QOpenGLBuffer::StaticDraw);
}

// The monitor's context must be current here. The GL objects are destroyed by hand before the base
// class frees the frame buffer; a derived kind has already deleted its textures by then.
ZTSurfaceVideoShader::~ZTSurfaceVideoShader()
{
    _program.reset();
    _vertexBuffer.destroy();
    _textureBuffer.destroy();
    if (_vertexArray.isCreated())
        _vertexArray.destroy();
}

// Must run before the common initialize, which links what was added here. The paths name Qt
// resources; a failed compile is reported with the program's log and stops the caller's
// initialize.
bool ZTSurfaceVideoShader::addShaders(const QString &vertex, const QString &fragment)
{
    if (!_program->addShaderFromSourceFile(QOpenGLShader::Vertex, vertex)) {
        Graphics::reportShaderProgramError(_program.get(), QStringLiteral("Unable to load vertex shader."), __LINE__,
                                           __FILE__, QString());
        return false;
    }
    if (!_program->addShaderFromSourceFile(QOpenGLShader::Fragment, fragment)) {
        Graphics::reportShaderProgramError(_program.get(), QStringLiteral("Unable to load fragment shader."), __LINE__,
                                           __FILE__, QString());
        return false;
    }
    return true;
}

// Builds everything the draws reuse: the vertex array, the two filled buffers and the linked
// program with its locations. The derived initialize adds the shaders first and asks for its own
// uniforms afterwards, because locations exist only once the program is linked.
bool ZTSurfaceVideoShader::initialize()
{
    if (!ZTSurfaceVideo::initialize())
        return false;
    // Vertex array objects are optional: where none can be created, bind sets the attributes on
    // the context's default state, hence the isCreated tests in this class.
    if (!_vertexArray.isCreated())
        _vertexArray.create();
    QOpenGLVertexArrayObject::Binder vertexArray(&_vertexArray);
    if (!_vertexBuffer.create())
        return reportSourceError(QStringLiteral("Failed to create vertexBuffer!"), __LINE__, __FILE__);
    if (!_vertexBuffer.bind())
        return reportSourceError(QStringLiteral("Failed to bind vetexBuffer!"), __LINE__, __FILE__);
    _vertexBuffer.allocate(kVertices, int(sizeof kVertices));
    _vertexBuffer.release();
    if (!_textureBuffer.create())
        return reportSourceError(QStringLiteral("Failed to create textureBuffer!"), __LINE__, __FILE__);
    if (!_textureBuffer.bind())
        return reportSourceError(QStringLiteral("Failed to bind textureBuffer!"), __LINE__, __FILE__);
    _textureBuffer.allocate(kTexCoords, int(sizeof kTexCoords));
    _textureBuffer.release();
    if (!_program->link()) {
        Graphics::reportShaderProgramError(_program.get(), QStringLiteral("Failed to link QOpenGL Shader!"), __LINE__,
                                           __FILE__, QString());
        return false;
    }
    if (!_program->isLinked())
        return reportSourceError(QStringLiteral("Could not link shared program."), __LINE__, __FILE__);
    if (!_program->bind()) {
        Graphics::reportShaderProgramError(_program.get(), QStringLiteral("Failed to bind OpenGL shader!"), __LINE__,
                                           __FILE__, QString());
        return false;
    }
    // A uniform location of -1 is tolerated, since GL ignores values set on it. A missing
    // attribute is an error, as the quad would have no positions or texture coordinates to draw
    // with.
    _matrixLocation = _program->uniformLocation("zt_Matrix");
    _vertexPositionLocation = _program->attributeLocation("zt_VertexPosition");
    _vertexTexCoordLocation = _program->attributeLocation("zt_VertexTexCoord");
    if (_vertexPositionLocation == -1) {
        _program->release();
        return reportSourceError(QStringLiteral("Failed to retrieve zt_VertexPosition attribute location!"), __LINE__,
                                 __FILE__);
    }
    if (_vertexTexCoordLocation == -1) {
        _program->release();
        return reportSourceError(QStringLiteral("Failed to retrieve zt_VertexTexCoord attribute location!"), __LINE__,
                                 __FILE__);
    }
    _program->release();
    return true;
}

// Draws the pending frame into the frame buffer. The order is fixed: bind makes the target and
// program current and brings in the frame, the matrix uniform needs the bound program, and release
// follows the draw on success and failure alike.
bool ZTSurfaceVideoShader::update()
{
    bool draw = false;
    {
        // Only the test is locked. The lock is gone before bind, whose overrides lock the same
        // mutex, so setFrame may replace the frame in between; those overrides therefore test the
        // frame again.
        QMutexLocker lock(&_frameMutex);
        draw = _framePending && _frame.isValid();
    }
    if (!draw)
        return finishUpdate();
    QMatrix4x4 matrix;
    QOpenGLFunctions *gl = currentFunctions();
    if (!gl)
        return reportSourceError(QStringLiteral("Somehow ended up with a null context"), __LINE__, __FILE__);
    // bind may fail halfway with the frame buffer or vertex array still bound, so release is
    // called here too; it copes with a target that is not bound.
    if (!bind()) {
        release();
        return false;
    }
    // The quad puts texture row 0 at the bottom. A top-to-bottom frame has its top line in row 0,
    // so y changes sign; a bottom-to-top frame already fits.
    if (_format.scanLineDirection() == QVideoSurfaceFormat::TopToBottom)
        matrix.scale(1, -1);
    _program->setUniformValue(_matrixLocation, matrix);
    // The frame must replace the old picture, not mix with it by its alpha. The viewport covers
    // the whole surface, so a frame of another size is stretched. Neither setting is put back
    // here.
    gl->glDisable(GL_BLEND);
    gl->glViewport(0, 0, width(), height());
    gl->glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    // Checks for GL errors while the target is still bound, and clears the pending mark. It locks
    // _frameMutex, which bind has let go by returning.
    if (!finishUpdate()) {
        release();
        return false;
    }
    // Hands the commands to the driver without waiting for them to finish, unlike the painter
    // kind's glFinish.
    gl->glFlush();
    Graphics::reportOpenGLWarning(QStringLiteral("Video Shader Update"), __LINE__, __FILE__, QString(), 123);
    release();
    return true;
}

// Binds the target, vertex array and program and points the attributes at the quad. It takes no
// lock: the derived versions call it with _frameMutex held. After a failure the caller has to undo
// what was bound.
bool ZTSurfaceVideoShader::bind()
{
    if (!framebufferObject()->bind()) {
        Graphics::reportOpenGLError(QStringLiteral("Failed to bind framebuffer object"), __LINE__, __FILE__, QString(), 123);
        return false;
    }
    // Bound before the attributes are set, because it records them; set earlier, they would land
    // in whatever vertex array was current.
    if (_vertexArray.isCreated())
        _vertexArray.bind();
    if (!_program->bind()) {
        Graphics::reportShaderProgramError(_program.get(), QStringLiteral("Failed to bind Shader Program!"), __LINE__,
                                           __FILE__, QString());
        return false;
    }
    if (!_vertexBuffer.bind()) {
        Graphics::reportOpenGLError(QStringLiteral("Failed to bind vertexBuffer!"), __LINE__, __FILE__, QString(), 123);
        return false;
    }
    // Three floats for each corner, from offset 0. GL notes the bound buffer with the attribute,
    // so the buffer can be released right after, before the draw.
    _program->setAttributeBuffer(_vertexPositionLocation, GL_FLOAT, 0, 3, 0);
    _program->enableAttributeArray(_vertexPositionLocation);
    _vertexBuffer.release();
    if (!_textureBuffer.bind()) {
        Graphics::reportOpenGLError(QStringLiteral("Failed to bind textureBuffer!"), __LINE__, __FILE__, QString(), 123);
        return false;
    }
    _program->setAttributeBuffer(_vertexTexCoordLocation, GL_FLOAT, 0, 2, 0);
    _program->enableAttributeArray(_vertexTexCoordLocation);
    _textureBuffer.release();
    Graphics::reportOpenGLWarning(QStringLiteral("Video Shader Bind"), __LINE__, __FILE__, QString(), 123);
    return true;
}

// Undoes bind, also after a partial one. It returns false when the frame buffer was not bound;
// update ignores the result.
bool ZTSurfaceVideoShader::release()
{
    _program->release();
    if (_vertexArray.isCreated())
        _vertexArray.release();
    ZTOpenGLFramebufferObject *framebuffer = framebufferObject();
    if (framebuffer->isBound())
        return framebuffer->release();
    return false;
}

// ---- RGB ----

ZTSurfaceVideoShader_RGB::ZTSurfaceVideoShader_RGB(int monitor, const QVideoSurfaceFormat &format)
    : ZTSurfaceVideoShader(monitor, format)
{
}

ZTSurfaceVideoShader_RGB::~ZTSurfaceVideoShader_RGB()
{
    // Zero means no frame was ever uploaded. Deleting needs a current context, so without one the
    // name is left alone.
    if (_texture != 0) {
        if (QOpenGLFunctions *gl = currentFunctions())
            gl->glDeleteTextures(1, &_texture);
    }
}

QList<QVideoFrame::PixelFormat> ZTSurfaceVideoShader_RGB::supportedPixelFormats(QAbstractVideoBuffer::HandleType handleType)
{
    if (handleType != QAbstractVideoBuffer::NoHandle)
        return {};
    return {QVideoFrame::Format_RGB32, QVideoFrame::Format_ARGB32, QVideoFrame::Format_BGR32,
            QVideoFrame::Format_BGRA32, QVideoFrame::Format_RGB565};
}

bool ZTSurfaceVideoShader_RGB::isFormatSupported(const QVideoSurfaceFormat &format)
{
    return isMemoryFormat(format, supportedPixelFormats(QAbstractVideoBuffer::NoHandle));
}

bool ZTSurfaceVideoShader_RGB::initialize()
{
    const QVideoFrame::PixelFormat pixelFormat = _format.pixelFormat();
    // On a little-endian machine a 0xAARRGGBB word lies in memory as blue, green, red, alpha.
    // Uploaded as GL_RGBA, blue would be taken for red, so these two formats get the swizzling
    // shader. The fourth byte of RGB32 is no alpha, hence the separate flag.
    _swizzle = pixelFormat == QVideoFrame::Format_ARGB32 || pixelFormat == QVideoFrame::Format_RGB32;
    _hasAlpha = pixelFormat == QVideoFrame::Format_ARGB32;
    if (!addShaders(QStringLiteral(":/shaders/rgbvideo_padded.vert"),
                    _swizzle ? QStringLiteral(":/shaders/rgbvideo_swizzle.frag") : QStringLiteral(":/shaders/rgbvideo.frag")))
        return false;
    if (!ZTSurfaceVideoShader::initialize())
        return false;
    _widthLocation = _program->uniformLocation("zt_Width");
    _rgbTextureLocation = _program->uniformLocation("zt_RgbTexture");
    if (_swizzle)
        _hasAlphaLocation = _program->uniformLocation("zt_HasAlpha");
    return true;
}

// Uploads a waiting frame to the texture and sets the uniforms. The lock covers the whole method,
// so setFrame cannot swap the frame while it is mapped.
bool ZTSurfaceVideoShader_RGB::bind()
{
    QMutexLocker lock(&_frameMutex);
    if (!ZTSurfaceVideoShader::bind())
        return false;
    QOpenGLFunctions *gl = currentFunctions();
    if (_frame.isValid()) {
        if (_frame.map(QAbstractVideoBuffer::ReadOnly)) {
            const bool rgb565 = _frame.pixelFormat() == QVideoFrame::Format_RGB565;
            // The texture is as wide as the stride, padding included, and the ratio tells the
            // shader which part is picture. A 100 pixel RGB32 frame with 512 bytes per line gives
            // 128 texels and 100 / 128 = 0.78125; RGB565 has 2 bytes per texel.
            const int padded = _frame.bytesPerLine() / (rgb565 ? 2 : 4);
            _widthRatio = padded > 0 ? float(_frame.width()) / float(padded) : 0.0f;
            const QSize size(padded, _frame.height());
            // A new name is made only when the padded size changes; frames of equal size refill
            // the same texture. A positive _textureSize means that a name exists to be deleted.
            if (size != _textureSize) {
                if (_textureSize.width() > 0 && _textureSize.height() > 0)
                    gl->glDeleteTextures(1, &_texture);
                gl->glGenTextures(1, &_texture);
                _textureSize = size;
            }
            GLint alignment = 4;
            gl->glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
            // Rows are whole texels wide: the texel's own alignment says the same as 1 and keeps
            // the driver's aligned copy.
            gl->glPixelStorei(GL_UNPACK_ALIGNMENT, rgb565 ? (_frame.bytesPerLine() % 2 == 0 ? 2 : 1) : 4);
            gl->glActiveTexture(GL_TEXTURE0);
            gl->glBindTexture(GL_TEXTURE_2D, _texture);
            if (rgb565)
                gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, padded, _frame.height(), 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
                                 _frame.bits());
            else
                gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, padded, _frame.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                 _frame.bits());
            // Without filters of its own the texture would need mipmaps and sample black.
            setLinearClamped(gl);
            gl->glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
            _frame.unmap();
        }
        // The pixels are in the texture now, so the source's buffer is let go before the draw.
        // After a failed map the frame is dropped as well.
        _frame = QVideoFrame();
    } else {
        // Reached when an invalid frame was set after update's test: the last uploaded picture is
        // drawn again.
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glBindTexture(GL_TEXTURE_2D, _texture);
    }
    _program->setUniformValue(_widthLocation, _widthRatio);
    if (_swizzle)
        _program->setUniformValue(_hasAlphaLocation, _hasAlpha);
    _program->setUniformValue(_rgbTextureLocation, 0);
    return true;
}

// ---- GL textures ----

ZTSurfaceVideoShader_Texture::ZTSurfaceVideoShader_Texture(int monitor, const QVideoSurfaceFormat &format)
    : ZTSurfaceVideoShader(monitor, format)
{
}

QList<QVideoFrame::PixelFormat>
ZTSurfaceVideoShader_Texture::supportedPixelFormats(QAbstractVideoBuffer::HandleType handleType)
{
    // The frame carries the name of a GL texture instead of bytes, so this kind uploads nothing.
    if (handleType != QAbstractVideoBuffer::GLTextureHandle)
        return {};
    return {QVideoFrame::Format_BGR32, QVideoFrame::Format_BGRA32, QVideoFrame::Format_RGB565,
            QVideoFrame::Format_RGB32, QVideoFrame::Format_ARGB32};
}

bool ZTSurfaceVideoShader_Texture::isFormatSupported(const QVideoSurfaceFormat &format)
{
    return format.handleType() == QAbstractVideoBuffer::GLTextureHandle
        && supportedPixelFormats(QAbstractVideoBuffer::GLTextureHandle).contains(format.pixelFormat());
}

bool ZTSurfaceVideoShader_Texture::initialize()
{
    // The same choice as for frames in memory: the texture's channels are taken to hold the bytes
    // in that order.
    const QVideoFrame::PixelFormat pixelFormat = _format.pixelFormat();
    _swizzle = pixelFormat == QVideoFrame::Format_ARGB32 || pixelFormat == QVideoFrame::Format_RGB32;
    _hasAlpha = pixelFormat == QVideoFrame::Format_ARGB32;
    if (!addShaders(QStringLiteral(":/shaders/monoplanarvideo.vert"),
                    _swizzle ? QStringLiteral(":/shaders/rgbvideo_swizzle.frag") : QStringLiteral(":/shaders/rgbvideo.frag")))
        return false;
    if (!ZTSurfaceVideoShader::initialize())
        return false;
    _rgbTextureLocation = _program->uniformLocation("zt_RgbTexture");
    if (_swizzle)
        _hasAlphaLocation = _program->uniformLocation("zt_HasAlpha");
    return true;
}

// Uses the frame's own texture, which is borrowed: this method neither creates nor deletes one.
// The frame is not dropped here, unlike in the other kinds, because the draw that samples its
// texture comes after the return.
bool ZTSurfaceVideoShader_Texture::bind()
{
    QMutexLocker lock(&_frameMutex);
    QOpenGLFunctions *gl = currentFunctions();
    if (_frame.isValid()) {
        _texture = _frame.handle().toUInt();
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glBindTexture(GL_TEXTURE_2D, _texture);
        // Filters are part of the texture's state, so this changes the source's texture as well.
        setLinearClamped(gl);
    } else {
        _texture = 0;
    }
    // Binding the program leaves the texture units alone, so the texture bound above stays on unit
    // 0. The uniforms below need the program and come after it.
    if (!ZTSurfaceVideoShader::bind())
        return false;
    if (_swizzle)
        _program->setUniformValue(_hasAlphaLocation, _hasAlpha);
    _program->setUniformValue(_rgbTextureLocation, 0);
    return true;
}

// ---- YUV ----

namespace {

// One row per pixel format: its shaders, how many textures are filled from a frame, and whether
// the shader gets a width for each of them. Planes here means textures: UYVY and YUYV have one
// plane in memory but are uploaded twice, so they count 2.
struct YuvProgram
{
    QVideoFrame::PixelFormat format;
    const char *vertex;
    const char *fragment;
    int planes;
    bool planeWidths;
};

const YuvProgram kYuvPrograms[] = {
    {QVideoFrame::Format_AYUV444, ":/shaders/monoplanarvideo.vert", ":/shaders/ayuv444video.frag", 1, false},
    {QVideoFrame::Format_YUV444, ":/shaders/monoplanarvideo.vert", ":/shaders/yuv444video.frag", 1, false},
    {QVideoFrame::Format_YUV420P, ":/shaders/triplanaryuvvideo.vert", ":/shaders/triplanaryuvvideo.frag", 3, true},
    {QVideoFrame::Format_YV12, ":/shaders/triplanaryuvvideo.vert", ":/shaders/triplanaryuvvideo.frag", 3, true},
    {QVideoFrame::Format_UYVY, ":/shaders/monoplanarvideo.vert", ":/shaders/uyvyvideo.frag", 2, true},
    {QVideoFrame::Format_YUYV, ":/shaders/monoplanarvideo.vert", ":/shaders/yuyvvideo.frag", 2, true},
    {QVideoFrame::Format_NV12, ":/shaders/biplanaryuvvideo.vert", ":/shaders/biplanaryuvvideo.frag", 2, true},
    {QVideoFrame::Format_NV21, ":/shaders/biplanaryuvvideo.vert", ":/shaders/biplanaryuvvideo_swizzle.frag", 2, true},
};

// Read once in each surface's initialize; a later change does not affect surfaces already
// initialised.
ZTSurfaceVideoShader_YUV::Conversion g_conversion = ZTSurfaceVideoShader_YUV::Conversion::Automatic;

// Looks for a known software renderer in the driver's name. Without a name the answer is false,
// which keeps the shader path.
bool isSoftwareRenderer(QOpenGLFunctions *gl)
{
    const auto *name = reinterpret_cast<const char *>(gl->glGetString(GL_RENDERER));
    if (!name)
        return false;
    const QByteArray renderer(name);
    for (const char *software : {"llvmpipe", "softpipe", "Software Rasterizer", "SwiftShader", "GDI Generic"}) {
        if (renderer.contains(software))
            return true;
    }
    return false;
}

// Where a frame's samples lie: a row pointer, its stride and the bytes between samples, per
// channel; chroma may cover two columns and two rows per sample.
struct YuvLayout
{
    const uchar *y = nullptr, *u = nullptr, *v = nullptr, *alpha = nullptr;
    int yStride = 0, uStride = 0, vStride = 0;
    int yStep = 1, chromaStep = 1, alphaStep = 0;
    bool halfWidth = false, halfHeight = false;
    int chromaWidth = 0, chromaHeight = 0;
};

// False when a plane is missing or its rows are shorter than the samples they must hold.
bool layoutOf(const QVideoFrame &frame, YuvLayout &l)
{
    const int w = frame.width();
    const int h = frame.height();
    // Rounds up, so that an odd last column has chroma too: a width of 5 gives 3 samples.
    const int cw = (w + 1) / 2;
    // For formats with all channels in one plane: the offsets are the channels' places within the
    // first group, step the bytes between luma samples and chromaStep those between chroma
    // samples. rowBytes is the least a row must hold.
    auto packed = [&](int offsetY, int offsetU, int offsetV, int step, int chromaStep, int rowBytes) {
        const uchar *bits = frame.bits();
        if (!bits || frame.bytesPerLine() < rowBytes)
            return false;
        l.y = bits + offsetY;
        l.u = bits + offsetU;
        l.v = bits + offsetV;
        l.yStride = l.uStride = l.vStride = frame.bytesPerLine();
        l.yStep = step;
        l.chromaStep = chromaStep;
        return true;
    };
    switch (frame.pixelFormat()) {
    case QVideoFrame::Format_YUV420P:
    case QVideoFrame::Format_YV12: {
        // YV12 stores its V plane before its U plane, so planes 1 and 2 change places.
        const bool yv12 = frame.pixelFormat() == QVideoFrame::Format_YV12;
        l.y = frame.bits(0);
        l.u = frame.bits(yv12 ? 2 : 1);
        l.v = frame.bits(yv12 ? 1 : 2);
        l.yStride = frame.bytesPerLine(0);
        l.uStride = frame.bytesPerLine(yv12 ? 2 : 1);
        l.vStride = frame.bytesPerLine(yv12 ? 1 : 2);
        l.halfWidth = l.halfHeight = true;
        if (l.yStride < w || l.uStride < cw || l.vStride < cw)
            return false;
        break;
    }
    case QVideoFrame::Format_NV12:
    case QVideoFrame::Format_NV21: {
        const bool nv21 = frame.pixelFormat() == QVideoFrame::Format_NV21;
        const uchar *chroma = frame.bits(1);
        l.y = frame.bits(0);
        // A missing plane has to stay null: with an offset of 1 added, it would pass the null test
        // at the end.
        l.u = chroma ? chroma + (nv21 ? 1 : 0) : nullptr;
        l.v = chroma ? chroma + (nv21 ? 0 : 1) : nullptr;
        l.yStride = frame.bytesPerLine(0);
        l.uStride = l.vStride = frame.bytesPerLine(1);
        l.chromaStep = 2;
        l.halfWidth = l.halfHeight = true;
        // Each chroma sample is a pair of bytes: a width of 5 needs 2 * 3 = 6 bytes per row.
        if (l.yStride < w || l.uStride < 2 * cw)
            return false;
        break;
    }
    case QVideoFrame::Format_UYVY:
        l.halfWidth = true;
        // The bytes run U, Y, V, Y for two pixels: luma from byte 1 every 2 bytes, U from 0 and V
        // from 2 every 4. A width of 5 still takes 3 whole groups, 12 bytes.
        if (!packed(1, 0, 2, 2, 4, 4 * cw))
            return false;
        break;
    case QVideoFrame::Format_YUYV:
        l.halfWidth = true;
        if (!packed(0, 1, 3, 2, 4, 4 * cw))
            return false;
        break;
    case QVideoFrame::Format_YUV444:
        if (!packed(0, 1, 2, 3, 3, 3 * w))
            return false;
        break;
    case QVideoFrame::Format_AYUV444:
        if (!packed(1, 2, 3, 4, 4, 4 * w))
            return false;
        l.alpha = frame.bits();
        l.alphaStep = 4;
        break;
    default:
        return false;
    }
    l.chromaWidth = l.halfWidth ? cw : w;
    l.chromaHeight = l.halfHeight ? (h + 1) / 2 : h;
    return l.y && l.u && l.v;
}

// Clamps before the conversion, then rounds by adding a half and cutting off: 254.6 becomes 255,
// and 255 stays 255 because 255.5 is cut.
inline uchar toByte(float value) { return uchar(int(std::min(std::max(value, 0.0f), 255.0f) + 0.5f)); }

// The colour matrix m (rows red, green, blue; the fourth column in 0..255 units) over n pixels
// of 0..255 samples, into RGBA bytes; four pixels at a time where SSE2 is there.
void convertRow(const float *m, const float *y, const float *u, const float *v, uchar *out, int n)
{
    int x = 0;
#ifdef ZT_VIDEO_SSE2
    const __m128 zero = _mm_setzero_ps();
    const __m128 top = _mm_set1_ps(255.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    __m128 c[12];
    // Each coefficient is spread over four lanes once, ahead of the pixel loop.
    for (int i = 0; i < 12; ++i)
        c[i] = _mm_set1_ps(m[i]);
    auto channel = [&](int row, __m128 cy, __m128 cu, __m128 cv) {
        const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(c[4 * row], cy), _mm_mul_ps(c[4 * row + 1], cu)),
                                      _mm_add_ps(_mm_mul_ps(c[4 * row + 2], cv), c[4 * row + 3]));
        // The same clamp and rounding as toByte. The result fits in 8 bits, so the shifts below
        // cannot spill into a neighbouring channel.
        return _mm_cvttps_epi32(_mm_add_ps(_mm_min_ps(_mm_max_ps(sum, zero), top), half));
    };
    for (; x + 4 <= n; x += 4) {
        const __m128 cy = _mm_loadu_ps(y + x);
        const __m128 cu = _mm_loadu_ps(u + x);
        const __m128 cv = _mm_loadu_ps(v + x);
        // Little-endian words: red in the first byte, alpha in the last.
        const __m128i rgba = _mm_or_si128(_mm_or_si128(channel(0, cy, cu, cv), _mm_slli_epi32(channel(1, cy, cu, cv), 8)),
                                          _mm_or_si128(_mm_slli_epi32(channel(2, cy, cu, cv), 16), opaque));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * x), rgba);
    }
#endif
    // Finishes the last pixels of a row, or all of them without SSE2: for n = 10 the vector loop
    // does 0 to 7 and this one 8 and 9.
    for (; x < n; ++x) {
        out[4 * x] = toByte(m[0] * y[x] + m[1] * u[x] + m[2] * v[x] + m[3]);
        out[4 * x + 1] = toByte(m[4] * y[x] + m[5] * u[x] + m[6] * v[x] + m[7]);
        out[4 * x + 2] = toByte(m[8] * y[x] + m[9] * u[x] + m[10] * v[x] + m[11]);
        out[4 * x + 3] = 255;
    }
}

// n samples step bytes apart, as floats.
void loadSamples(const uchar *p, int step, int n, float *out)
{
    int i = 0;
#ifdef ZT_VIDEO_SSE2
    // Wider steps read past a group's last sample: they stop one group early, so the reads
    // never leave the row.
    const __m128i none = _mm_setzero_si128();
    if (step == 1) {
        for (; i + 4 <= n; i += 4) {
            int word;
            // Copied through memcpy because the row pointer need not be aligned for an int.
            std::memcpy(&word, p + i, 4);
            const __m128i bytes = _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), none);
            _mm_storeu_ps(out + i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(bytes, none)));
        }
    } else if (step == 2) {
        const __m128i low = _mm_set1_epi16(0xFF);
        // Eight bytes from sample i reach one byte past sample i + 3, so a further sample must
        // exist. With n = 8 the group at 0 is loaded (4 < 8), but samples 4 to 7 go to the plain
        // loop (8 < 8 fails). The mask removes the other channel's bytes.
        for (; i + 4 < n; i += 4) {
            const __m128i words = _mm_and_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + 2 * i)), low);
            _mm_storeu_ps(out + i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, none)));
        }
    } else if (step == 4) {
        const __m128i low = _mm_set1_epi32(0xFF);
        for (; i + 4 < n; i += 4) {
            const __m128i words = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 4 * i)), low);
            _mm_storeu_ps(out + i, _mm_cvtepi32_ps(words));
        }
    }
#endif
    // Takes the rest, and whole rows for a step of 3 (YUV444), which has no vector branch.
    for (; i < n; ++i)
        out[i] = float(p[i * step]);
}

// out = 0.75 near + 0.25 far over n values.
void blend(const float *near, const float *far, int n, float *out)
{
    int i = 0;
#ifdef ZT_VIDEO_SSE2
    const __m128 three = _mm_set1_ps(0.75f);
    const __m128 one = _mm_set1_ps(0.25f);
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(out + i, _mm_add_ps(_mm_mul_ps(three, _mm_loadu_ps(near + i)), _mm_mul_ps(one, _mm_loadu_ps(far + i))));
#endif
    for (; i < n; ++i)
        out[i] = 0.75f * near[i] + 0.25f * far[i];
}

// One chroma row at the height of an output row: sited between the luma rows as a GL linear
// filter samples it (three quarters of the nearer chroma row, a quarter of the other).
void chromaRow(const uchar *plane, int stride, int step, int width, int row, const YuvLayout &l, float *scratch,
               float *out)
{
    int near = row, far = row;
    if (l.halfHeight) {
        // Rows 4 and 5 both lie nearest chroma row 2; row 4 mixes in row 1 and row 5 row 3. At the
        // edges the other row is clamped to the nearer one: row 0 uses row 0 alone, and with 3
        // chroma rows row 5 uses row 2 alone.
        near = row / 2;
        far = (row & 1) ? std::min(near + 1, l.chromaHeight - 1) : std::max(near - 1, 0);
    }
    // One row is enough, either at an edge or because chroma has full height. scratch is then left
    // untouched.
    if (far == near) {
        loadSamples(plane + size_t(near) * size_t(stride), step, width, out);
        return;
    }
    loadSamples(plane + size_t(near) * size_t(stride), step, width, out);
    loadSamples(plane + size_t(far) * size_t(stride), step, width, scratch);
    blend(out, scratch, width, out);
}

// Chroma of half width spread over every column, sited as the linear filter samples it:
// column 2i takes a quarter of sample i - 1, column 2i + 1 a quarter of sample i + 1.
void widenChroma(const float *chroma, int chromaWidth, int width, float *out)
{
    auto pair = [&](int i) {
        // At either end the missing neighbour is replaced by the sample itself, so the weights
        // still add up to 1.
        const float left = chroma[i > 0 ? i - 1 : 0];
        const float right = chroma[i + 1 < chromaWidth ? i + 1 : i];
        out[2 * i] = 0.75f * chroma[i] + 0.25f * left;
        // An odd width has no second column for its last sample: at width 5, sample 2 writes
        // column 4 and must not write column 5.
        if (2 * i + 1 < width)
            out[2 * i + 1] = 0.75f * chroma[i] + 0.25f * right;
    };
    if (chromaWidth <= 0)
        return;
    // Done apart because the vector loop reads sample i - 1, which does not exist for 0.
    pair(0);
    int i = 1;
#ifdef ZT_VIDEO_SSE2
    const __m128 three = _mm_set1_ps(0.75f);
    const __m128 one = _mm_set1_ps(0.25f);
    // The odd columns read up to sample i + 4, so that one must exist. For chromaWidth 8 only i =
    // 1 passes (6 <= 8); samples 5 to 7 go to the plain loop.
    for (; i + 5 <= chromaWidth; i += 4) {
        const __m128 middle = _mm_mul_ps(three, _mm_loadu_ps(chroma + i));
        const __m128 even = _mm_add_ps(middle, _mm_mul_ps(one, _mm_loadu_ps(chroma + i - 1)));
        const __m128 odd = _mm_add_ps(middle, _mm_mul_ps(one, _mm_loadu_ps(chroma + i + 1)));
        // Weaves the two sets together: even, odd, even, odd, eight columns from four samples.
        _mm_storeu_ps(out + 2 * i, _mm_unpacklo_ps(even, odd));
        _mm_storeu_ps(out + 2 * i + 4, _mm_unpackhi_ps(even, odd));
    }
#endif
    for (; i < chromaWidth; ++i)
        pair(i);
}

// Rows converted before each upload, which bounds the band buffer: a width of 1920 takes 1920 * 4
// * 32 = 245760 bytes whatever the height.
constexpr int kBandRows = 32;

} // namespace

ZTSurfaceVideoShader_YUV::ZTSurfaceVideoShader_YUV(int monitor, const QVideoSurfaceFormat &format)
    : ZTSurfaceVideoShader(monitor, format)
{
}

void ZTSurfaceVideoShader_YUV::setConversionForTesting(Conversion conversion) { g_conversion = conversion; }

ZTSurfaceVideoShader_YUV::~ZTSurfaceVideoShader_YUV()
{
    // A positive size means upload has made the names. The processor path writes to the frame
    // buffer's texture and makes none.
    if (_textureSize.width() > 0 && _textureSize.height() > 0) {
        if (QOpenGLFunctions *gl = currentFunctions())
            gl->glDeleteTextures(_planeCount, _textures);
    }
}

QList<QVideoFrame::PixelFormat> ZTSurfaceVideoShader_YUV::supportedPixelFormats(QAbstractVideoBuffer::HandleType handleType)
{
    if (handleType != QAbstractVideoBuffer::NoHandle)
        return {};
    return {QVideoFrame::Format_YUV420P, QVideoFrame::Format_YV12, QVideoFrame::Format_NV12, QVideoFrame::Format_NV21,
            QVideoFrame::Format_UYVY,    QVideoFrame::Format_YUYV, QVideoFrame::Format_YUV444, QVideoFrame::Format_AYUV444};
}

bool ZTSurfaceVideoShader_YUV::isFormatSupported(const QVideoSurfaceFormat &format)
{
    return isMemoryFormat(format, supportedPixelFormats(QAbstractVideoBuffer::NoHandle));
}

// Rows give red, green and blue from samples in 0..1; the fourth column is a constant offset. In
// the JPEG matrix a chroma of 0.5 cancels out: red gets 1.402 * 0.5 - 0.701 = 0, so grey stays
// grey. Colour spaces without a case use the default matrix.
QMatrix4x4 ZTSurfaceVideoShader_YUV::colorMatrix(QVideoSurfaceFormat::YCbCrColorSpace colorSpace)
{
    switch (colorSpace) {
    case QVideoSurfaceFormat::YCbCr_BT709:
    case QVideoSurfaceFormat::YCbCr_xvYCC709:
        return QMatrix4x4(1.164f, 0.000f, 1.793f, -0.5727f, 1.164f, -0.534f, -0.213f, 0.3007f, 1.164f, 2.115f, 0.000f,
                          -1.1302f, 0, 0, 0, 1);
    case QVideoSurfaceFormat::YCbCr_JPEG:
        return QMatrix4x4(1.000f, 0.000f, 1.402f, -0.701f, 1.000f, -0.344f, -0.714f, 0.529f, 1.000f, 1.772f, 0.000f,
                          -0.886f, 0, 0, 0, 1);
    default:
        return QMatrix4x4(1.164f, 0.000f, 1.596f, -0.8708f, 1.164f, -0.392f, -0.813f, 0.5296f, 1.164f, 2.017f, 0.000f,
                          -1.081f, 0, 0, 0, 1);
    }
}

// Picks the format's shaders, has the common part link them, then looks up the uniforms and
// settles on shader or processor. The program is built even for the processor path, because update
// falls back to it.
bool ZTSurfaceVideoShader_YUV::initialize()
{
    for (const YuvProgram &row : kYuvPrograms) {
        if (row.format != _format.pixelFormat())
            continue;
        if (!addShaders(QLatin1String(row.vertex), QLatin1String(row.fragment)))
            return false;
        _planeCount = row.planes;
        _planeWidthsSet = row.planeWidths;
        break;
    }
    if (!ZTSurfaceVideoShader::initialize())
        return false;
    for (int i = 0; i < _planeCount; ++i) {
        // The uniform names count from 1: texture 0 is zt_Plane1Texture.
        _planeTextureLocations[i] = _program->uniformLocation(QStringLiteral("zt_Plane%1Texture").arg(i + 1));
        if (_planeWidthsSet)
            _planeWidthLocations[i] = _program->uniformLocation(QStringLiteral("zt_Plane%1Width").arg(i + 1));
    }
    _colorMatrixLocation = _program->uniformLocation("zt_ColorMatrix");
    _colorMatrix = colorMatrix(_format.yCbCrColorSpace());
    switch (g_conversion) {
    case Conversion::Automatic:
        // Needs the current context, which the common initialize has already checked.
        _convertOnProcessor = isSoftwareRenderer(currentFunctions());
        break;
    case Conversion::Shader:
        _convertOnProcessor = false;
        break;
    case Conversion::Processor:
        _convertOnProcessor = true;
        break;
    }
    return true;
}

// The processor path writes the texture directly, without binding the frame buffer or the program.
// It serves only frames of the surface's own size; anything else goes through the shader's draw.
bool ZTSurfaceVideoShader_YUV::update()
{
    if (!_convertOnProcessor)
        return ZTSurfaceVideoShader::update();
    QOpenGLFunctions *gl = currentFunctions();
    {
        QMutexLocker lock(&_frameMutex);
        if (!_framePending || !_frame.isValid()) {
            lock.unlock();
            return finishUpdate();
        }
        // A frame of another size is stretched by the draw.
        if (_frame.size() != framebufferObject()->size()) {
            // The common update locks _frameMutex itself, so the lock must be gone first; the
            // frame stays pending for it.
            lock.unlock();
            return ZTSurfaceVideoShader::update();
        }
        if (!gl)
            return reportSourceError(QStringLiteral("Somehow ended up with a null context"), __LINE__, __FILE__);
        // Converted with the lock held, so setFrame waits until the bytes have been read. A frame
        // that cannot be mapped is dropped and the old picture stays.
        if (_frame.map(QAbstractVideoBuffer::ReadOnly)) {
            convertIntoTexture(_frame);
            _frame.unmap();
        }
        _frame = QVideoFrame();
    }
    if (!finishUpdate())
        return false;
    gl->glFlush();
    Graphics::reportOpenGLWarning(QStringLiteral("Video Shader Update"), __LINE__, __FILE__, QString(), 123);
    return true;
}

// Converts the mapped frame into the surface's own texture a band of rows at a time, the rows
// in GL's order (bottom first), so the picture stands as the shader would draw it.
void ZTSurfaceVideoShader_YUV::convertIntoTexture(const QVideoFrame &frame)
{
    YuvLayout l;
    if (!layoutOf(frame, l))
        return;
    QOpenGLFunctions *gl = currentFunctions();
    const int w = frame.width();
    const int h = frame.height();
    const bool topToBottom = _format.scanLineDirection() == QVideoSurfaceFormat::TopToBottom;
    float m[12];
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            m[4 * row + column] = _colorMatrix(row, column);
        // The matrix is made for samples in 0..1, but the rows hold 0..255, so only the offset is
        // scaled. In the default matrix red gets -0.8708 * 255, about -222.05: Y 235 with V 128
        // gives 273.54 + 204.29 - 222.05 = 255.78, clamped to 255.
        m[4 * row + 3] = 255.0f * _colorMatrix(row, 3);
    }
    // The rows are members, so later frames of the same size reuse their memory.
    _luma.resize(size_t(w));
    _chromaU.resize(size_t(l.chromaWidth));
    _chromaV.resize(size_t(l.chromaWidth));
    _rowU.resize(size_t(w));
    _rowV.resize(size_t(w));
    _band.resize(size_t(w) * 4 * kBandRows);
    // Full-width chroma is used as loaded, half-width chroma after widening. The pointers are
    // taken after the resizes, which may move the data.
    const float *u = l.halfWidth ? _rowU.data() : _chromaU.data();
    const float *v = l.halfWidth ? _rowV.data() : _chromaV.data();

    GLint alignment = 4;
    gl->glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // Rows of 4 * w bytes are multiples of 4, so the band is read without padding. The caller's
    // alignment is put back at the end.
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, framebufferObject()->texture());
    for (int first = 0; first < h; first += kBandRows) {
        const int rows = std::min(kBandRows, h - first);
        for (int i = 0; i < rows; ++i) {
            // Texture row 0 is the bottom of the picture. For a top-to-bottom frame of 480 rows it
            // takes source row 479, and texture row 479 takes source row 0.
            const int source = topToBottom ? h - 1 - (first + i) : first + i;
            loadSamples(l.y + size_t(source) * size_t(l.yStride), l.yStep, w, _luma.data());
            // _rowU serves as scratch for the row blend here and is overwritten by widenChroma
            // afterwards; _rowV does the same for V.
            chromaRow(l.u, l.uStride, l.chromaStep, l.chromaWidth, source, l, _rowU.data(), _chromaU.data());
            chromaRow(l.v, l.vStride, l.chromaStep, l.chromaWidth, source, l, _rowV.data(), _chromaV.data());
            if (l.halfWidth) {
                widenChroma(_chromaU.data(), l.chromaWidth, w, _rowU.data());
                widenChroma(_chromaV.data(), l.chromaWidth, w, _rowV.data());
            }
            uchar *out = _band.data() + size_t(i) * size_t(w) * 4;
            convertRow(m, _luma.data(), u, v, out, w);
            // convertRow has set alpha to 255, so the frame's own alpha goes in afterwards. It
            // shares the packed rows with luma, hence the luma stride.
            if (l.alpha) {
                const uchar *alpha = l.alpha + size_t(source) * size_t(l.yStride);
                for (int x = 0; x < w; ++x)
                    out[4 * x + 3] = alpha[x * l.alphaStep];
            }
        }
        // Replaces rows of a texture that already has its storage; update has made sure that the
        // frame's size equals it.
        gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first, w, rows, GL_RGBA, GL_UNSIGNED_BYTE, _band.data());
    }
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

// Fills the plane textures from the mapped frame; the caller holds the lock and has the context
// current. Unit 0 is filled last, so it is the active one afterwards.
bool ZTSurfaceVideoShader_YUV::upload(QVideoFrame &frame)
{
    QOpenGLFunctions *gl = currentFunctions();
    const int w = frame.width();
    const int h = frame.height();
    // Chroma of an odd size covers the last column or row too.
    const int cw = (w + 1) / 2;
    const int ch = (h + 1) / 2;
    const QSize size(w, h);
    // New names are needed only when the frame size changes; the uploads refill existing textures.
    if (size != _textureSize) {
        if (_textureSize.width() > 0 && _textureSize.height() > 0)
            gl->glDeleteTextures(_planeCount, _textures);
        gl->glGenTextures(_planeCount, _textures);
        _textureSize = size;
    }
    GLint alignment = 4;
    gl->glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    std::vector<uchar> scratch;
    switch (_format.pixelFormat()) {
    case QVideoFrame::Format_UYVY:
    case QVideoFrame::Format_YUYV:
        _planeWidths[0] = float(w);
        _planeWidths[1] = float(w / 2);
        // The same bytes go up twice: as RGBA with one texel for each pixel pair, which holds the
        // pair's U and V, and as two-byte texels with one for each pixel, which holds its luma.
        uploadPlane(gl, 1, _textures[1], GL_RGBA, cw, h, 4, frame.bytesPerLine(), frame.bits(), scratch);
        uploadPlane(gl, 0, _textures[0], GL_LUMINANCE_ALPHA, w, h, 2, frame.bytesPerLine(), frame.bits(), scratch);
        break;
    case QVideoFrame::Format_NV12:
    case QVideoFrame::Format_NV21: {
        const int luma = frame.bytesPerLine(0);
        const int chroma = frame.bytesPerLine(1);
        // The texture is as wide as the stride, and the ratio is the part that holds picture: 100
        // pixels in a stride of 128 give 0.78125. The planar formats below do the same.
        _planeWidths[0] = luma > 0 ? float(w) / float(luma) : 0.0f;
        // A chroma texel covers two pixels: the crop follows the chroma plane's own stride,
        // which need not be the luma plane's.
        _planeWidths[1] = chroma >= 2 ? float(w) / float(2 * (chroma / 2)) : 0.0f;
        // An odd stride leaves a byte over: 101 gives 50 texels of 2 bytes, and uploadPlane then
        // copies the rows, since neither an alignment nor a row length can express 101.
        uploadPlane(gl, 1, _textures[1], GL_LUMINANCE_ALPHA, chroma / 2, ch, 2, chroma, frame.bits(1), scratch);
        uploadPlane(gl, 0, _textures[0], GL_LUMINANCE, luma, h, 1, luma, frame.bits(0), scratch);
        break;
    }
    case QVideoFrame::Format_YUV420P:
    case QVideoFrame::Format_YV12: {
        // As in layoutOf, plane 1 of YV12 is V; swapping here lets both formats share a shader
        // with U on unit 1 and V on unit 2.
        const bool yv12 = frame.pixelFormat() == QVideoFrame::Format_YV12;
        const int uPlane = yv12 ? 2 : 1;
        const int vPlane = yv12 ? 1 : 2;
        const int luma = frame.bytesPerLine(0);
        const int chromaU = frame.bytesPerLine(uPlane);
        const int chromaV = frame.bytesPerLine(vPlane);
        _planeWidths[0] = luma > 0 ? float(w) / float(luma) : 0.0f;
        _planeWidths[1] = _planeWidths[2] = chromaU > 0 ? float(w) / float(2 * chromaU) : 0.0f;
        uploadPlane(gl, 1, _textures[1], GL_LUMINANCE, chromaU, ch, 1, chromaU, frame.bits(uPlane), scratch);
        uploadPlane(gl, 2, _textures[2], GL_LUMINANCE, chromaV, ch, 1, chromaV, frame.bits(vPlane), scratch);
        uploadPlane(gl, 0, _textures[0], GL_LUMINANCE, luma, h, 1, luma, frame.bits(0), scratch);
        break;
    }
    case QVideoFrame::Format_YUV444:
        uploadPlane(gl, 0, _textures[0], GL_RGB, w, h, 3, frame.bytesPerLine(), frame.bits(), scratch);
        break;
    case QVideoFrame::Format_AYUV444:
        uploadPlane(gl, 0, _textures[0], GL_RGBA, w, h, 4, frame.bytesPerLine(), frame.bits(), scratch);
        break;
    default:
        break;
    }
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    return true;
}

// Uploads a waiting frame and sets the uniforms under one lock. The common bind comes first
// because the uniforms need its program.
bool ZTSurfaceVideoShader_YUV::bind()
{
    QMutexLocker lock(&_frameMutex);
    if (!ZTSurfaceVideoShader::bind())
        return false;
    QOpenGLFunctions *gl = currentFunctions();
    if (_frame.isValid()) {
        if (_frame.map(QAbstractVideoBuffer::ReadOnly)) {
            upload(_frame);
            _frame.unmap();
        }
        _frame = QVideoFrame();
    } else {
        // No new frame: the textures of the last upload are bound again, counting down so that
        // unit 0 ends up active.
        for (int i = _planeCount - 1; i >= 0; --i) {
            gl->glActiveTexture(GLenum(GL_TEXTURE0 + i));
            gl->glBindTexture(GL_TEXTURE_2D, _textures[i]);
        }
    }
    // The sampler for plane i reads texture unit i, the unit that upload and the loop above bind
    // it to.
    for (int i = 0; i < _planeCount; ++i)
        _program->setUniformValue(_planeTextureLocations[i], i);
    _program->setUniformValue(_colorMatrixLocation, _colorMatrix);
    if (_planeWidthsSet) {
        for (int i = 0; i < _planeCount; ++i)
            _program->setUniformValue(_planeWidthLocations[i], _planeWidths[i]);
    }
    return true;
}

} // namespace zentrel
