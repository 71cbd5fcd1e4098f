/*
 * Creates an OpenGL framebuffer with its color, depth and stencil attachments and copies or reads
 * back its pixels. The constructors lead to Private::init, which needs a current context, attaches
 * a texture or, with samples, a multisampled renderbuffer, then adds depth and stencil. The GL
 * names live in shared-resource guards, so they can be freed after their context is no longer
 * current. Completeness checks set the valid flag that isValid, bind and takeTexture rely on.
 * Setup errors collect in the object; the static blits report to process-wide handlers instead.
 */
#include "graphics/ZTOpenGLFramebufferObject.h"

#include "graphics/GLConstants.h"

#include <QDebug>
#include <QFileInfo>
#include <QOpenGLFunctions>
#include <QVariant>
#include <QtGui/private/qopenglcontext_p.h>
#include <QtGui/private/qopenglextensions_p.h>

namespace zentrel {

// A guard whose GL object can be handed over: once taken, freeing it deletes nothing in GL. Outside
// the anonymous namespace because the Private class's members hold it.
class FramebufferObjectGuard : public QOpenGLSharedResourceGuard
{
public:
    using QOpenGLSharedResourceGuard::QOpenGLSharedResourceGuard;
    // The flag must be set before free(), which may run freeResource at once when a context of the
    // share group is current, or leave it for later. The guard belongs to Qt after this call, so
    // the caller must drop its pointer.
    void freeTaken()
    {
        _taken = true;
        free();
    }

protected:
    // The base class would call the delete function given to the constructor. Skipping it leaves
    // the GL name alive for whoever took it, while the guard itself is still disposed of by Qt.
    void freeResource(QOpenGLContext *context) override
    {
        if (!_taken)
            QOpenGLSharedResourceGuard::freeResource(context);
    }

private:
    bool _taken = false;
};

namespace {

// Values the ES 2 headers lack.
constexpr GLenum kTableTooLarge = 0x8031;
constexpr GLenum kDrawFramebuffer = 0x8CA9;
constexpr GLenum kMaxSamples = 0x8D57;
constexpr GLenum kRenderbufferSamples = 0x8CAB;
constexpr GLenum kDepth24Stencil8 = 0x88F0;
constexpr GLenum kDepthComponent24 = 0x81A6;
constexpr GLenum kDepthComponent = 0x1902;
constexpr GLenum kStencilIndex8 = 0x8D48;
constexpr GLenum kRgb8 = 0x8051;
constexpr GLenum kRgba4 = 0x8056;
constexpr GLenum kRgba8 = 0x8058;
constexpr GLenum kRgb10 = 0x8052;
constexpr GLenum kRgb10A2 = 0x8059;
constexpr GLenum kRgb16 = 0x8054;
constexpr GLenum kRgba16 = 0x805B;
constexpr GLenum kUnsignedInt2101010Rev = 0x8368;
constexpr GLenum kUnsignedInt8888Rev = 0x8367;
constexpr GLenum kColorAttachment0 = 0x8CE0;

// Pairs a GL code with a string literal; the error names and the framebuffer status messages are
// both tables of these, searched from the front.
struct NamedCode
{
    GLenum code;
    const char *name;
};

const NamedCode kErrorNames[] = {
    {0x0500, "GL_INVALID_ENUM"},
    {0x0501, "GL_INVALID_VALUE"},
    {0x0502, "GL_INVALID_OPERATION"},
    {0x0505, "GL_OUT_OF_MEMORY"},
    {0x0506, "GL_INVALID_FRAMEBUFFER_OPERATION"},
    {kContextLost, "GL_CONTEXT_LOST"},
    {kTableTooLarge, "GL_TABLE_TOO_LARGE1"},
};

const NamedCode kStatusMessages[] = {
    {0x8CD6, "ZTOpenGLFramebufferObject: Framebuffer incomplete attachment."},
    {0x8CD7, "ZTOpenGLFramebufferObject: Framebuffer incomplete, missing attachment."},
    {0x8CD9, "ZTOpenGLFramebufferObject: Framebuffer incomplete, attached images must have same dimensions."},
    {0x8CDD, "ZTOpenGLFramebufferObject: Unsupported framebuffer format."},
};

// A lost context may answer GL_CONTEXT_LOST for ever; no drain reads more than this.
constexpr int kMaxDrainedErrors = 64;

// A local static is built on first use, so a handler can be installed at any point of start-up. It
// begins empty, and callers test it before they call it.
ZTOpenGLFramebufferObject::Handler &errorHandler()
{
    static ZTOpenGLFramebufferObject::Handler handler;
    return handler;
}

// Kept apart from the general error handler because running out of memory is reported through it
// in addition to the normal error text, during setup as well as in blits.
ZTOpenGLFramebufferObject::Handler &outOfMemoryHandler()
{
    static ZTOpenGLFramebufferObject::Handler handler;
    return handler;
}

// Delete functions for the guards. They get the functions of the context in which the deletion
// finally happens, which need not be the one that created the object.
void freeFramebufferFunc(QOpenGLFunctions *funcs, GLuint id) { funcs->glDeleteFramebuffers(1, &id); }
void freeRenderbufferFunc(QOpenGLFunctions *funcs, GLuint id) { funcs->glDeleteRenderbuffers(1, &id); }
void freeTextureFunc(QOpenGLFunctions *funcs, GLuint id) { funcs->glDeleteTextures(1, &id); }


// Qt keeps its own note of the bound framebuffer in the context's private data. A direct
// glBindFramebuffer goes past that note, so it is marked invalid after each such bind in this
// class's bind and release methods. A null context is ignored.
void markBindingStale(QOpenGLContext *context)
{
    if (context)
        QOpenGLContextPrivate::get(context)->qgl_current_fbo_invalid = true;
}

// The name of a dynamic property on the context that records which object was bound last through
// this class.
const char kCurrentFboProperty[] = "qgl_current_fbo";

// The property holds a bare address and does not keep the object alive, so the destructor has to
// clear it if it still names the dying object.
void setCurrentObject(QOpenGLContext *context, ZTOpenGLFramebufferObject *object)
{
    context->setProperty(kCurrentFboProperty, QVariant::fromValue(static_cast<void *>(object)));
}

// A context that never had the property gives an invalid variant, which reads as a null pointer.
void *currentObject(QOpenGLContext *context)
{
    return context->property(kCurrentFboProperty).value<void *>();
}

// Cuts the directories from a __FILE__ path, so "a/b/c.cpp" becomes "c.cpp".
QString fileName(const char *path) { return QFileInfo(QString::fromUtf8(path)).fileName(); }

QString locationSuffix(const char *function, const char *file, int line)
{
    const QString prefix = function && *function ? QStringLiteral("Function %1, ").arg(QLatin1String(function))
                                                 : QString();
    return QStringLiteral(", %1File %2, Line %3").arg(prefix, fileName(file)).arg(line);
}

// Throws away errors left by earlier GL calls, so that the next check does not blame them on this
// code. GL may hold several error flags and glGetError clears one per call, hence the loop.
void drainSilently(QOpenGLFunctions &funcs)
{
    for (int i = 0; i < kMaxDrainedErrors; ++i) {
        const GLenum error = funcs.glGetError();
        if (error == GL_NO_ERROR || error == kContextLost)
            return;
    }
}

} // namespace

// Returns a string literal the caller must not free, or null for a code outside the table,
// GL_NO_ERROR included.
const char *namedOpenGLError(GLenum code)
{
    for (const NamedCode &entry : kErrorNames) {
        if (entry.code == code)
            return entry.name;
    }
    return nullptr;
}

// No error gives an empty string, 0x0502 gives "GL_INVALID_OPERATION", and a code outside the
// table is written in hexadecimal without a prefix: 0x9999 gives "GL Unknown 9999".
QString openGLErrorName(GLenum code)
{
    if (code == GL_NO_ERROR)
        return QString();
    if (const char *name = namedOpenGLError(code))
        return QLatin1String(name);
    return QStringLiteral("GL Unknown %1").arg(code, 0, 16);
}

// ---- Format ----

class ZTOpenGLFramebufferObjectFormatData : public QSharedData
{
public:
    // Zero means a plain texture as color attachment; any other count selects a multisampled
    // renderbuffer, which cannot be sampled as a texture.
    int samples = 0;
    ZTOpenGLFramebufferObject::Attachment attachment = ZTOpenGLFramebufferObject::NoAttachment;
    GLenum target = GL_TEXTURE_2D;
    GLenum internalFormat = GL_RGBA;
    bool mipmap = false;
};

ZTOpenGLFramebufferObjectFormat::ZTOpenGLFramebufferObjectFormat() : _d(new ZTOpenGLFramebufferObjectFormatData) {}
// Copying and destroying are defaulted here because they need the complete data class, which is
// defined just above.
ZTOpenGLFramebufferObjectFormat::ZTOpenGLFramebufferObjectFormat(const ZTOpenGLFramebufferObjectFormat &other) = default;
ZTOpenGLFramebufferObjectFormat &ZTOpenGLFramebufferObjectFormat::operator=(const ZTOpenGLFramebufferObjectFormat &other) = default;
ZTOpenGLFramebufferObjectFormat::~ZTOpenGLFramebufferObjectFormat() = default;

void ZTOpenGLFramebufferObjectFormat::setSamples(int samples) { _d->samples = samples; }
int ZTOpenGLFramebufferObjectFormat::samples() const { return _d->samples; }
void ZTOpenGLFramebufferObjectFormat::setMipmap(bool enabled) { _d->mipmap = enabled; }
bool ZTOpenGLFramebufferObjectFormat::mipmap() const { return _d->mipmap; }
void ZTOpenGLFramebufferObjectFormat::setAttachment(ZTOpenGLFramebufferObject::Attachment attachment) { _d->attachment = attachment; }
ZTOpenGLFramebufferObject::Attachment ZTOpenGLFramebufferObjectFormat::attachment() const { return _d->attachment; }
void ZTOpenGLFramebufferObjectFormat::setTextureTarget(GLenum target) { _d->target = target; }
GLenum ZTOpenGLFramebufferObjectFormat::textureTarget() const { return _d->target; }
void ZTOpenGLFramebufferObjectFormat::setInternalTextureFormat(GLenum internalTextureFormat) { _d->internalFormat = internalTextureFormat; }
GLenum ZTOpenGLFramebufferObjectFormat::internalTextureFormat() const { return _d->internalFormat; }

// Two formats that share their data are equal without a look at the fields. A field added to the
// data class must be added to this comparison too, or formats that differ in it count as equal.
bool ZTOpenGLFramebufferObjectFormat::operator==(const ZTOpenGLFramebufferObjectFormat &other) const
{
    return _d == other._d
           || (_d->samples == other._d->samples && _d->attachment == other._d->attachment
               && _d->target == other._d->target && _d->internalFormat == other._d->internalFormat
               && _d->mipmap == other._d->mipmap);
}

// ---- Private record ----

struct ZTOpenGLFramebufferObject::Private
{
    // One color attachment. Its index in the list is also its GL attachment number, and its size
    // can differ from that of the others. A null guard means there is no GL object behind it,
    // because creation failed or takeTexture handed the texture over.
    struct ColorAttachment
    {
        QSize size;
        GLenum internalFormat = 0;
        FramebufferObjectGuard *guard = nullptr;
    };

