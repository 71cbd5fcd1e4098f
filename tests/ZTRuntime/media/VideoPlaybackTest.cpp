// Real clips played by Qt Multimedia into the display's video surfaces: I420, YUY2 and UYVY at
// an odd 101 x 75 (GStreamer pads their rows) read back as the frame converted here, unsheared.
#include "graphics/Graphics.h"
#include "media/ZTMediaPlayer.h"

#include "support/DisplayFixture.h"
#include "support/NotificationRecorder.h"
#include "support/TestVisualStimulus.h"
#include "support/VideoClips.h"

#include <QMediaPlayer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace zentrel;

namespace video_playback_test {

// The frame converted on the CPU with video-range BT.601, nearest chroma.
QImage convertFrame(QVideoFrame frame)
{
    // Pixel bytes and row strides can be read only while the frame is mapped. A null image tells
    // the caller there is nothing to compare.
    if (!frame.map(QAbstractVideoBuffer::ReadOnly))
        return QImage();
    const int w = frame.width(), h = frame.height();
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int Y = 0, U = 128, V = 128;
            switch (frame.pixelFormat()) {
            case QVideoFrame::Format_YUV420P:
                // Rows are stepped by bytesPerLine, not by the width, since padding can follow the
                // 101 pixels; without it each row would shift further and shear the picture. Each
                // chroma sample serves a 2 x 2 block: pixel 100,74 takes column 50 of row 37.
                Y = frame.bits(0)[y * frame.bytesPerLine(0) + x];
                U = frame.bits(1)[(y / 2) * frame.bytesPerLine(1) + x / 2];
                V = frame.bits(2)[(y / 2) * frame.bytesPerLine(2) + x / 2];
                break;
            case QVideoFrame::Format_YUYV:
            case QVideoFrame::Format_UYVY: {
                // Two neighbouring pixels share four bytes. At x = 100 the group starts at byte
                // 200 and runs to 203, so a row 101 pixels wide needs 204 bytes, not 202.
                const uchar *macro = frame.bits() + y * frame.bytesPerLine() + 4 * (x / 2);
                const bool uyvy = frame.pixelFormat() == QVideoFrame::Format_UYVY;
                // YUYV stores Y0 U Y1 V and UYVY stores U Y0 V Y1, so an odd x reads its luma from
                // byte 2 or byte 3 while both pixels use the same U and V.
                Y = uyvy ? macro[1 + 2 * (x % 2)] : macro[2 * (x % 2)];
                U = uyvy ? macro[0] : macro[1];
                V = uyvy ? macro[2] : macro[3];
                break;
            }
            default:
                frame.unmap();
                return QImage();
            }
            // Video range puts black at 16 and white at 235: with neutral chroma of 128, Y = 235
            // gives 1.164 * 219 = 254.9, which rounds to 255.
            const double c = 1.164 * (Y - 16), d = U - 128, e = V - 128;
            // Strong colours leave the 0 to 255 range, and QColor is invalid when given such a
            // component. Y = 235 with V = 240 makes red 254.9 + 178.8, about 434, and it is cut to
            // 255.
            auto clamp = [](double v) { return std::max(0, std::min(255, int(std::lround(v)))); };
            image.setPixelColor(x, y, QColor(clamp(c + 1.596 * e), clamp(c - 0.392 * d - 0.813 * e), clamp(c + 2.017 * d)));
        }
    }
    frame.unmap();
    return image;
}

// Pixels whose 5 x 5 neighbourhood is one colour in the expected picture must match within 6
// levels; empty when they do.
QString compare(const QImage &got, const QImage &want)
{
    // Checked first because the loops read both pictures at the coordinates of the expected one.
    if (got.size() != want.size())
        return QStringLiteral("size %1x%2").arg(got.width()).arg(got.height());
    int compared = 0;
    for (int y = 2; y < want.height() - 2; ++y) {
        for (int x = 2; x < want.width() - 2; ++x) {
            const QRgb centre = want.pixel(x, y);
            bool flat = true;
            // The first neighbour of another colour ends both loops. Pixels near a colour edge are
            // left out because their value depends on how chroma is spread between samples, and
            // nearest chroma is only one way.
            for (int dy = -2; dy <= 2 && flat; ++dy)
                for (int dx = -2; dx <= 2 && flat; ++dx)
                    flat = want.pixel(x + dx, y + dy) == centre;
            if (!flat)
                continue;
            ++compared;
            const QRgb pixel = got.pixel(x, y);
            if (std::abs(qRed(pixel) - qRed(centre)) > 6 || std::abs(qGreen(pixel) - qGreen(centre)) > 6
                || std::abs(qBlue(pixel) - qBlue(centre)) > 6)
                return QStringLiteral("pixel %1,%2 is %3, want %4")
                    .arg(x).arg(y).arg(QColor(pixel).name(), QColor(centre).name());
        }
    }
    // Without this count a picture with no flat area would match anything. At 101 x 75 the loops
    // visit 97 x 71 = 6887 pixels, and more than 3787 of them must have been compared.
    return compared > want.width() * want.height() / 2 ? QString() : QStringLiteral("too few flat pixels");
}

