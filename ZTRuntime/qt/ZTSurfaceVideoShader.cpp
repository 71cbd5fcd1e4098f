/*
 * Draws decoded video frames into a surface's frame buffer as one textured quad, with shaders
 * chosen by pixel format. A subclass's initialize() adds its shaders, then the common initialize()
 * fills the vertex buffers and links the program, and the subclass looks up its own uniforms. For
 * a pending frame update() calls the subclass's bind(), which sets the drawing state and supplies
 * the textures, then draws and undoes the bindings with release(). The frame is shared under
 * _frameMutex, and the GL work needs a current context.
 */
#include "qt/ZTSurfaceVideoShader.h"

#include "Util.h"
#include "qt/Graphics.h"

#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions>

#include <cstring>
#include <vector>

namespace zentrel {

namespace {

// Defined here because plain ES 2 headers lack the name; desktop GL, ES 3 and the ES 2 extension
// share the value.
constexpr GLenum kUnpackRowLength = 0x0CF2;

// The four corners in triangle fan order, three floats each, paired by index with kTexCoords.
// Texture row 0, the first one uploaded, lies at the bottom edge, y = -1; update() flips the quad
// for frames stored top row first.
const GLfloat kVertices[] = {1, 1, 0, 1, -1, 0, -1, -1, 0, -1, 1, 0};
const GLfloat kTexCoords[] = {1, 1, 1, 0, 0, 0, 0, 1};

// Null without a current context. The texture-deleting destructors test for that and then make no
// GL call; the bind() methods rely on update() having tested it before.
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
    // The texture is bound even when there turns out to be nothing to upload, so the draw still
    // samples this texture, with whatever it held before.
    gl->glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    const int tight = width * texelBytes;
    if (width <= 0 || height <= 0 || !bits || stride < tight)
        return;
    // Looks for an alignment that rounds the tight row up to exactly the stride. A tight row of
    // 1278 bytes with a stride of 1280 matches at 8, since (1278 + 7) / 8 * 8 = 1280; with a
    // stride of 1344 none of the four fits.
    int alignment = 0;
    for (int a : {8, 4, 2, 1}) {
        if ((tight + a - 1) / a * a == stride) {
            alignment = a;
            break;
        }
    }
    const uchar *data = bits;
    bool rowLength = false;
    // The row length counts texels, so it works only for a stride of whole texels. For 4-byte
    // texels a stride of 1344 becomes 336; for 3-byte texels a stride of 1280 leaves a remainder
    // of 2, and the rows have to be copied.
    if (alignment != 0) {
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    } else if (stride % texelBytes == 0 && hasUnpackRowLength()) {
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl->glPixelStorei(kUnpackRowLength, stride / texelBytes);
        rowLength = true;
    } else {
        scratch.resize(size_t(tight) * size_t(height));
        // The offsets are computed in size_t so that a large plane does not overflow int.
        for (int y = 0; y < height; ++y)
            std::memcpy(scratch.data() + size_t(y) * size_t(tight), bits + size_t(y) * size_t(stride), size_t(tight));
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        data = scratch.data();
    }
    // ES 2 requires the internal format to equal the pixel format, so one parameter serves as
    // both.
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), width, height, 0, format, GL_UNSIGNED_BYTE, data);
    // The caller restores the alignment but not the row length; left set, it would skew later
    // uploads that expect tightly described rows.
    if (rowLength)
        gl->glPixelStorei(kUnpackRowLength, 0);
    setLinearClamped(gl);
}

// NoHandle means that the pixels are reached by mapping the frame, which the RGB and YUV bind()
// methods depend on.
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
    _vertexBuffer.setUsagePattern(QOpenGLBuffer::StaticDraw);
    _textureBuffer.setUsagePattern(QOpenGLBuffer::StaticDraw);
}

// The subclass destructor has already run and dealt with its textures. The vertex array is tested
// first because its creation may have failed without ending initialize().
ZTSurfaceVideoShader::~ZTSurfaceVideoShader()
{
    _program.reset();
    _vertexBuffer.destroy();
    _textureBuffer.destroy();
    if (_vertexArray.isCreated())
        _vertexArray.destroy();
}

// Only compiles the two stages; linking is left to the common initialize(), so a subclass must
// call this before it.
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