    // Stays null unless init ends with a complete framebuffer, so a null guard marks an object
    // that never became usable.
    FramebufferObjectGuard *fboGuard = nullptr;
    FramebufferObjectGuard *depthGuard = nullptr;
    // Points to the same guard as depthGuard when one packed buffer serves both, so code that
    // frees the two must compare them first.
    FramebufferObjectGuard *stencilGuard = nullptr;
    GLenum target = GL_TEXTURE_2D;
    // Stays at -1 by -1 when init finds no context or no framebuffer support.
    QSize size = QSize(-1, -1);
    ZTOpenGLFramebufferObjectFormat format;
    // The sample count after clamping, which later attachments ask for again. The count the driver
    // granted is in format and can be higher.
    int requestedSamples = 0;
    // Grows with each recorded error; nothing here empties it.
    QStringList errors;
    // The outcome of the latest completeness check. Each creation step overwrites it, so it speaks
    // for the framebuffer as a whole and not for one attachment.
    bool valid = false;
    // What could be attached, which may be less than what was asked for.
    Attachment attachment = NoAttachment;
    QOpenGLExtensions funcs;
    QVector<ColorAttachment> colorAttachments;

    ZTOpenGLFramebufferObject *q = nullptr;

    void init(const QSize &size, Attachment attachment, GLenum target, GLenum internalFormat,
              int samples, bool mipmap);
    void initTexture(int index);
    void initColorBuffer(int index, GLint *samples);
    void initDepthStencilAttachments(QOpenGLContext *context, Attachment attachment);
    bool checkFramebufferStatus(QOpenGLContext *context, const QString &arguments, int line,
                                const char *file, const char *function);
    void checkGLError(const QString &detail, const char *function, int line);
    void recordError(const QString &message, const QString &arguments, int line, const char *file,
                     const char *function);
    void recordStatusError(const QString &message, const QString &arguments, int line,
                           const char *file, const char *function);
};

// Builds one line from the message, the optional arguments and the source location, then stores it
// for errors(). Message "M" with arguments "idx=0" starts as "M, Arguments: idx=0", followed by
// the location suffix.
void ZTOpenGLFramebufferObject::Private::recordError(const QString &message, const QString &arguments,
                                                     int line, const char *file, const char *function)
{
    QString text = message;
    if (!arguments.isEmpty())
        text += QStringLiteral(", Arguments: ") + arguments;
    text += locationSuffix(function, file, line);
    // The caller reports the collected errors; the source location is the developers'.
    qDebug().noquote() << text;
    errors.append(text);
}

// Reads a single error and records it. A lost context is passed over, since from then on each call
// could report it again. The line comes from the caller because __LINE__ in here would name this
// method.
void ZTOpenGLFramebufferObject::Private::checkGLError(const QString &detail, const char *function, int line)
{
    const GLenum error = funcs.glGetError();
    if (error == GL_NO_ERROR || error == kContextLost)
        return;
    // The handler is called first and the error is still recorded below, so a caller without a
    // handler finds it in errors().
    if (error == GL_OUT_OF_MEMORY && outOfMemoryHandler())
        outOfMemoryHandler()(QStringLiteral("%1, File: %2:%3").arg(detail, QLatin1String(__FILE__)).arg(line));
    recordError(QStringLiteral("OpenGL Error: %1").arg(openGLErrorName(error)), detail, line, __FILE__, function);
}

// Unlike checkGLError this gathers the pending GL errors into one message, as several may explain
// why a framebuffer is incomplete. The bound on the loop keeps a lost context from holding it for
// ever.
void ZTOpenGLFramebufferObject::Private::recordStatusError(const QString &message, const QString &arguments,
                                                           int line, const char *file, const char *function)
{
    QString glErrors;
    for (int i = 0; i < kMaxDrainedErrors; ++i) {
        const GLenum error = funcs.glGetError();
        if (error == GL_NO_ERROR)
            break;
        glErrors += openGLErrorName(error) + QLatin1Char('\n');
        if (error == GL_OUT_OF_MEMORY && outOfMemoryHandler())
            outOfMemoryHandler()(QStringLiteral("%1, %2 File: %3:%4").arg(message, arguments, QLatin1String(file)).arg(line));
        // Tested after the name was added, so the message still says that the context was lost.
        if (error == kContextLost)
            break;
    }
    QString text = message;
    if (!glErrors.isEmpty())
        text += QStringLiteral(", GL Errors: ") + glErrors;
    if (!arguments.isEmpty())
        text += QStringLiteral(", Arguments: ") + arguments;
    text += locationSuffix(function, file, line);
    // The caller reports the collected errors; the source location is the developers'.
    qDebug().noquote() << text;
    errors.append(text);
}

// Checks the framebuffer bound at the moment, not one given by name, so the callers bind theirs
// first. An incomplete one is recorded with its reason and answered with false; without a context
// the answer is false and nothing is recorded.
bool ZTOpenGLFramebufferObject::Private::checkFramebufferStatus(QOpenGLContext *context, const QString &arguments,
                                                                int line, const char *file, const char *function)
{
    if (!context)
        return false;
    const GLenum status = funcs.glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_NO_ERROR || status == GL_FRAMEBUFFER_COMPLETE)
        return true;
    QString message;
    for (const NamedCode &entry : kStatusMessages) {
        if (entry.code == status)
            message = QLatin1String(entry.name);
    }
    // A status outside the table is shown as bare hexadecimal digits, for example 0x8d56 as
    // "8d56".
    if (message.isEmpty())
        message = QStringLiteral("ZTOpenGLFramebufferObject: An undefined error has occurred: %1").arg(status, 0, 16);
    recordStatusError(message, arguments, line, file, function);
    return false;
}