class VideoPlaybackTest : public DisplayFixture
{
};

} // namespace video_playback_test

using namespace video_playback_test;

TEST_F(VideoPlaybackTest, OddSizedClipsReadBackUnsheared)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *gstFormat;
        QVideoFrame::PixelFormat expected;
    };
    for (const Case &c : {Case{"I420", QVideoFrame::Format_YUV420P}, Case{"YUY2", QVideoFrame::Format_YUYV},
                          Case{"UYVY", QVideoFrame::Format_UYVY}}) {
        QString reason;
        const QString clip = video_clips::makeVideoClip(dir.path(), QLatin1String(c.gstFormat), QSize(101, 75), 30,
                                                        QStringLiteral("smpte"), reason);
        // Skipping returns from the whole test, so the formats after this one are not tried
        // either.
        if (clip.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        // Declared before the player so that it is destroyed after it; the player has this surface
        // as its output.
        ZTMediaPlayerVideoSurface surface(0, nullptr);
        QMediaPlayer player;
        player.setVideoOutput(&surface);
        player.setMedia(QUrl::fromLocalFile(clip));
        player.play();
        const bool drawn = QTest::qWaitFor([&] { return surface.drawnFrames() >= 2; }, 30000);
        // Only a missing back end skips; another playback error reaches the assertion below with
        // its text.
        if (!drawn && player.error() == QMediaPlayer::ServiceMissingError)
            GTEST_SKIP() << "no Qt Multimedia back end: " << player.errorString().toStdString();
        ASSERT_TRUE(drawn) << c.gstFormat << ": " << player.errorString().toStdString();
        // Playback is held so that the frame compared stays the one on the display's surface.
        player.pause();
        // The frame last presented, once its upload (queued for the next pass) has run.
        QVideoFrame frame;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            frame = surface.lastFrame();
            // Frame times are in microseconds and the shown stamp is compared in milliseconds:
            // 33366 becomes 33. The check for a stamp of at least 0 matters because -1 / 1000 is 0
            // in C++, and a frame without times would match a shown stamp of 0.
            const qint64 stamp = frame.startTime() >= 0 ? frame.startTime() : frame.endTime();
            return stamp >= 0 && stamp / 1000 == surface.shownStamp();
        }, 30000));
        EXPECT_EQ(frame.pixelFormat(), c.expected) << c.gstFormat;
        EXPECT_EQ(frame.size(), QSize(101, 75));
        const QImage want = convertFrame(frame);
        ASSERT_FALSE(want.isNull()) << c.gstFormat;
        // Reading the framebuffer back needs an OpenGL context that is current on this thread.
        record->makeCurrent();
        const std::shared_ptr<ZTSurfaceVideo> video = display->videoSurface(surface.handle());
        ASSERT_TRUE(video);
        const QImage got = video->framebufferObject()->toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(compare(got, want).toStdString(), "") << c.gstFormat << " bytes per line " << frame.bytesPerLine();
        player.stop();
    }
}

namespace media_player_test {

// A short WAV made with gst-launch-1.0 at test time; empty with the reason when it cannot be.
QString makeAudioClip(const QString &folder, QString &reason)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    if (tool.isEmpty()) {
        reason = QStringLiteral("gst-launch-1.0 is missing (package gstreamer1.0-tools)");
        return QString();
    }
    const QString path = QDir(folder).filePath(QStringLiteral("tone.wav"));
    QProcess process;
    // The buffer count ends the tone; without it the pipeline would run until the wait times out.
    // No shell is involved, so the "!" separators need no escaping.
    process.start(tool, {QStringLiteral("-q"), QStringLiteral("audiotestsrc"), QStringLiteral("num-buffers=20"),
                         QStringLiteral("!"), QStringLiteral("wavenc"), QStringLiteral("!"), QStringLiteral("filesink"),
                         QStringLiteral("location=%1").arg(path)});
    // waitForFinished is also false when the program cannot start, and the exit code means
    // something only after the process has finished.
    if (!process.waitForFinished(60000) || process.exitCode() != 0 || !QFileInfo::exists(path)) {
        reason = QStringLiteral("gst-launch-1.0 could not write the tone");
        return QString();
    }
    return path;
}

class MediaPlayerTest : public DisplayFixture
{
};

