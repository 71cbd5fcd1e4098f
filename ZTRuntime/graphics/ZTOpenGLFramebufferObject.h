// The display's off-screen render target: colour textures or multisample render buffers with
// optional depth and stencil buffers; bind, blit, hand over the texture and read back. Every
// failure is written as a warning and kept in the object's error list.
#pragma once

#include <QImage>
#include <QOpenGLContext>
#include <QSharedDataPointer>
#include <QSize>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

namespace zentrel {

// Left incomplete in this header, so code that includes it can copy and compare formats but cannot
// reach their fields directly.
class ZTOpenGLFramebufferObjectFormatData;
// Declared ahead because the buffer's constructors and format() name it, while the full class
// below needs the Attachment enum nested in the buffer class.
class ZTOpenGLFramebufferObjectFormat;

class ZTOpenGLFramebufferObject
{
public:
    // Passing one of these as the argument after the size picks the attachment constructors. A
    // plain number does not convert to the enum, so a 1 there is read as a texture target, not as
    // CombinedDepthStencil.
    enum Attachment { NoAttachment = 0, CombinedDepthStencil = 1, Depth = 2 };
    enum FramebufferRestorePolicy {
        DontRestoreFramebufferBinding = 0,
        RestoreFramebufferBindingToDefault = 1,
        RestoreFrameBufferBinding = 2,
    };
    using Handler = std::function<void(const QString &)>;

    ZTOpenGLFramebufferObject(const QSize &size, GLenum target = 0x0DE1 /* GL_TEXTURE_2D */);
    ZTOpenGLFramebufferObject(int width, int height, GLenum target = 0x0DE1);
    // An internalFormat of 0 names no GL format; it means that the caller asks for none in
    // particular.
    ZTOpenGLFramebufferObject(const QSize &size, Attachment attachment, GLenum target = 0x0DE1,
                              GLenum internalFormat = 0);
    ZTOpenGLFramebufferObject(int width, int height, Attachment attachment, GLenum target = 0x0DE1,
                              GLenum internalFormat = 0);
    // The format constructors are the way to ask for samples or mipmaps; the others have no
    // parameter for them, and no setter here changes them later.
    ZTOpenGLFramebufferObject(const QSize &size, const ZTOpenGLFramebufferObjectFormat &format);
    ZTOpenGLFramebufferObject(int width, int height, const ZTOpenGLFramebufferObjectFormat &format);
    virtual ~ZTOpenGLFramebufferObject();

    // Not copyable, and with no move operations either, so buffers are handed around by pointer,
    // as the surfaces do.
    ZTOpenGLFramebufferObject(const ZTOpenGLFramebufferObject &) = delete;
    ZTOpenGLFramebufferObject &operator=(const ZTOpenGLFramebufferObject &) = delete;

    // Each attachment brings its own size and format, hence the list forms sizes() and textures()
    // and the index parameters further down.
    void addColorAttachment(const QSize &size, GLenum internalFormat = 0);
    void addColorAttachment(int width, int height, GLenum internalFormat = 0);

    ZTOpenGLFramebufferObjectFormat format() const;
    bool isValid() const;
    bool isBound() const;
    bool bind();
    bool release();
    static bool bindDefault();

    int width() const { return size().width(); }
    int height() const { return size().height(); }
    QSize size() const;
    QVector<QSize> sizes() const;
    GLuint handle() const;

    GLuint texture() const;
    QVector<GLuint> textures() const;
    // Whoever takes the name must see to its deletion. ZTSurfaceFrameBuffer calls this before it
    // destroys its buffer, because its GLTextureData record holds the same name and deletes it
    // later.
    GLuint takeTexture();
    GLuint takeTexture(int colorAttachmentIndex);

    QImage toImage() const;
    QImage toImage(bool flipped) const;
    // Choosing an attachment means stating the flip as well: toImage(1) compiles as flipped =
    // true, not as attachment 1.
    QImage toImage(bool flipped, int colorAttachmentIndex) const;