// Must run with the context current that will use the object. If there is none, or it lacks
// framebuffers, the members keep their defaults and the object stays invalid. On success the new
// framebuffer is still bound when this returns.
void ZTOpenGLFramebufferObject::Private::init(const QSize &sz, Attachment kind, GLenum textureTarget,
                                              GLenum internalFormat, int samples, bool mipmap)
{
    QOpenGLContext *ctx = QOpenGLContext::currentContext();
    if (!ctx)
        return;
    funcs.initializeOpenGLFunctions();
    if (!funcs.hasOpenGLFeature(QOpenGLFunctions::Framebuffers))
        return;

    // Samples need both extensions: one to allocate the multisampled buffer, the other to copy its
    // pixels into a plain one, since it cannot be read directly.
    const bool multisample = funcs.hasOpenGLExtension(QOpenGLExtensions::FramebufferMultisample);
    const bool blit = funcs.hasOpenGLExtension(QOpenGLExtensions::FramebufferBlit);
    // On desktop GL or ES 3 the count is held between 0 and the driver's maximum: with a maximum
    // of 8, 16 becomes 8 and -1 becomes 0. If either extension is missing it drops to 0. An older
    // ES context that has both keeps the request as it is, without asking for the maximum.
    if (multisample && blit && (!ctx->isOpenGLES() || ctx->format().majorVersion() >= 3)) {
        GLint maxSamples = 0;
        funcs.glGetIntegerv(kMaxSamples, &maxSamples);
        samples = qBound(0, samples, int(maxSamples));
    } else if (!(multisample && blit)) {
        samples = 0;
    }

    // The entry must be in the list before initTexture or initColorBuffer runs, as both find their
    // size and format by index.
    ColorAttachment color;
    color.size = sz;
    color.internalFormat = internalFormat;
    colorAttachments.append(color);
    size = sz;
    // The path that skips the clamping can still carry a negative count, which is cut to 0 here.
    requestedSamples = qMax(0, samples);
    target = textureTarget;

    // Old errors must go first, or the check after the bind would record them against this object.
    drainSilently(funcs);

    GLuint fbo = 0;
    funcs.glGenFramebuffers(1, &fbo);
    // Attachments go to the bound framebuffer, so this has to come before the texture and
    // renderbuffer steps.
    funcs.glBindFramebuffer(GL_FRAMEBUFFER, fbo ? fbo : ctx->defaultFramebufferObject());
    markBindingStale(ctx);

    checkGLError(QStringLiteral("size=%1,%2 attachment=%3 samples=%4").arg(sz.width()).arg(sz.height()).arg(int(kind)).arg(samples),
                 "init", __LINE__);

    // The mipmap flag must be in place before initTexture, which reads it from format to decide
    // whether to allocate the smaller levels.
    format.setTextureTarget(textureTarget);
    format.setInternalTextureFormat(internalFormat);
    format.setMipmap(mipmap);
    // Goes in as the request and comes back as the count the driver chose, which GL allows to be
    // higher. With a texture it stays 0.
    GLint granted = requestedSamples;
    if (requestedSamples == 0)
        initTexture(0);
    else
        initColorBuffer(0, &granted);
    format.setSamples(int(granted));

    // Comes after the color buffer because its last check judges color, depth and stencil together
    // and sets the final valid flag.
    initDepthStencilAttachments(ctx, kind);

    // Only a complete framebuffer gets a guard; a failed one is deleted at once, and isValid stays
    // false because the guard is null.
    if (valid)
        fboGuard = new FramebufferObjectGuard(ctx, fbo, freeFramebufferFunc);
    else
        funcs.glDeleteFramebuffers(1, &fbo);

    checkGLError(QStringLiteral("size=%1,%2 attachment=%3 samples=%4 internal_format=%5")
                     .arg(sz.width()).arg(sz.height()).arg(int(kind)).arg(samples).arg(internalFormat),
                 "init", __LINE__);
}