// Expects the subclass to have added its shaders already. The buffers are filled once and never
// change; after this only the textures, the uniforms and the attribute setup are renewed for a
// draw.
bool ZTSurfaceVideoShader::initialize()
{
    if (!ZTSurfaceVideo::initialize())
        return false;
    // A context without vertex array objects fails here and the setup goes on: bind() sets the
    // attributes again for each draw, and both bind() and release() skip an array that was not
    // created.
    if (!_vertexArray.isCreated())
        _vertexArray.create();
    // The binder releases the array on every way out of this method, the error returns included.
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
    // A missing uniform gives -1, which setting a uniform ignores, so it is no error. The two
    // attributes are different: without them the quad has no geometry, so a -1 there fails the
    // setup, after the program has been unbound.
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

// Returns true when there was nothing to draw and finishUpdate() succeeded, as well as after a
// completed draw. A failure after bind() has been entered still goes through release(), so that no
// half-made binding stays behind.
bool ZTSurfaceVideoShader::update()
{
    bool draw = false;
    {
        // The lock covers only this test, because the subclasses' bind() locks the same mutex
        // again. The frame can be replaced in between, which is why they check its validity once
        // more.
        QMutexLocker lock(&_frameMutex);
        draw = _framePending && _frame.isValid();
    }
    if (!draw)
        return finishUpdate();
    QMatrix4x4 matrix;
    QOpenGLFunctions *gl = currentFunctions();
    if (!gl)
        return reportSourceError(QStringLiteral("Somehow ended up with a null context"), __LINE__, __FILE__);
    if (!bind()) {
        release();
        return false;
    }
    // Texture row 0 sits at the bottom of the quad. Negating y moves it to the top, where a frame
    // stored top row first needs it.
    if (_format.scanLineDirection() == QVideoSurfaceFormat::TopToBottom)
        matrix.scale(1, -1);
    _program->setUniformValue(_matrixLocation, matrix);
    // With blending off the frame replaces the old pixels, alpha included, instead of mixing with
    // them. This method does not put the former blend state and viewport back.
    gl->glDisable(GL_BLEND);
    gl->glViewport(0, 0, width(), height());
    gl->glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    if (!finishUpdate()) {
        release();
        return false;
    }
    // Hands the queued commands to the driver now rather than whenever its buffer next fills.
    gl->glFlush();
    Graphics::reportOpenGLWarning(QStringLiteral("Video Shader Update"), __LINE__, __FILE__, QString(), 123);
    release();
    return true;
}

// Binds the common state in an order that matters: the vertex array before the attributes it
// records, and the program before any uniform is set. The subclasses therefore set their uniforms
// only after this has succeeded. On failure the caller, update(), cleans up through release().
bool ZTSurfaceVideoShader::bind()
{
    if (!framebufferObject()->bind()) {
        Graphics::reportOpenGLError(QStringLiteral("Failed to bind framebuffer object"), __LINE__, __FILE__, QString(), 123);
        return false;
    }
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
    // The attribute remembers the buffer bound at this moment, so the buffer can be released right
    // after. Three floats make one position, tightly packed from offset 0.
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

// Also works after a bind() that stopped halfway, since the array and the frame buffer are tested
// before they are released. The result is false when the frame buffer was not bound; update() does
// not use it.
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

// Texture name 0 means that no frame has been uploaded yet.
ZTSurfaceVideoShader_RGB::~ZTSurfaceVideoShader_RGB()
{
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
    // On a little-endian machine these formats lie in memory as B, G, R, A but are uploaded as
    // RGBA, so red and blue arrive exchanged: 0xFF102030 reads as red 0x30, blue 0x10. The swizzle
    // shader is chosen for them and is told whether the fourth byte is real alpha, which it is for
    // ARGB32 but not for RGB32.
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

// Holds the frame lock until the uniforms are set, so no other thread can replace the frame while
// its pixels are mapped and uploaded. The common bind() comes first because the uniforms need the
// bound program.
bool ZTSurfaceVideoShader_RGB::bind()
{
    QMutexLocker lock(&_frameMutex);
    if (!ZTSurfaceVideoShader::bind())
        return false;
    QOpenGLFunctions *gl = currentFunctions();
    if (_frame.isValid()) {
        if (_frame.map(QAbstractVideoBuffer::ReadOnly)) {
            const bool rgb565 = _frame.pixelFormat() == QVideoFrame::Format_RGB565;
            // The whole stride is uploaded as the texture's width, and the ratio tells the shader
            // how much of it is picture. A 636-pixel row of 4-byte texels with a stride of 2560
            // bytes gives 640 texels and a ratio of 0.99375.
            const int padded = _frame.bytesPerLine() / (rgb565 ? 2 : 4);
            _widthRatio = padded > 0 ? float(_frame.width()) / float(padded) : 0.0f;
            const QSize size(padded, _frame.height());
            // The size compared is the padded one, so a changed stride also brings a new texture,
            // even if the picture's size stays the same.
            if (size != _textureSize) {
                if (_textureSize.width() > 0 && _textureSize.height() > 0)
                    gl->glDeleteTextures(1, &_texture);
                gl->glGenTextures(1, &_texture);
                _textureSize = size;
            }
            GLint alignment = 4;
            // The alignment is context-wide state, so the present value is read here and put back
            // after the upload.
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
        // The pixels now live in the texture. Dropping the frame gives up this reference to the
        // decoder's buffer, whether or not the mapping worked.
        _frame = QVideoFrame();
    } else {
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

// Samples the decoder's own texture without copying. The texture belongs to the frame, so it is
// not deleted here, and unlike the other two kinds this bind() leaves _frame set: the draw that
// follows still reads from it.
bool ZTSurfaceVideoShader_Texture::bind()
{
    QMutexLocker lock(&_frameMutex);
    QOpenGLFunctions *gl = currentFunctions();
    if (_frame.isValid()) {
        _texture = _frame.handle().toUInt();
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glBindTexture(GL_TEXTURE_2D, _texture);
        setLinearClamped(gl);
    } else {
        _texture = 0;
    }
    if (!ZTSurfaceVideoShader::bind())
        return false;
    if (_swizzle)
        _program->setUniformValue(_hasAlphaLocation, _hasAlpha);
    _program->setUniformValue(_rgbTextureLocation, 0);
    return true;
}

// ---- YUV ----

namespace {

// How one pixel format is drawn. planes counts the textures the shader samples, not the frame's
// memory planes: UYVY and YUYV have a single memory plane but use two textures. planeWidths says
// whether the shader takes a width uniform for each texture.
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

} // namespace

ZTSurfaceVideoShader_YUV::ZTSurfaceVideoShader_YUV(int monitor, const QVideoSurfaceFormat &format)
    : ZTSurfaceVideoShader(monitor, format)
{
}

ZTSurfaceVideoShader_YUV::~ZTSurfaceVideoShader_YUV()
{
    // A positive size marks that texture names have been generated; upload() uses the same test
    // before it replaces them.
    if (_textureSize.width() > 0 && _textureSize.height() > 0) {
        if (QOpenGLFunctions *gl = currentFunctions())
            gl->glDeleteTextures(_planeCount, _textures);
    }
}

QList<QVideoFrame::PixelFormat> ZTSurfaceVideoShader_YUV::supportedPixelFormats(QAbstractVideoBuffer::HandleType handleType)
{
    if (handleType != QAbstractVideoBuffer::NoHandle)
        return {};
    // The same eight formats have a row in kYuvPrograms and a case in upload(); a format added
    // here needs both.
    return {QVideoFrame::Format_YUV420P, QVideoFrame::Format_YV12, QVideoFrame::Format_NV12, QVideoFrame::Format_NV21,
            QVideoFrame::Format_UYVY,    QVideoFrame::Format_YUYV, QVideoFrame::Format_YUV444, QVideoFrame::Format_AYUV444};
}

bool ZTSurfaceVideoShader_YUV::isFormatSupported(const QVideoSurfaceFormat &format)
{
    return isMemoryFormat(format, supportedPixelFormats(QAbstractVideoBuffer::NoHandle));
}

// The matrix is given row by row: red, green and blue, each from Y, U, V and a constant. The
// constant column takes out the 0.5 bias of the chroma values.
QMatrix4x4 ZTSurfaceVideoShader_YUV::colorMatrix(QVideoSurfaceFormat::YCbCrColorSpace colorSpace)
{
    switch (colorSpace) {
    case QVideoSurfaceFormat::YCbCr_BT709:
    case QVideoSurfaceFormat::YCbCr_xvYCC709:
        return QMatrix4x4(1.164f, 0.000f, 1.793f, -0.5727f, 1.164f, -0.534f, -0.213f, 0.3007f, 1.164f, 2.115f, 0.000f,
                          -1.1302f, 0, 0, 0, 1);
    case QVideoSurfaceFormat::YCbCr_JPEG:
        // Full-range luma, so the constants hold the chroma bias alone: red has -1.402 / 2 =
        // -0.701. White, Y = 1 with U = V = 0.5, gives 1 + 0.701 - 0.701 = 1.
        return QMatrix4x4(1.000f, 0.000f, 1.402f, -0.701f, 1.000f, -0.344f, -0.714f, 0.529f, 1.000f, 1.772f, 0.000f,
                          -0.886f, 0, 0, 0, 1);
    default:
        // Also used when the format names no colour space. Luma runs from 16 to 235 here, so the
        // constants remove that offset too: red has -(1.596 / 2) - 1.164 * 16 / 255, about -0.871.
        return QMatrix4x4(1.164f, 0.000f, 1.596f, -0.8708f, 1.164f, -0.392f, -0.813f, 0.5296f, 1.164f, 2.017f, 0.000f,
                          -1.081f, 0, 0, 0, 1);
    }
}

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
        // The uniform names count from 1 and the arrays from 0: _textures[0] belongs to
        // zt_Plane1Texture.
        _planeTextureLocations[i] = _program->uniformLocation(QStringLiteral("zt_Plane%1Texture").arg(i + 1));
        if (_planeWidthsSet)
            _planeWidthLocations[i] = _program->uniformLocation(QStringLiteral("zt_Plane%1Width").arg(i + 1));
    }
    _colorMatrixLocation = _program->uniformLocation("zt_ColorMatrix");
    _colorMatrix = colorMatrix(_format.yCbCrColorSpace());
    return true;
}

// Copies a mapped frame into the plane textures and sets the plane widths for bind() to pass on.
// Unit 0 is uploaded last in the formats with several textures, which leaves it the active unit.
bool ZTSurfaceVideoShader_YUV::upload(QVideoFrame &frame)
{
    QOpenGLFunctions *gl = currentFunctions();
    const int w = frame.width();
    const int h = frame.height();
    // Chroma of an odd size covers the last column or row too.
    const int cw = (w + 1) / 2;
    const int ch = (h + 1) / 2;
    const QSize size(w, h);
    // New names are needed only when the picture size changes. A changed stride needs none, since
    // each upload specifies the texture's storage afresh.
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
        // These widths are counts of pixels and pixel pairs, not crop ratios: uploadPlane()
        // already leaves the row padding out of the textures.
        _planeWidths[0] = float(w);
        _planeWidths[1] = float(w / 2);
        // The same bytes are uploaded twice. As RGBA one texel holds a 4-byte group of two pixels
        // with their shared chroma; as luminance-alpha one texel is one pixel. A row of 640 pixels
        // becomes 320 and 640 texels, 1280 bytes both ways.
        uploadPlane(gl, 1, _textures[1], GL_RGBA, cw, h, 4, frame.bytesPerLine(), frame.bits(), scratch);
        uploadPlane(gl, 0, _textures[0], GL_LUMINANCE_ALPHA, w, h, 2, frame.bytesPerLine(), frame.bits(), scratch);
        break;
    case QVideoFrame::Format_NV12:
    case QVideoFrame::Format_NV21: {
        const int luma = frame.bytesPerLine(0);
        const int chroma = frame.bytesPerLine(1);
        // The luma texture is as wide as the stride, padding included, and the ratio crops it: 636
        // pixels in a stride of 640 give 0.99375.
        _planeWidths[0] = luma > 0 ? float(w) / float(luma) : 0.0f;
        // A chroma texel covers two pixels: the crop follows the chroma plane's own stride,
        // which need not be the luma plane's.
        _planeWidths[1] = chroma >= 2 ? float(w) / float(2 * (chroma / 2)) : 0.0f;
        uploadPlane(gl, 1, _textures[1], GL_LUMINANCE_ALPHA, chroma / 2, ch, 2, chroma, frame.bits(1), scratch);
        uploadPlane(gl, 0, _textures[0], GL_LUMINANCE, luma, h, 1, luma, frame.bits(0), scratch);
        break;
    }
    case QVideoFrame::Format_YUV420P:
    case QVideoFrame::Format_YV12: {
        // YV12 stores V before U. Exchanging the plane indices puts U on unit 1 and V on unit 2
        // for both formats, so they can share one shader.
        const bool yv12 = frame.pixelFormat() == QVideoFrame::Format_YV12;
        const int uPlane = yv12 ? 2 : 1;
        const int vPlane = yv12 ? 1 : 2;
        const int luma = frame.bytesPerLine(0);
        const int chromaU = frame.bytesPerLine(uPlane);
        const int chromaV = frame.bytesPerLine(vPlane);
        _planeWidths[0] = luma > 0 ? float(w) / float(luma) : 0.0f;
        // A chroma texel spans two pixels, so a U stride of 320 covers 640 pixels and a 636-pixel
        // picture gets 636 / 640 = 0.99375.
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

// Keeps the frame locked through mapping and upload, like the RGB kind. The common bind() must
// succeed first, as the uniforms below go to the program it binds.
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
        // The upload has copied the pixels, so the frame can be let go before the draw.
        _frame = QVideoFrame();
    } else {
        // Without a new frame the textures of the last upload are bound again, counting down so
        // that unit 0 ends up active.
        for (int i = _planeCount - 1; i >= 0; --i) {
            gl->glActiveTexture(GLenum(GL_TEXTURE0 + i));
            gl->glBindTexture(GL_TEXTURE_2D, _textures[i]);
        }
    }
    // Sampler i reads texture unit i, matching the units that upload() fills.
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
