// Frame-buffer objects on real OpenGL ES 3.2 and desktop 4.5 contexts (Mesa under Xvfb).
#include "graphics/ZTOpenGLFramebufferObject.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>

#include <gtest/gtest.h>

#include <memory>

using namespace zentrel;

namespace {

// Draws known colours into frame-buffer objects on a real context and reads them back as images,
// once for each context kind in the parameter list. SetUp makes an off-screen surface and a
// context current and then collects Qt warnings in g_warnings; a kind that can't be created is
// skipped. TearDown puts the message handler back, clears the class-wide error handler and
// releases the context. The last test relies on that release, since it needs a thread with no
// current context.
struct ContextKind
{
    const char *name;
    QSurfaceFormat::RenderableType type;
    int major;
    int minor;
};

// Global because a Qt message handler is a plain function without user data. SetUp empties it, so
// a test sees just its own warnings.
QStringList g_warnings;

void recordWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        g_warnings << message;
}

class FramebufferObjectTest : public ::testing::TestWithParam<ContextKind>
{
protected:
    void SetUp() override
    {
        // The format goes to both the surface and the context before create(), since a later
        // change would not affect what was created.
        QSurfaceFormat format;
        format.setRenderableType(GetParam().type);
        format.setVersion(GetParam().major, GetParam().minor);
        if (GetParam().type == QSurfaceFormat::OpenGL)
            format.setProfile(QSurfaceFormat::CompatibilityProfile);
        surface.setFormat(format);
        surface.create();
        context.setFormat(format);
        // After a skip TearDown still runs: previousHandler is null then, which gives Qt's default
        // handler back, and there may be no current context to release.
        if (!context.create() || !context.makeCurrent(&surface))
            GTEST_SKIP() << "no " << GetParam().name << " context here";
        gl = context.extraFunctions();
        g_warnings.clear();
        previousHandler = qInstallMessageHandler(recordWarnings);
    }
    void TearDown() override
    {
        qInstallMessageHandler(previousHandler);
        // The handler is static and may hold a lambda that refers to locals of the finished test,
        // so it must not survive into the next one.
        ZTOpenGLFramebufferObject::setErrorHandler(nullptr);
        if (QOpenGLContext::currentContext())
            context.doneCurrent();
    }

    // Converts first, so that pixels compare with qRgb() whatever format toImage() returned.
    QRgb pixelAt(const QImage &image, int x, int y) { return image.convertToFormat(QImage::Format_ARGB32).pixel(x, y); }

    // Declared before the context and therefore destroyed after it.
    QOffscreenSurface surface;
    QOpenGLContext context;
    // Belongs to the context and is valid as long as the context is.
    QOpenGLExtraFunctions *gl = nullptr;
    QtMessageHandler previousHandler = nullptr;
};

} // namespace