// Creates the texture for one entry and attaches it to the bound framebuffer. Besides init and
// addColorAttachment, bind calls it to replace a texture that takeTexture gave away.
void ZTOpenGLFramebufferObject::Private::initTexture(int index)
{
    QOpenGLContext *ctx = QOpenGLContext::currentContext();
    ColorAttachment &color = colorAttachments[index];
    GLuint texture = 0;
    funcs.glGenTextures(1, &texture);
    funcs.glBindTexture(target, texture);
    // GL's default minifying filter expects mipmaps, and a texture without them would then count
    // as incomplete and sample as black. Nearest works with or without the smaller levels.
    funcs.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    funcs.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Clamping lets sizes that are not powers of two work on ES 2, which does not allow them to
    // repeat.
    funcs.glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    funcs.glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    // No pixels are uploaded, but GL still checks that the pixel type suits the internal format.
    // So 10-bit formats name the packed type, 16-bit ones name shorts, and the others use bytes.
    GLenum pixelType = GL_UNSIGNED_BYTE;
    if (color.internalFormat == kRgb10A2 || color.internalFormat == kRgb10)
        pixelType = kUnsignedInt2101010Rev;
    else if (color.internalFormat == kRgb16 || color.internalFormat == kRgba16)
        pixelType = GL_UNSIGNED_SHORT;

    // OpenGL ES takes a BGRA texture's pixels only in its own order.
    const GLenum pixelFormat = color.internalFormat == kBgra ? kBgra : GLenum(GL_RGBA);
    // The null pointer reserves storage without filling it; the contents are undefined until
    // something clears or draws them.
    funcs.glTexImage2D(target, 0, GLint(color.internalFormat), color.size.width(), color.size.height(), 0,
                       pixelFormat, pixelType, nullptr);
    if (format.mipmap()) {
        int width = color.size.width();
        int height = color.size.height();
        int level = 0;
        // Halves both sides down to 1 by 1, never letting one reach 0. An 8 by 2 texture gets 4 by
        // 1, 2 by 1 and 1 by 1 as levels 1 to 3. With a level missing, the texture would be
        // incomplete for a mipmap filter.
        while (width > 1 || height > 1) {
            width = qMax(1, width >> 1);
            height = qMax(1, height >> 1);
            ++level;
            funcs.glTexImage2D(target, level, GLint(color.internalFormat), width, height, 0, pixelFormat,
                               pixelType, nullptr);
        }
    }
    // Drawing goes to level 0 only; the smaller levels are allocated but not filled here.
    funcs.glFramebufferTexture2D(GL_FRAMEBUFFER, kColorAttachment0 + GLenum(index), target, texture, 0);

    checkGLError(QStringLiteral("idx=%1").arg(index), "initTexture", __LINE__);
    // Leaves no texture bound, so later texture calls cannot change this one by accident.
    funcs.glBindTexture(target, 0);
    valid = checkFramebufferStatus(ctx, QString::number(index), __LINE__, __FILE__, "initTexture");
    // The guard takes over the name only once the framebuffer is complete. Otherwise the texture
    // is deleted and the entry stays in the list with a null guard.
    if (valid)
        color.guard = new FramebufferObjectGuard(ctx, texture, freeTextureFunc);
    else
        funcs.glDeleteTextures(1, &texture);
}

// The multisampled counterpart of initTexture. The samples argument is the request on entry and
// the driver's count on a successful return; on failure it is left alone.
void ZTOpenGLFramebufferObject::Private::initColorBuffer(int index, GLint *samples)
{
    QOpenGLContext *ctx = QOpenGLContext::currentContext();
    ColorAttachment &color = colorAttachments[index];
    GLenum storage = color.internalFormat;
    // Renderbuffer storage on ES needs a sized format, so plain GL_RGBA becomes 8 bits per channel
    // where the extension allows it and 4 bits otherwise. The 10-bit format without alpha is
    // swapped for the one with 2 bits of alpha.
    if (ctx->isOpenGLES()) {
        if (storage == GL_RGBA)
            storage = funcs.hasOpenGLExtension(QOpenGLExtensions::Sized8Formats) ? kRgba8 : kRgba4;
        else if (storage == kRgb10)
            storage = kRgb10A2;
    }
    GLuint buffer = 0;
    funcs.glGenRenderbuffers(1, &buffer);
    funcs.glBindRenderbuffer(GL_RENDERBUFFER, buffer);
    funcs.glRenderbufferStorageMultisample(GL_RENDERBUFFER, *samples, storage, color.size.width(),
                                           color.size.height());
    funcs.glFramebufferRenderbuffer(GL_FRAMEBUFFER, kColorAttachment0 + GLenum(index), GL_RENDERBUFFER, buffer);

    const QString detail = QStringLiteral("idx=%1, samples=%2").arg(index).arg(*samples);
    checkGLError(detail, "initColorBuffer", __LINE__);
    valid = checkFramebufferStatus(ctx, detail, __LINE__, __FILE__, "initColorBuffer");
    if (valid) {
        // The query goes to the bound renderbuffer, so nothing else may be bound between the
        // allocation and this line.
        funcs.glGetRenderbufferParameteriv(GL_RENDERBUFFER, kRenderbufferSamples, samples);
        color.guard = new FramebufferObjectGuard(ctx, buffer, freeRenderbufferFunc);
    } else {
        funcs.glDeleteRenderbuffers(1, &buffer);
    }
}

