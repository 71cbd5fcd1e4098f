// The animated-image player on GIFs made as byte arrays and buffered by the display: frames
// advance by their delays on the pinned clock, loop over a cleared framebuffer (a single frame
// stays visible), finish without loop, and count their time at the frame changes. The
// framebuffer is read back.
#include "media/AnimatedGIFPlayer.h"
#include "graphics/GraphicsImages.h"
#include "graphics/ZTOpenGLFramebufferObject.h"
#include "graphics/ZTSurface.h"

#include "support/DisplayFixture.h"
#include "support/PinnedClock.h"

#include <gtest/gtest.h>

using namespace zentrel;

namespace gif_player_test {

// A GIF89a of full-image frames, each one colour of the palette red, green, blue, white; the
// LZW data sends a clear code before every pixel, so the code width stays 3 bits.
QByteArray makeGif(const QSize &size, const QList<QPair<int, int>> &framesColourAndDelayCs)
{
    QByteArray gif("GIF89a");
    // GIF stores its 16-bit numbers low byte first.
    auto le16 = [&gif](int v) {
        gif.append(char(v & 0xff));
        gif.append(char((v >> 8) & 0xff));
    };
    le16(size.width());
    le16(size.height());
    gif.append(char(0xF1));  // global table of 4 colours
    gif.append('\0');
    gif.append('\0');
    const unsigned char palette[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    gif.append(reinterpret_cast<const char *>(palette), sizeof palette);
    // The length is given because the block contains zero bytes, at which a plain append would
    // stop: 3 + 11 + 5 = 19. Its loop count of 0 means endless, yet whether the player loops is
    // decided by the flag passed to load().
    gif.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (const auto &frame : framesColourAndDelayCs) {
        gif.append("\x21\xF9\x04\x00", 4);
        // The delay is in hundredths of a second: 10 is 100 ms on the clock.
        le16(frame.second);
        gif.append("\x00\x00", 2);
        gif.append(char(0x2C));
        le16(0);
        le16(0);
        le16(size.width());
        le16(size.height());
        gif.append('\0');
        // With 2 bits, codes 0 to 3 are the colours, 4 is clear and 5 is end, and codes are sent 3
        // bits wide.
        gif.append(char(2));  // minimum code size
        QByteArray data;
        quint32 bits = 0;
        int count = 0;
        // Packs 3-bit codes from the low bit up and carries the rest over. Codes 4, 0, 4 make
        // 0x104 in 9 bits: the byte 0x04 goes out and one bit stays for the next code.
        auto put = [&](int code) {
            bits |= quint32(code) << count;
            count += 3;
            while (count >= 8) {
                data.append(char(bits & 0xff));
                bits >>= 8;
                count -= 8;
            }
        };
        for (int i = 0; i < size.width() * size.height(); ++i) {
            put(4);
            put(frame.first);
        }
        put(5);
        // Pads the last byte with zero bits. A 4 by 4 frame has 33 codes, 99 bits: 12 full bytes
        // and 3 bits over, so 13 bytes.
        if (count > 0)
            data.append(char(bits & 0xff));
        // A data block's length is a single byte, so longer data is split at 255; the empty block
        // after the loop ends the image.
        for (int at = 0; at < data.size(); at += 255) {
            const QByteArray block = data.mid(at, 255);
            gif.append(char(block.size()));
            gif.append(block);
        }
        gif.append('\0');
    }
    gif.append(char(0x3B));
    return gif;
}

// Puts a generated GIF into the display's buffer and reads one pixel of the player's framebuffer
// back.
class GifPlayer : public DisplayFixture
{
protected:
    QRgb pixel(const AnimatedGIFPlayer &player)
    {
        ZTSurfaceRef surface = display->surface(player.surface());
        // 0 is fully transparent, so a missing surface can't pass for one of the opaque qRgb
        // colours.
        if (!surface || !surface->framebufferObject())
            return 0;
        return surface->framebufferObject()->toImage().pixel(2, 2);
    }
    QString buffer(const QString &name, const QList<QPair<int, int>> &frames)
    {
        const QString path = QStringLiteral("/virtual/%1.gif").arg(name);
        // The path names only the buffered entry and is what load() looks up later. EXPECT is used
        // since ASSERT can't return from a function with a result.
        EXPECT_TRUE(display->readBufferedGif(path, makeGif(QSize(4, 4), frames), MediaRequest()));
        return path;
    }
};

TEST(GifPlayerFormats, AnimatedFormatsInAnyLetterCase)
{
    EXPECT_TRUE(AnimatedGIFPlayer::isSupportedExtension(QStringLiteral("GIF")));
    EXPECT_TRUE(AnimatedGIFPlayer::isSupportedExtension(QStringLiteral("gif")));
    EXPECT_FALSE(AnimatedGIFPlayer::isSupportedExtension(QStringLiteral("png")));
    AnimatedGIFPlayer player(0, nullptr);
    QSize size;
    EXPECT_FALSE(player.frameSize(size)) << "nothing buffered";
    EXPECT_FALSE(player.load(QStringLiteral("/virtual/never.gif"), false));
}

TEST_F(GifPlayer, FramesAdvanceByTheirDelaysAndLoopToTheFirst)
{
    const QString path = buffer(QStringLiteral("rgb"), {{0, 10}, {1, 20}, {2, 30}});
    PinnedClock clock;
    AnimatedGIFPlayer player(0, nullptr);
    ASSERT_TRUE(player.setRect(QRect(0, 0, 4, 4)));
    ASSERT_TRUE(player.load(path, true));
    QSize size;
    ASSERT_TRUE(player.frameSize(size));
    EXPECT_EQ(size, QSize(4, 4));
    ASSERT_TRUE(player.play());
    struct Step {
        int advanceMs;
        bool due;
        QRgb colour;
        qint64 time;
    };
    // The advances add up to 0, 99, 100, 300 and 600 ms. At 99 ms the time is still 0, as it moves
    // only with a frame change, and it runs on through the loop instead of going back to 0.
    const Step steps[] = {
        {0, false, qRgb(255, 0, 0), 0},
        {99, false, qRgb(255, 0, 0), 0},
        {1, true, qRgb(0, 255, 0), 100},
        {200, true, qRgb(0, 0, 255), 300},
        {300, true, qRgb(255, 0, 0), 600},  // the loop: frame 0 again
    };
    int i = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(i++);
        clock.advanceMs(step.advanceMs);
        // Must be asked before draw(), which moves on to the frame that is due. The first frame
        // needs no draw() here, as play() has already shown it.
        EXPECT_EQ(player.hasNewFrame(), step.due);
        if (step.due)
            ASSERT_TRUE(player.draw());
        EXPECT_EQ(pixel(player), step.colour);
        qint64 time = -1;
        player.position(time);
        EXPECT_EQ(time, step.time);
    }
}

TEST_F(GifPlayer, ALoopingSingleFrameStaysVisible)
{
    const QString path = buffer(QStringLiteral("one"), {{2, 5}});
    PinnedClock clock;
    AnimatedGIFPlayer player(0, nullptr);
    player.setRect(QRect(0, 0, 4, 4));
    ASSERT_TRUE(player.load(path, true));
    ASSERT_TRUE(player.play());
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        clock.advanceMs(50);
        // The only frame falls due again every 50 ms, because each loop clears the framebuffer and
        // the frame has to be drawn anew.
        ASSERT_TRUE(player.hasNewFrame());
        ASSERT_TRUE(player.draw());
        EXPECT_EQ(pixel(player), qRgb(0, 0, 255)) << "the cleared framebuffer got its frame back";
    }
}

TEST_F(GifPlayer, WithoutLoopTheLastFrameFinishesAndPlayDoesNothingMore)
{
    const QString path = buffer(QStringLiteral("once"), {{1, 5}});
    PinnedClock clock;
    AnimatedGIFPlayer player(0, nullptr);
    player.setRect(QRect(0, 0, 4, 4));
    ASSERT_TRUE(player.load(path, false));
    ASSERT_TRUE(player.play());
    EXPECT_EQ(pixel(player), qRgb(0, 255, 0));
    clock.advanceMs(50);
    ASSERT_TRUE(player.draw());
    // The frame's delay has run out and no frame follows, so this draw() ends the animation.
    EXPECT_TRUE(player.isFinished());
    bool active = true;
    player.isActive(active);
    EXPECT_FALSE(active);
    // play() still reports success here, so only isActive() tells that nothing runs.
    EXPECT_TRUE(player.play());
    player.isActive(active);
    EXPECT_FALSE(active) << "a finished animation plays again only after a new load";
    ASSERT_TRUE(player.reset());
    // reset() gives up the surface and leaves no current frame, shown by 0 and -1.
    EXPECT_EQ(player.surface(), 0u);
    EXPECT_EQ(player.currentFrame(), -1);
}

} // namespace gif_player_test