TEST(MediaPlayerFormats, ExtensionsInAnyLetterCase)
{
    EXPECT_TRUE(ZTMediaPlayer::isSupportedExtension(QStringLiteral("AVI")));
    EXPECT_TRUE(ZTMediaPlayer::isSupportedExtension(QStringLiteral("wav")));
    EXPECT_FALSE(ZTMediaPlayer::isSupportedExtension(QStringLiteral("txt")));
    EXPECT_FALSE(ZTMediaPlayer::isSupportedExtension(QString()));
}

TEST_F(MediaPlayerTest, AClipLoadsWithItsSizeStagesFramesAndStops)
{
    QTemporaryDir dir;
    QString reason;
    const QString clip = video_clips::makeVideoClip(dir.path(), QStringLiteral("I420"), QSize(64, 48), 20,
                                                    QStringLiteral("smpte"), reason);
    if (clip.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    ZTMediaPlayer player(0, nullptr);
    ASSERT_TRUE(player.load(clip, false)) << player.loadResult();
    QSize size;
    ASSERT_TRUE(player.frameSize(size));
    EXPECT_EQ(size, QSize(64, 48));
    // Starts at -1 so that the 0 expected below must have been written by the call.
    qint64 time = -1;
    player.position(time);
    EXPECT_EQ(time, 0) << "not playing";
    player.setRect(QRect(0, 0, 63, 47));
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(player.play()) << "a second play keeps playing";
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.hasNewFrame(); }, 30000));
    ASSERT_TRUE(player.draw());
    EXPECT_FALSE(player.videoSurface()->isFramePending()) << "staging takes the frame";
    bool active = false;
    player.isActive(active);
    EXPECT_TRUE(active);
    // Without loop the end of the media ends playing.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        player.isActive(active);
        return !active;
    }, 30000));
    EXPECT_FALSE(player.hasNewFrame());
    ASSERT_TRUE(player.reset());
    // After the reset the size can still be asked for, but it is empty: 64 x 48 has become 0 x 0.
    ASSERT_TRUE(player.frameSize(size));
    EXPECT_EQ(size, QSize(0, 0));
}

TEST_F(MediaPlayerTest, AudioLoadsWithoutAFrameAndACorruptFileFails)
{
    QTemporaryDir dir;
    QString reason;
    const QString tone = makeAudioClip(dir.path(), reason);
    if (tone.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    {
        ZTMediaPlayer player(0, nullptr);
        ASSERT_TRUE(player.load(tone, false)) << player.loadResult();
        QSize size(-1, -1);
        ASSERT_TRUE(player.frameSize(size));
        EXPECT_EQ(size, QSize(0, 0));
        ASSERT_TRUE(player.play());
        EXPECT_FALSE(player.hasNewFrame());
    }
    QFile corrupt(dir.filePath(QStringLiteral("broken.avi")));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    // The name has a video extension but the bytes hold no container, so the load must fail on the
    // content.
    corrupt.write(QByteArray(4096, 'x'));
    corrupt.close();
    TestVisualStimulus owner(QStringLiteral("clip"));
    NotificationRecorder reports;
    ZTMediaPlayer player(0, &owner);
    EXPECT_FALSE(player.load(corrupt.fileName(), false));
    EXPECT_NE(player.loadResult(), int(ZTMediaPlayer::LoadReady));
    // A player error in the script's message goes by its name from the error table, never by
    // the framework's enumerator.
    const QStringList names{QStringLiteral("Resource could not be resolved"),
                            QStringLiteral("Format is not supported on this device"),
                            QStringLiteral("Network error occurred"), QStringLiteral("Access denied"),
                            QStringLiteral("Playback service was not found,"), QStringLiteral("Unknown Error (")};
    int invalid = 0;
    for (const NotificationRef &n : reports.all()) {
        const QString text = n->text();
        // The message names the clip as a file URL, not as the plain path, so the expected head is
        // built the same way.
        const QString head = QStringLiteral("Invalid media '%1'.").arg(QUrl::fromLocalFile(corrupt.fileName()).toString());
        if (!text.startsWith(QStringLiteral("Invalid media '")))
            continue;
        ++invalid;
        ASSERT_TRUE(text.startsWith(head)) << text.toStdString();
        const QString rest = text.mid(head.size());
        // The reason may be absent. Names are matched as prefixes because text may follow them, as
        // the open bracket of "Unknown Error (" shows.
        EXPECT_TRUE(rest.isEmpty() || std::any_of(names.begin(), names.end(), [&](const QString &name) { return rest.startsWith(name); }))
            << text.toStdString();
    }
    // No such message is accepted too, as the load result already shows the failure; what must not
    // happen is a second one.
    EXPECT_LE(invalid, 1);
}

} // namespace media_player_test