// Replaces the depth and stencil buffers of the bound framebuffer. A combined request first tries
// one packed buffer, then separate ones; what cannot be attached is dropped, and attachment tells
// what remains. Both init and setAttachment use it.
void ZTOpenGLFramebufferObject::Private::initDepthStencilAttachments(QOpenGLContext *ctx, Attachment kind)
{
    // Drop what is in place.
    funcs.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    funcs.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    // Both pointers are null on the first call from init. Later they may be one packed guard,
    // which must be freed once.
    if (depthGuard)
        depthGuard->free();
    if (stencilGuard && stencilGuard != depthGuard)
        stencilGuard->free();
    // Freed guards belong to Qt, and the failure path below does not assign these again, so old
    // pointers would dangle.
    depthGuard = nullptr;
    stencilGuard = nullptr;

    const bool multisample = funcs.hasOpenGLExtension(QOpenGLExtensions::FramebufferMultisample);
    // Allocates for whichever renderbuffer is bound, so it is called right after a bind. The
    // sample count has to agree with that of the color buffers, or the framebuffer is incomplete.
    auto storage = [&](GLenum internalFormat) {
        if (requestedSamples != 0 && multisample)
            funcs.glRenderbufferStorageMultisample(GL_RENDERBUFFER, requestedSamples, internalFormat,
                                                   size.width(), size.height());
        else
            funcs.glRenderbufferStorage(GL_RENDERBUFFER, internalFormat, size.width(), size.height());
    };

    // Zero stands for a buffer that does not exist; the branches below test it to see what is
    // still to be made.
    GLuint depthBuffer = 0;
    GLuint stencilBuffer = 0;
    if (kind == CombinedDepthStencil && funcs.hasOpenGLExtension(QOpenGLExtensions::PackedDepthStencil)) {
        funcs.glGenRenderbuffers(1, &depthBuffer);
        funcs.glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer);
        storage(kDepth24Stencil8);
        // Both names are equal from here on, which is how the code further down recognizes a
        // packed buffer.
        stencilBuffer = depthBuffer;
        funcs.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthBuffer);
        funcs.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencilBuffer);
        valid = checkFramebufferStatus(ctx, QStringLiteral("attachment=%1").arg(1), __LINE__, __FILE__,
                                       "initDepthStencilAttachments");
        if (!valid) {
            funcs.glDeleteRenderbuffers(1, &depthBuffer);
            // Setting both back to 0 lets the two branches below try separate buffers after the
            // packed one failed.
            stencilBuffer = depthBuffer = 0;
        }
    }
    // Reached for a plain depth request, and for a combined one when the packed buffer is
    // unsupported or was refused.
    if (depthBuffer == 0 && (kind == CombinedDepthStencil || kind == Depth)) {
        funcs.glGenRenderbuffers(1, &depthBuffer);
        funcs.glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer);
        // ES needs a sized depth format, 24 bits where supported and 16 otherwise; desktop GL may
        // pick the depth itself.
        if (ctx->isOpenGLES())
            storage(funcs.hasOpenGLExtension(QOpenGLExtensions::Depth24) ? kDepthComponent24 : GL_DEPTH_COMPONENT16);
        else
            storage(kDepthComponent);
        funcs.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthBuffer);
        valid = checkFramebufferStatus(ctx, QStringLiteral("attachment=%1").arg(int(kind)), __LINE__, __FILE__,
                                       "initDepthStencilAttachments");
        if (!valid) {
            funcs.glDeleteRenderbuffers(1, &depthBuffer);
            depthBuffer = 0;
        }
    }
    // A successful packed buffer has set the name already, so this makes a separate stencil buffer
    // only when that route was not taken.
    if (stencilBuffer == 0 && kind == CombinedDepthStencil) {
        funcs.glGenRenderbuffers(1, &stencilBuffer);
        funcs.glBindRenderbuffer(GL_RENDERBUFFER, stencilBuffer);
        storage(kStencilIndex8);
        funcs.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencilBuffer);
        valid = checkFramebufferStatus(ctx, QStringLiteral("attachment=%1").arg(1), __LINE__, __FILE__,
                                       "initDepthStencilAttachments");
        if (!valid) {
            funcs.glDeleteRenderbuffers(1, &stencilBuffer);
            stencilBuffer = 0;
        }
    }

    // Checks again what is left after failed buffers were removed. A combined request whose
    // stencil was refused can still end up valid with depth alone. For NoAttachment this is the
    // only check made here.
    valid = checkFramebufferStatus(ctx, QStringLiteral("attachment=%1").arg(int(kind)), __LINE__, __FILE__,
                                   "initDepthStencilAttachments");

    if (depthBuffer && stencilBuffer)
        attachment = CombinedDepthStencil;
    else if (depthBuffer)
        attachment = Depth;
    else
        attachment = NoAttachment;

    // Names pass to guards only when the whole framebuffer is complete.
    if (valid) {
        if (depthBuffer)
            depthGuard = new FramebufferObjectGuard(ctx, depthBuffer, freeRenderbufferFunc);
        // A packed buffer shares the depth guard; a second guard would delete the same GL name
        // twice.
        if (stencilBuffer)
            stencilGuard = stencilBuffer == depthBuffer
                               ? depthGuard
                               : new FramebufferObjectGuard(ctx, stencilBuffer, freeRenderbufferFunc);
    } else {
        if (depthBuffer)
            funcs.glDeleteRenderbuffers(1, &depthBuffer);
        // The comparison skips a packed buffer, which the lines above have deleted already.
        if (stencilBuffer && stencilBuffer != depthBuffer)
            funcs.glDeleteRenderbuffers(1, &stencilBuffer);
    }
    checkGLError(QStringLiteral("attachment=%1").arg(int(kind)), "initDepthStencilAttachments", __LINE__);
    // After this, format() reports the buffers that exist, not those requested.
    format.setAttachment(attachment);
}

// ---- Object ----

ZTOpenGLFramebufferObject::ZTOpenGLFramebufferObject(const QSize &size, GLenum target)
    : _d(new Private)
{
    _d->q = this;
    // The short form: a plain RGBA color texture without depth, stencil, samples or mipmaps.
    _d->init(size, NoAttachment, target, GL_RGBA, 0, false);
}

ZTOpenGLFramebufferObject::ZTOpenGLFramebufferObject(int width, int height, GLenum target)
    : ZTOpenGLFramebufferObject(QSize(width, height), target)
{
}

ZTOpenGLFramebufferObject::ZTOpenGLFramebufferObject(const QSize &size, Attachment attachment, GLenum target,
                                                     GLenum internalFormat)
    : _d(new Private)
{
    _d->q = this;
    // An internal format of 0 stands for GL_RGBA.
    _d->init(size, attachment, target, internalFormat ? internalFormat : GL_RGBA, 0, false);
}

ZTOpenGLFramebufferObject::ZTOpenGLFramebufferObject(int width, int height, Attachment attachment,
                                                     GLenum target, GLenum internalFormat)
    : ZTOpenGLFramebufferObject(QSize(width, height), attachment, target, internalFormat)
{
}

ZTOpenGLFramebufferObject::ZTOpenGLFramebufferObject(const QSize &size, const ZTOpenGLFramebufferObjectFormat &format)
    : _d(new Private)
{
    _d->q = this;
    // These are requests. The format() of the finished object can differ from the one passed in,
    // for example with fewer samples after clamping or without a stencil buffer.
    _d->init(size, format.attachment(), format.textureTarget(), format.internalTextureFormat(),
             format.samples(), format.mipmap());
}

ZTOpenGLFramebufferObject::ZTOpenGLFramebufferObject(int width, int height, const ZTOpenGLFramebufferObjectFormat &format)
    : ZTOpenGLFramebufferObject(QSize(width, height), format)
{
}

// Works without a current context too: the guards then wait in the share group until one of its
// contexts can delete the GL objects.
ZTOpenGLFramebufferObject::~ZTOpenGLFramebufferObject()
{
    QOpenGLContext *ctx = QOpenGLContext::currentContext();
    // Goes back to the context's default framebuffer first, so drawing does not continue into an
    // object about to vanish.
    if (ctx && isBound())
        release();
    for (Private::ColorAttachment &color : _d->colorAttachments) {
        if (color.guard)
            color.guard->free();
    }
    _d->colorAttachments.clear();
    if (_d->depthGuard)
        _d->depthGuard->free();
    // A packed buffer was freed through depthGuard, and that pointer may be dead by now, so it is
    // compared but not used.
    if (_d->stencilGuard && _d->stencilGuard != _d->depthGuard)
        _d->stencilGuard->free();
    if (_d->fboGuard)
        _d->fboGuard->free();
    // After release() the property is null already. This covers an object recorded as current
    // while another framebuffer was bound by a direct GL call; its address must not outlive it.
    if (ctx && currentObject(ctx) == this) {
        markBindingStale(ctx);
        setCurrentObject(ctx, nullptr);
    }
}

