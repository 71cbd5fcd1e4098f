// The video surface's frame path and its errors on the test display: frames handed in by the
// test where the framework would hand them, a real clip where the load and playback must go on
// working after them.
#include "app/ZTRuntimeApplication.h"
#include "graphics/Graphics.h"
#include "media/ZTMediaPlayer.h"
#include "stimuli/Video.h"

#include "support/StimulusFixture.h"
#include "support/VideoClips.h"

#include <QTest>
#include <QVideoSurfaceFormat>

#include <gtest/gtest.h>

#include <cstring>

using namespace zentrel;

namespace video_surface_errors_test {

// A grey I420 frame of the size, as the media framework would present it.
QVideoFrame greyVideoFrame(const QSize &size)
{
    QVideoFrame frame(size.width() * size.height() * 3 / 2, size, size.width(), QVideoFrame::Format_YUV420P);
    if (frame.map(QAbstractVideoBuffer::WriteOnly)) {
        std::memset(frame.bits(), 128, size_t(frame.mappedBytes()));
        frame.unmap();
    }
    return frame;
}

const QSize kClipSize(64, 48);

// The frames the surface has drawn once the uploads its presents queued for the GUI thread ran.
int uploadedFrames(const ZTMediaPlayerVideoSurface &surface)
{
    QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
    return surface.drawnFrames();
}

class VideoSurfaceErrors : public StimulusFixture
{
};

} // namespace video_surface_errors_test

using namespace video_surface_errors_test;

TEST_F(VideoSurfaceErrors, AFrameItCannotTakeStopsItAndTheFirstCauseIsKept)
{
    ZTMediaPlayerVideoSurface surface(0, nullptr);  // no player: it always plays
    EXPECT_FALSE(surface.isFormatSupported(QVideoSurfaceFormat(QSize(0, 48), QVideoFrame::Format_YUV420P)));
    EXPECT_FALSE(surface.isFormatSupported(QVideoSurfaceFormat(QSize(64, 0), QVideoFrame::Format_YUV420P)));
    EXPECT_FALSE(surface.present(QVideoFrame())) << "an invalid frame";

    const QVideoSurfaceFormat format(kClipSize, QVideoFrame::Format_YUV420P);
    ASSERT_TRUE(surface.start(format));
    ASSERT_TRUE(surface.isActive());
    const quint64 handle = surface.handle();
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(surface.frameSize(), kClipSize);
    ASSERT_TRUE(surface.present(greyVideoFrame(kClipSize)));
    EXPECT_EQ(uploadedFrames(surface), 1);

    // A frame of another size stops the surface with the mismatch named property by property.
    EXPECT_FALSE(surface.present(greyVideoFrame(QSize(32, 24))));
    EXPECT_FALSE(surface.isActive());
    EXPECT_EQ(surface.error(), QAbstractVideoSurface::IncorrectFormatError);
    EXPECT_EQ(surface.errorText().toStdString(), "Format Mismatch! handleType=1 pixelFormat=1 frameSize=0");
    EXPECT_EQ(surface.frameStamp(), -1);
    // A frame of the stopped surface is refused; the first cause stays.
    EXPECT_FALSE(surface.present(greyVideoFrame(kClipSize)));
    EXPECT_EQ(surface.error(), QAbstractVideoSurface::IncorrectFormatError);
    EXPECT_EQ(surface.errorText().toStdString(), "Format Mismatch! handleType=1 pixelFormat=1 frameSize=0");
    EXPECT_EQ(uploadedFrames(surface), 1);

    // Started again with the same format it keeps the display's surface and takes frames.
    ASSERT_TRUE(surface.start(format));
    EXPECT_EQ(surface.handle(), handle);
    EXPECT_EQ(surface.error(), QAbstractVideoSurface::NoError);
    ASSERT_TRUE(surface.present(greyVideoFrame(kClipSize)));
    EXPECT_EQ(uploadedFrames(surface), 2);

    // While the application is paused frames are taken and dropped.
    ZTRuntimeApplication *application = ZTRuntimeApplication::instance();
    ASSERT_NE(application, nullptr);
    const bool wasActive = application->isScriptActive();
    application->setScriptActive(true);
    application->systemPause();
    ASSERT_TRUE(ZTRuntimeApplication::isPaused());
    EXPECT_TRUE(surface.present(greyVideoFrame(kClipSize)));
    EXPECT_EQ(uploadedFrames(surface), 2);
    application->systemUnpause();
    application->setScriptActive(wasActive);

    // A format the display cannot draw releases the old surface and makes none.
    EXPECT_FALSE(surface.start(QVideoSurfaceFormat(kClipSize, QVideoFrame::Format_Jpeg)));
    EXPECT_EQ(surface.handle(), 0u);
    EXPECT_FALSE(surface.isActive());
    EXPECT_EQ(surface.error(), QAbstractVideoSurface::ResourceError);
}

TEST_F(VideoSurfaceErrors, TheLoadLeavesItInactiveFramesWaitForPlayAndAFailedSurfaceIsReported)
{
    QString reason;
    const QString clip =
        video_clips::makeVideoClip(dir.path(), QStringLiteral("I420"), kClipSize, 20, QStringLiteral("smpte"), reason);
    if (clip.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    auto *video = make<Video>(QStringLiteral("/items = (\"%1\")").arg(clip));
    ASSERT_TRUE(video->prepare()) << allTexts().toStdString();
    auto *player = dynamic_cast<ZTMediaPlayer *>(video->player());
    ASSERT_NE(player, nullptr);
    ZTMediaPlayerVideoSurface *surface = player->videoSurface();
    EXPECT_NE(surface->handle(), 0u) << "the load made the display's surface";
    EXPECT_FALSE(surface->isActive()) << "and left the surface for playback to start";
    // Not playing: a frame is taken and dropped.
    EXPECT_TRUE(surface->present(greyVideoFrame(kClipSize)));
    EXPECT_EQ(surface->drawnFrames(), 0);
    EXPECT_EQ(surface->error(), QAbstractVideoSurface::NoError);

    // Playback starts the surface again on the load's display surface, and twice in a row: a
    // finished clip leaves nothing that fails the next load.
    for (int round = 0; round < 2; ++round) {
        const quint64 handle = surface->handle();
        ASSERT_TRUE(player->setRect(QRect(QPoint(0, 0), kClipSize)));
        ASSERT_TRUE(player->play());
        ASSERT_TRUE(QTest::qWaitFor([&] { return surface->drawnFrames() >= 2; }, 30000))
            << round << ": " << player->mediaPlayer()->errorString().toStdString() << " " << allTexts().toStdString();
        EXPECT_EQ(surface->handle(), handle) << round;
        EXPECT_TRUE(surface->isActive()) << round;
        ASSERT_TRUE(player->stop());
        ASSERT_TRUE(player->reset());
        EXPECT_TRUE(allTexts().isEmpty()) << round << ": " << allTexts().toStdString();
        ASSERT_TRUE(player->load(clip, false)) << round << ": " << allTexts().toStdString();
    }

    // A format the display cannot draw: the stimulus hears of it at once.
    recorder.clear();
    EXPECT_FALSE(surface->start(QVideoSurfaceFormat(kClipSize, QVideoFrame::Format_Jpeg)));
    EXPECT_TRUE(allTexts().contains(QStringLiteral("Failed to create video surface. Unsupported video format?")))
        << allTexts().toStdString();
    EXPECT_EQ(surface->errorText().toStdString(), "Unsupported video format?");
    EXPECT_EQ(surface->error(), QAbstractVideoSurface::ResourceError);
    EXPECT_EQ(surface->handle(), 0u);
    video->unprepare();
}