    Attachment attachment() const;
    void setAttachment(Attachment attachment);

    QStringList errors() const;

    static bool hasOpenGLFramebufferObjects();
    static bool hasOpenGLFramebufferBlit();

    // The target comes before the source, the reverse of glBlitFramebuffer. This is the one
    // overload that takes a restore policy, so use it when the binding left after the blit
    // matters.
    static void blitFramebuffer(ZTOpenGLFramebufferObject *target, const QRect &targetRect,
                                ZTOpenGLFramebufferObject *source, const QRect &sourceRect,
                                GLbitfield buffers, GLenum filter, int readColorAttachmentIndex,
                                int drawColorAttachmentIndex, FramebufferRestorePolicy restorePolicy);
    static void blitFramebuffer(ZTOpenGLFramebufferObject *target, const QRect &targetRect,
                                ZTOpenGLFramebufferObject *source, const QRect &sourceRect,
                                GLbitfield buffers, GLenum filter, int readColorAttachmentIndex,
                                int drawColorAttachmentIndex);
    // The default mask copies colour only; colour with depth is 0x4000 | 0x0100 = 0x4100. GL
    // accepts nothing but GL_NEAREST once depth or stencil bits are in the mask.
    static void blitFramebuffer(ZTOpenGLFramebufferObject *target, const QRect &targetRect,
                                ZTOpenGLFramebufferObject *source, const QRect &sourceRect,
                                GLbitfield buffers = 0x00004000 /* GL_COLOR_BUFFER_BIT */,
                                GLenum filter = 0x2600 /* GL_NEAREST */);
    static void blitFramebuffer(ZTOpenGLFramebufferObject *target, ZTOpenGLFramebufferObject *source,
                                GLbitfield buffers = 0x00004000, GLenum filter = 0x2600);

    // Process-wide; empty until installed.
    static void setErrorHandler(const Handler &handler);
    // A process-wide handler can outlive the code that installed it, so whatever it captures by
    // reference has to live as long.
    static void setOutOfMemoryHandler(const Handler &handler);

    struct Private;

private:
    // Private is incomplete here, so the constructors and the destructor must be defined where it
    // is complete.
    std::unique_ptr<Private> _d;
};

// The settings of a frame-buffer object; implicitly shared.
class ZTOpenGLFramebufferObjectFormat
{
public:
    ZTOpenGLFramebufferObjectFormat();
    // Copying and destroying touch the shared data's reference count, which needs the complete
    // data type; these members therefore cannot be defaulted in this header.
    ZTOpenGLFramebufferObjectFormat(const ZTOpenGLFramebufferObjectFormat &other);
    ZTOpenGLFramebufferObjectFormat &operator=(const ZTOpenGLFramebufferObjectFormat &other);
    ~ZTOpenGLFramebufferObjectFormat();

    void setSamples(int samples);
    int samples() const;
    void setMipmap(bool enabled);
    bool mipmap() const;
    void setAttachment(ZTOpenGLFramebufferObject::Attachment attachment);
    ZTOpenGLFramebufferObject::Attachment attachment() const;
    void setTextureTarget(GLenum target);
    GLenum textureTarget() const;
    void setInternalTextureFormat(GLenum internalTextureFormat);
    GLenum internalTextureFormat() const;

    bool operator==(const ZTOpenGLFramebufferObjectFormat &other) const;
    // Derived from operator==, so a new setting has to be compared there only.
    bool operator!=(const ZTOpenGLFramebufferObjectFormat &other) const { return !(*this == other); }

private:
    // Non-const access through this pointer detaches a shared record, so a setter on one copy
    // leaves the others unchanged.
    QSharedDataPointer<ZTOpenGLFramebufferObjectFormatData> _d;
};

// Name of a GL error code: empty for 0, "GL Unknown <hex>" for a code without a name.
QString openGLErrorName(GLenum code);
// The name of a named GL error code, else null.
const char *namedOpenGLError(GLenum code);

} // namespace zentrel