ZTOpenGLFramebufferObjectFormat ZTOpenGLFramebufferObject::format() const { return _d->format; }

// The guard's id turns 0 when Qt destroys the share group before this object, so a framebuffer
// that was complete once can become invalid later.
bool ZTOpenGLFramebufferObject::isValid() const
{
    return _d->valid && _d->fboGuard && _d->fboGuard->id();
}

// Asks GL instead of reading the context property, so a bind made elsewhere by direct calls is
// noticed.
bool ZTOpenGLFramebufferObject::isBound() const
{
    QOpenGLContext *ctx = QOpenGLContext::currentContext();
    if (!ctx)
        return false;
    GLint binding = 0;
    ctx->functions()->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
    return _d->fboGuard && GLuint(binding) == _d->fboGuard->id();
}

// Makes the object the drawing target and records it on the context. It returns false without
// binding when the object is invalid or no context is current.
bool ZTOpenGLFramebufferObject::bind()
{
    if (!isValid())
        return false;
    QOpenGLContext *ctx = QOpenGLContext::currentContext();
    if (!ctx)
        return false;
    _d->funcs.glBindFramebuffer(GL_FRAMEBUFFER, _d->fboGuard->id());
    markBindingStale(ctx);
    setCurrentObject(ctx, this);
    // Textures given away by takeTexture are replaced here with new ones whose contents are
    // undefined. This must follow the bind, as initTexture attaches to the bound framebuffer.
    // Multisampled objects have no textures to replace.
    if (_d->format.samples() == 0) {
        for (int i = 0; i < _d->colorAttachments.size(); ++i) {
            if (!_d->colorAttachments.at(i).guard)
                _d->initTexture(i);
        }
    }
    // Creating a replacement texture can fail and change the flag since the test at the top.
    return _d->valid;
}

// Binds the context's default framebuffer without asking whether this object was the bound one.
bool ZTOpenGLFramebufferObject::release()
{
    if (!isValid())
        return false;
    QOpenGLContext *ctx = QOpenGLContext::currentContext();
    if (!ctx)
        return false;
    // The default is not always 0: inside a QOpenGLWidget it is the widget's own framebuffer, so
    // Qt is asked for it.
    _d->funcs.glBindFramebuffer(GL_FRAMEBUFFER, ctx->defaultFramebufferObject());
    markBindingStale(ctx);
    setCurrentObject(ctx, nullptr);
    return true;
}

// Does what release() does, without the need for a valid object.
bool ZTOpenGLFramebufferObject::bindDefault()
{
    QOpenGLContext *ctx = QOpenGLContext::currentContext();
    if (!ctx)
        return false;
    ctx->functions()->glBindFramebuffer(GL_FRAMEBUFFER, ctx->defaultFramebufferObject());
    markBindingStale(ctx);
    setCurrentObject(ctx, nullptr);
    return true;
}

QSize ZTOpenGLFramebufferObject::size() const { return _d->size; }

QVector<QSize> ZTOpenGLFramebufferObject::sizes() const
{
    QVector<QSize> result;
    for (const Private::ColorAttachment &color : _d->colorAttachments)
        result.append(color.size);
    return result;
}

// An object without a framebuffer answers 0.
GLuint ZTOpenGLFramebufferObject::handle() const { return _d->fboGuard ? _d->fboGuard->id() : 0; }

// A multisampled object has a renderbuffer and so answers 0. So does one whose texture was taken,
// until the next bind creates another.
GLuint ZTOpenGLFramebufferObject::texture() const
{
    if (_d->format.samples() != 0 || _d->colorAttachments.isEmpty())
        return 0;
    const FramebufferObjectGuard *guard = _d->colorAttachments.first().guard;
    return guard ? guard->id() : 0;
}

// A taken texture keeps its place as a 0, so positions still match the attachment indexes. A
// multisampled object gives an empty list.
QVector<GLuint> ZTOpenGLFramebufferObject::textures() const
{
    QVector<GLuint> ids;
    if (_d->format.samples() != 0)
        return ids;
    for (const Private::ColorAttachment &color : _d->colorAttachments)
        ids.append(color.guard ? color.guard->id() : 0);
    return ids;
}

GLuint ZTOpenGLFramebufferObject::takeTexture() { return takeTexture(0); }

// Hands one color texture to the caller, who must then delete it in GL. It returns 0 for an
// invalid or multisampled object, an index out of range, or a texture already taken.
GLuint ZTOpenGLFramebufferObject::takeTexture(int index)
{
    if (!isValid() || _d->format.samples() != 0 || index < 0 || index >= _d->colorAttachments.size())
        return 0;
    QOpenGLContext *ctx = QOpenGLContext::currentContext();
    // The texture should not still be a drawing target when its new owner samples it. Framebuffer
    // numbers mean something only within their share group, so the groups are compared before the
    // bound number is.
    if (ctx && _d->fboGuard && ctx->shareGroup() == _d->fboGuard->group() && isBound())
        release();
    Private::ColorAttachment &color = _d->colorAttachments[index];
    if (!color.guard)
        return 0;
    // Read before freeTaken, which may destroy the guard.
    const GLuint id = color.guard->id();
    // The caller owns the texture now.
    color.guard->freeTaken();
    // The null guard is what makes the next bind create a fresh texture for this entry.
    color.guard = nullptr;
    return id;
}

ZTOpenGLFramebufferObject::Attachment ZTOpenGLFramebufferObject::attachment() const
{
    return _d->valid ? _d->attachment : NoAttachment;
}

// Swaps the depth and stencil buffers; what they held is lost. Nothing happens when the kind is
// already in place, the object is invalid or no context is current. The framebuffer is bound
// afterwards.
void ZTOpenGLFramebufferObject::setAttachment(Attachment kind)
{
    QOpenGLContext *ctx = QOpenGLContext::currentContext();
    if (kind == _d->attachment || !isValid() || !ctx)
        return;
    _d->funcs.glBindFramebuffer(GL_FRAMEBUFFER, _d->fboGuard->id());
    markBindingStale(ctx);
    _d->initDepthStencilAttachments(ctx, kind);
}

// Adds a further color buffer at the next index. It goes to whichever framebuffer is bound, so
// this object must be bound before the call. A format of 0 means GL_RGBA.
void ZTOpenGLFramebufferObject::addColorAttachment(const QSize &size, GLenum internalFormat)
{
    if (!_d->funcs.hasOpenGLFeature(QOpenGLFunctions::MultipleRenderTargets)) {
        qWarning("Multiple render targets not supported, ignoring extra color attachment request");
        return;
    }
    Private::ColorAttachment color;
    color.size = size;
    color.internalFormat = internalFormat ? internalFormat : GL_RGBA;
    // Appended first because the creation methods look the entry up by its index. With one
    // attachment in place, the new one gets index 1.
    _d->colorAttachments.append(color);
    if (_d->requestedSamples == 0) {
        _d->initTexture(_d->colorAttachments.size() - 1);
    } else {
        // Asks for the same count as the first attachment, since differing counts make a
        // framebuffer incomplete. The granted number ends in this local copy.
        GLint samples = _d->requestedSamples;
        _d->initColorBuffer(_d->colorAttachments.size() - 1, &samples);
    }
}