TEST_P(FramebufferObjectTest, PlainObjectClearsAndReadsBackFlipped)
{
    // Width and height differ, so swapping them would show in the sizes below.
    ZTOpenGLFramebufferObject fbo(64, 32);
    ASSERT_TRUE(fbo.isValid()) << fbo.errors().join('\n').toStdString();
    EXPECT_TRUE(fbo.errors().isEmpty());
    EXPECT_TRUE(fbo.isBound()) << "a new object stays bound";
    EXPECT_FALSE(context.property("qgl_current_fbo").value<void *>()) << "but is not recorded";
    EXPECT_NE(fbo.texture(), 0u);
    EXPECT_EQ(fbo.textures().size(), 1);
    EXPECT_EQ(fbo.size(), QSize(64, 32));

    ASSERT_TRUE(fbo.bind());
    EXPECT_EQ(context.property("qgl_current_fbo").value<void *>(), &fbo);
    gl->glClearColor(1, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    // The scissor box limits the second clear to one row; without it the blue would cover the red.
    gl->glEnable(GL_SCISSOR_TEST);
    gl->glScissor(0, 0, 64, 1); // the bottom row in GL is the last row of the image
    gl->glClearColor(0, 0, 1, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    gl->glDisable(GL_SCISSOR_TEST);
    const QImage image = fbo.toImage();
    ASSERT_EQ(image.size(), QSize(64, 32));
    if (context.isOpenGLES()) {
        EXPECT_EQ(image.format(), QImage::Format_RGBA8888_Premultiplied);
    }
    EXPECT_EQ(pixelAt(image, 3, 0), qRgb(255, 0, 0));
    EXPECT_EQ(pixelAt(image, 3, 31), qRgb(0, 0, 255));
    EXPECT_TRUE(fbo.release());
    EXPECT_FALSE(context.property("qgl_current_fbo").value<void *>());
    EXPECT_FALSE(fbo.isBound());
}

TEST_P(FramebufferObjectTest, MultisampleObject)
{
    ZTOpenGLFramebufferObjectFormat format;
    // Four samples are a request: the driver may grant more, hence the check for at least 4.
    format.setSamples(4);
    ZTOpenGLFramebufferObject fbo(QSize(32, 32), format);
    ASSERT_TRUE(fbo.isValid()) << fbo.errors().join('\n').toStdString();
    EXPECT_GE(fbo.format().samples(), 4) << "the granted count";
    EXPECT_TRUE(fbo.textures().isEmpty());
    EXPECT_EQ(fbo.texture(), 0u);
    EXPECT_EQ(fbo.takeTexture(), 0u);

    ASSERT_TRUE(fbo.bind());
    gl->glClearColor(0, 1, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    // Unbinds the object, so toImage() has to bind what it needs for the resolve and then restore
    // the binding read here.
    ZTOpenGLFramebufferObject::bindDefault();
    const GLint before = [this] { GLint b = 0; gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &b); return b; }();
    const QImage image = fbo.toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(pixelAt(image, 16, 16), qRgb(0, 255, 0)) << "the resolved image";
    // Starts at -1, which no binding has, so a query that writes nothing can't pass for an
    // unchanged binding.
    GLint after = -1;
    gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &after);
    EXPECT_EQ(after, before) << "the previous binding stays";
}

TEST_P(FramebufferObjectTest, TakenTextureIsReplacedOnBind)
{
    // Held by pointer so that the object can be destroyed while the test still looks at the
    // texture it gave away.
    auto fbo = std::make_unique<ZTOpenGLFramebufferObject>(16, 16);
    ASSERT_TRUE(fbo->isValid());
    const GLuint taken = fbo->takeTexture();
    ASSERT_NE(taken, 0u);
    EXPECT_EQ(fbo->texture(), 0u);
    ASSERT_TRUE(fbo->bind());
    EXPECT_NE(fbo->texture(), 0u);
    // GL doesn't hand out a name still in use, so a new texture must have another name than the
    // taken one.
    EXPECT_NE(fbo->texture(), taken);
    fbo.reset();
    EXPECT_TRUE(gl->glIsTexture(taken)) << "the caller owns the taken texture";
    gl->glDeleteTextures(1, &taken);
}

TEST_P(FramebufferObjectTest, DepthStencilAttachment)
{
    ZTOpenGLFramebufferObject fbo(QSize(16, 16), ZTOpenGLFramebufferObject::CombinedDepthStencil);
    ASSERT_TRUE(fbo.isValid()) << fbo.errors().join('\n').toStdString();
    EXPECT_EQ(fbo.attachment(), ZTOpenGLFramebufferObject::CombinedDepthStencil);
    // Dropping the attachment leaves the colour texture, which is enough for a complete buffer.
    fbo.setAttachment(ZTOpenGLFramebufferObject::NoAttachment);
    EXPECT_EQ(fbo.attachment(), ZTOpenGLFramebufferObject::NoAttachment);
    EXPECT_TRUE(fbo.isValid());
}

TEST_P(FramebufferObjectTest, IncompleteBufferRecordsItsText)
{
    ZTOpenGLFramebufferObject fbo(0, 0);
    EXPECT_FALSE(fbo.isValid());
    ASSERT_FALSE(fbo.errors().isEmpty());
    const QString text = fbo.errors().first();
    EXPECT_TRUE(text.startsWith(QStringLiteral("ZTOpenGLFramebufferObject: "))) << text.toStdString();
    // The match stops before the line number, so edits to the source file don't break it.
    EXPECT_TRUE(text.contains(QStringLiteral(", Arguments: 0, Function initTexture, File ZTOpenGLFramebufferObject.cpp, Line ")))
        << text.toStdString();
    // The caller reports the list; the source location stays out of the warnings a run prints.
    EXPECT_FALSE(g_warnings.contains(text));
    EXPECT_TRUE(fbo.toImage().isNull());
    EXPECT_FALSE(fbo.bind());
}

TEST_P(FramebufferObjectTest, BlitToTheDefaultFramebuffer)
{
    ZTOpenGLFramebufferObject source(8, 8);
    ASSERT_TRUE(source.bind());
    gl->glClearColor(1, 1, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    ZTOpenGLFramebufferObject target(8, 8);
    ASSERT_TRUE(target.isValid());
    ZTOpenGLFramebufferObject::blitFramebuffer(&target, &source);
    ZTOpenGLFramebufferObject::blitFramebuffer(nullptr, &source); // into the default buffer
    // Two null arguments must raise no GL error; the check below covers all three blits.
    ZTOpenGLFramebufferObject::blitFramebuffer(nullptr, nullptr);
    EXPECT_EQ(gl->glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(pixelAt(target.toImage(), 4, 4), qRgb(255, 255, 0));
    EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join('\n').toStdString();
}

TEST_P(FramebufferObjectTest, FailingBlitGoesToTheHandlerOrAWarning)
{
    ZTOpenGLFramebufferObject source(8, 8);
    ZTOpenGLFramebufferObject target(8, 8);
    // Depth with linear filtering is an invalid operation.
    const auto failingBlit = [&] {
        ZTOpenGLFramebufferObject::blitFramebuffer(&target, QRect(0, 0, 8, 8), &source, QRect(0, 0, 8, 8),
                                                   GL_DEPTH_BUFFER_BIT, GL_LINEAR);
    };
    failingBlit();
    ASSERT_FALSE(g_warnings.isEmpty());
    EXPECT_EQ(g_warnings.first(), QStringLiteral("OpenGL Error: GL_INVALID_OPERATION while copying a frame buffer"));

    QStringList handled;
    ZTOpenGLFramebufferObject::setErrorHandler([&](const QString &text) { handled << text; });
    // Emptied before the second blit, so an empty list afterwards proves that an installed handler
    // replaces the warning.
    g_warnings.clear();
    failingBlit();
    ASSERT_EQ(handled.size(), 1);
    EXPECT_TRUE(handled.first().startsWith(QStringLiteral("OpenGL Error: GL_INVALID_OPERATION. blitFramebuffer File: ")));
    EXPECT_TRUE(g_warnings.isEmpty());
    // The blit is static and its errors are not entered in the lists of the two objects.
    EXPECT_TRUE(source.errors().isEmpty());
    EXPECT_TRUE(target.errors().isEmpty());
}

// The row's name becomes part of the test's name, so it may hold letters, digits and underscores
// but no spaces or dots.
INSTANTIATE_TEST_SUITE_P(Contexts, FramebufferObjectTest,
                         ::testing::Values(ContextKind{"OpenGLES32", QSurfaceFormat::OpenGLES, 3, 2},
                                           ContextKind{"Desktop45", QSurfaceFormat::OpenGL, 4, 5}),
                         [](const ::testing::TestParamInfo<ContextKind> &info) { return std::string(info.param.name); });

// No error gives an empty text. A code without a name is printed in hex without a prefix: 0x0503
// ends in 503.
TEST(FramebufferObjectNames, ErrorNames)
{
    EXPECT_EQ(openGLErrorName(0), QString());
    EXPECT_EQ(openGLErrorName(0x0502), QStringLiteral("GL_INVALID_OPERATION"));
    EXPECT_EQ(openGLErrorName(0x8031), QStringLiteral("GL_TABLE_TOO_LARGE1"));
    EXPECT_EQ(openGLErrorName(0x0503), QStringLiteral("GL Unknown 503"));
}

TEST(FramebufferObjectNoContext, EverythingAnswersFalse)
{
    ASSERT_EQ(QOpenGLContext::currentContext(), nullptr);
    ZTOpenGLFramebufferObject fbo(8, 8);
    EXPECT_FALSE(fbo.isValid());
    // Without a context nothing is recorded, unlike the object of size 0 by 0, which is invalid
    // and has an error text.
    EXPECT_TRUE(fbo.errors().isEmpty());
    EXPECT_FALSE(fbo.bind());
    EXPECT_FALSE(fbo.isBound());
    EXPECT_FALSE(ZTOpenGLFramebufferObject::bindDefault());
    ZTOpenGLFramebufferObject::blitFramebuffer(nullptr, &fbo);
}