void ZTOpenGLFramebufferObject::addColorAttachment(int width, int height, GLenum internalFormat)
{
    addColorAttachment(QSize(width, height), internalFormat);
}

QStringList ZTOpenGLFramebufferObject::errors() const { return _d->errors; }

// Answers for the current context, and false if there is none.
bool ZTOpenGLFramebufferObject::hasOpenGLFramebufferObjects()
{
    QOpenGLContext *ctx = QOpenGLContext::currentContext();
    return ctx && ctx->functions()->hasOpenGLFeature(QOpenGLFunctions::Framebuffers);
}

bool ZTOpenGLFramebufferObject::hasOpenGLFramebufferBlit()
{
    if (!QOpenGLContext::currentContext())
        return false;
    // Extensions belong to a context, so they are looked up anew for the current one.
    QOpenGLExtensions extensions(QOpenGLContext::currentContext());
    return extensions.hasOpenGLExtension(QOpenGLExtensions::FramebufferBlit);
}

// Replaces the handler for the whole process. An empty handler brings back the plain log output in
// blitCheck.
void ZTOpenGLFramebufferObject::setErrorHandler(const Handler &handler) { errorHandler() = handler; }
void ZTOpenGLFramebufferObject::setOutOfMemoryHandler(const Handler &handler) { outOfMemoryHandler() = handler; }

// ---- Blits ----

namespace {

// The static blits have no object whose error list they could fill, so an error goes to the error
// handler, or to the log when none is set. Running out of memory also calls its own handler first.
void blitCheck(QOpenGLFunctions *funcs, int line)
{
    const GLenum error = funcs->glGetError();
    if (error == GL_NO_ERROR || error == kContextLost)
        return;
    const QString path = QLatin1String(__FILE__);
    if (error == GL_OUT_OF_MEMORY && outOfMemoryHandler())
        outOfMemoryHandler()(QStringLiteral("%1, File: %2:%3").arg(QStringLiteral("blitFramebuffer"), path).arg(line));
    if (errorHandler())
        errorHandler()(QStringLiteral("OpenGL Error: %1. %2 File: %3:%4")
                           .arg(openGLErrorName(error), QStringLiteral("blitFramebuffer"), path).arg(line));
    else {
        qWarning().noquote() << QStringLiteral("OpenGL Error: %1 while copying a frame buffer").arg(openGLErrorName(error));
        qDebug().nospace().noquote() << "blitFramebuffer, File: " << path << ":" << line;
    }
}

} // namespace

// Copies a rectangle between two framebuffers, scaling if the sizes differ. A null target or
// source means the context's default framebuffer. Without a context or blit support it returns
// silently and copies nothing.
void ZTOpenGLFramebufferObject::blitFramebuffer(ZTOpenGLFramebufferObject *target, const QRect &targetRect,
                                                ZTOpenGLFramebufferObject *source, const QRect &sourceRect,
                                                GLbitfield buffers, GLenum filter, int readIndex, int drawIndex,
                                                FramebufferRestorePolicy restorePolicy)
{
    QOpenGLContext *ctx = QOpenGLContext::currentContext();
    if (!ctx)
        return;
    QOpenGLExtensions extensions(ctx);
    if (!extensions.hasOpenGLExtension(QOpenGLExtensions::FramebufferBlit))
        return;

    // The binding is queried only when it is to be restored, which spares the other policies a
    // round trip to the driver.
    GLint previous = 0;
    if (restorePolicy == RestoreFrameBufferBinding)
        extensions.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);

    // GL wants the edge after the last pixel, while QRect::right() names the last pixel itself.
    // Left 10 and width 5 give 10 to 15, where right() would answer 14.
    const int sx0 = sourceRect.left();
    const int sx1 = sourceRect.left() + sourceRect.width();
    const int sy0 = sourceRect.top();
    const int sy1 = sourceRect.top() + sourceRect.height();
    const int tx0 = targetRect.left();
    const int tx1 = targetRect.left() + targetRect.width();
    const int ty0 = targetRect.top();
    const int ty1 = targetRect.top() + targetRect.height();

    // Reports errors left by earlier calls under this line, so that the later checks concern the
    // blit alone.
    blitCheck(&extensions, __LINE__);
    const GLuint defaultFbo = ctx->defaultFramebufferObject();
    // Reading and drawing have separate binding points, which lets the source and the target be
    // bound at the same time.
    extensions.glBindFramebuffer(kReadFramebuffer, source ? source->handle() : defaultFbo);
    extensions.glBindFramebuffer(kDrawFramebuffer, target ? target->handle() : defaultFbo);
    const bool mrt = extensions.hasOpenGLFeature(QOpenGLFunctions::MultipleRenderTargets);
    if (mrt) {
        // Picks which color attachment is read; the index counts from 0.
        extensions.glReadBuffer(kColorAttachment0 + GLenum(readIndex));
        if (target) {
            const GLenum drawBuffer = kColorAttachment0 + GLenum(drawIndex);
            extensions.glDrawBuffers(1, &drawBuffer);
        }
    }
    blitCheck(&extensions, __LINE__);
    // A multisampled source is averaged down by this call, for which GL requires both rectangles
    // to have the same size. Depth and stencil buffers can be copied with GL_NEAREST only.
    extensions.glBlitFramebuffer(sx0, sy0, sx1, sy1, tx0, ty0, tx1, ty1, buffers, filter);
    blitCheck(&extensions, __LINE__);
    // The read buffer is stored in the framebuffer bound for reading, so it must go back to
    // attachment 0 before the switch below binds another one.
    if (mrt)
        extensions.glReadBuffer(kColorAttachment0);
    switch (restorePolicy) {
    case RestoreFramebufferBindingToDefault:
        // Binding GL_FRAMEBUFFER sets the read and the draw binding together, which ends the split
        // made above.
        extensions.glBindFramebuffer(GL_FRAMEBUFFER, defaultFbo);
        break;
    case RestoreFrameBufferBinding:
        extensions.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
        break;
    // The source stays bound for reading and the target for drawing; the caller has to bind what
    // it needs next.
    case DontRestoreFramebufferBinding:
        break;
    }
    blitCheck(&extensions, __LINE__);
}

void ZTOpenGLFramebufferObject::blitFramebuffer(ZTOpenGLFramebufferObject *target, const QRect &targetRect,
                                                ZTOpenGLFramebufferObject *source, const QRect &sourceRect,
                                                GLbitfield buffers, GLenum filter, int readIndex, int drawIndex)
{
    blitFramebuffer(target, targetRect, source, sourceRect, buffers, filter, readIndex, drawIndex,
                    RestoreFrameBufferBinding);
}

void ZTOpenGLFramebufferObject::blitFramebuffer(ZTOpenGLFramebufferObject *target, const QRect &targetRect,
                                                ZTOpenGLFramebufferObject *source, const QRect &sourceRect,
                                                GLbitfield buffers, GLenum filter)
{
    blitFramebuffer(target, targetRect, source, sourceRect, buffers, filter, 0, 0, RestoreFrameBufferBinding);
}

void ZTOpenGLFramebufferObject::blitFramebuffer(ZTOpenGLFramebufferObject *target,
                                                ZTOpenGLFramebufferObject *source, GLbitfield buffers,
                                                GLenum filter)
{
    // With both null there would be no size to take and nothing to copy.
    if (!target && !source)
        return;
    QSize targetSize = target ? target->size() : QSize();
    QSize sourceSize = source ? source->size() : QSize();
    // The default framebuffer has no size here, so it borrows the other's: a null target with a 64
    // by 32 source copies 64 by 32 to its origin. Two objects of different sizes are scaled.
    if (targetSize.isEmpty())
        targetSize = sourceSize;
    else if (sourceSize.isEmpty())
        sourceSize = targetSize;
    blitFramebuffer(target, QRect(QPoint(0, 0), targetSize), source, QRect(QPoint(0, 0), sourceSize),
                    buffers, filter);
}

// ---- Read-back ----

namespace {

// Reads from the framebuffer bound for reading. Each case pairs an image format with the GL layout
// that has the same bits, so pixels land in the image without conversion; changing one of the pair
// alone would swap or distort channels.
QImage readFramebufferImage(QOpenGLContext *ctx, const QSize &size, GLenum internalFormat, bool includeAlpha,
                            bool flip)
{
    QOpenGLFunctions *funcs = ctx->functions();
    drainSilently(*funcs);
    const int w = size.width();
    const int h = size.height();
    // The BGRA order and packed pixel types came with desktop GL 1.2. Version 1.1 fails both
    // comparisons, while 3.0 passes by its major number.
    const bool desktop12 = !ctx->isOpenGLES()
                           && (ctx->format().majorVersion() >= 2 || ctx->format().minorVersion() >= 2);
    QImage image;
    switch (internalFormat) {
    case GL_RGB:
    case kRgb8:
        image = QImage(w, h, desktop12 ? QImage::Format_RGB32 : QImage::Format_RGBX8888);
        if (desktop12)
            funcs->glReadPixels(0, 0, w, h, kBgra, kUnsignedInt8888Rev, image.bits());
        else
            funcs->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        break;
    case kRgb10:
        image = QImage(w, h, QImage::Format_BGR30);
        funcs->glReadPixels(0, 0, w, h, GL_RGBA, kUnsignedInt2101010Rev, image.bits());
        break;
    case kRgb10A2:
        // The pixel data is the same with or without alpha; the image format decides whether the
        // two alpha bits are used or ignored.
        image = QImage(w, h, includeAlpha ? QImage::Format_A2BGR30_Premultiplied : QImage::Format_BGR30);
        funcs->glReadPixels(0, 0, w, h, GL_RGBA, kUnsignedInt2101010Rev, image.bits());
        break;
    case kRgb16:
        image = QImage(w, h, QImage::Format_RGBX64);
        funcs->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_SHORT, image.bits());
        break;
    case kRgba16:
        image = QImage(w, h, includeAlpha ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBX64);
        funcs->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_SHORT, image.bits());
        break;
    default:
        // Covers GL_RGBA and whatever has no case above. The packed BGRA read matches Qt's 32-bit
        // ARGB value in either byte order; the other path reads bytes in RGBA order.
        if (desktop12) {
            image = QImage(w, h, includeAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
            funcs->glReadPixels(0, 0, w, h, kBgra, kUnsignedInt8888Rev, image.bits());
        } else {
            image = QImage(w, h, includeAlpha ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBX8888);
            funcs->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        }
        break;
    }
    // GL's first row is the bottom one and QImage's is the top one, so an upright picture needs
    // the vertical mirroring.
    return flip ? image.mirrored() : image;
}

} // namespace

QImage ZTOpenGLFramebufferObject::toImage() const { return toImage(true, 0); }

QImage ZTOpenGLFramebufferObject::toImage(bool flipped) const { return toImage(flipped, 0); }

// Returns a null image when the object is invalid, no context is current or the index is out of
// range.
QImage ZTOpenGLFramebufferObject::toImage(bool flipped, int index) const
{
    if (!_d->valid)
        return QImage();
    QOpenGLContext *ctx = QOpenGLContext::currentContext();
    if (!ctx) {
        qDebug("ZTOpenGLFramebufferObject::toImage() called without a current context");
        return QImage();
    }
    if (index < 0 || index >= _d->colorAttachments.size()) {
        qDebug("ZTOpenGLFramebufferObject::toImage() called for missing color attachment");
        return QImage();
    }
    GLint previous = 0;
    _d->funcs.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    const bool wasBound = GLuint(previous) == handle();
    // The bind is needed because glReadPixels has no framebuffer argument. It can also create a
    // texture in place of a taken one, hence the cast from const.
    if (!wasBound)
        const_cast<ZTOpenGLFramebufferObject *>(this)->bind();

    QImage image;
    const bool mrt = _d->funcs.hasOpenGLFeature(QOpenGLFunctions::MultipleRenderTargets);
    const Private::ColorAttachment &color = _d->colorAttachments.at(index);
    // Multisampled pixels cannot be read directly, so they are first averaged into a temporary
    // object of the same size and internal format.
    if (_d->format.samples() != 0) {
        ZTOpenGLFramebufferObjectFormat resolveFormat;
        resolveFormat.setInternalTextureFormat(color.internalFormat);
        // Without multiple render targets there is just the first attachment, so its size and
        // index 0 are used.
        const QSize resolveSize = mrt ? color.size : _d->size;
        const int readIndex = mrt ? index : 0;
        ZTOpenGLFramebufferObject resolve(resolveSize, resolveFormat);
        blitFramebuffer(&resolve, QRect(QPoint(0, 0), resolveSize),
                        const_cast<ZTOpenGLFramebufferObject *>(this), QRect(QPoint(0, 0), resolveSize),
                        GL_COLOR_BUFFER_BIT, GL_NEAREST, readIndex, 0, RestoreFrameBufferBinding);
        // The temporary object has 0 samples, so this second call takes one of the plain branches
        // and the recursion ends there.
        image = resolve.toImage(flipped);
    } else if (mrt) {
        _d->funcs.glReadBuffer(kColorAttachment0 + GLenum(index));
        image = readFramebufferImage(ctx, color.size, color.internalFormat, true, flipped);
        // Other reads from this framebuffer expect attachment 0, so the choice of index is undone.
        _d->funcs.glReadBuffer(kColorAttachment0);
    } else {
        const Private::ColorAttachment &first = _d->colorAttachments.first();
        image = readFramebufferImage(ctx, first.size, first.internalFormat, true, flipped);
    }

    // An object bound just for this read gives way to the earlier framebuffer; a previous binding
    // of 0 is replaced by the context's default.
    if (!wasBound)
        _d->funcs.glBindFramebuffer(GL_FRAMEBUFFER, previous ? GLuint(previous) : ctx->defaultFramebufferObject());
    return image;
}

} // namespace zentrel
