// Video frames drawn into display surfaces: every accepted pixel format converted to the right
// colours the right way up, padded rows and odd sizes included; the display's video interface.
#include "graphics/Graphics.h"
#include "graphics/ZTSurfaceVideoShader.h"

#include "support/DisplayFixture.h"
#include "support/NotificationRecorder.h"

#include <QAbstractPlanarVideoBuffer>
#include <QOpenGLFunctions>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

using namespace zentrel;

namespace video_surface_test {

// Bytes in memory with chosen rows: up to three planes, each with its own bytes per line.
class MemoryBuffer : public QAbstractPlanarVideoBuffer
{
public:
    // The bytes, offsets and row lengths are taken by value and moved in, so the buffer keeps its
    // own picture after makeFrame returns. The two vectors run in parallel: entry i of both
    // describes plane i.
    MemoryBuffer(QByteArray bytes, QVector<int> offsets, QVector<int> bytesPerLine)
        : QAbstractPlanarVideoBuffer(NoHandle), _bytes(std::move(bytes)), _offsets(std::move(offsets)),
          _bytesPerLine(std::move(bytesPerLine))
    {
    }
    MapMode mapMode() const override { return _mode; }
    // Returns the number of planes and fills one entry per plane in the caller's arrays, which
    // hold four, so a buffer must not be built with more. The pointers lead straight into _bytes,
    // whose size does not change after construction, so writes made through a mapped frame stay in
    // the frame. TheProcessorsPassDrawsTheShadersPicture relies on that.
    int map(MapMode mode, int *numBytes, int bytesPerLine[4], uchar *data[4]) override
    {
        // Remembered because mapMode() has to answer with the mode of the current mapping until
        // unmap() resets it.
        _mode = mode;
        *numBytes = _bytes.size();
        for (int i = 0; i < _offsets.size(); ++i) {
            bytesPerLine[i] = _bytesPerLine.at(i);
            data[i] = reinterpret_cast<uchar *>(_bytes.data()) + _offsets.at(i);
        }
        return _offsets.size();
    }
    void unmap() override { _mode = NotMapped; }

private:
    QByteArray _bytes;
    QVector<int> _offsets;
    QVector<int> _bytesPerLine;
    MapMode _mode = NotMapped;
};

// A texture the test made, handed over as a GL-texture frame.
class TextureBuffer : public QAbstractVideoBuffer
{
public:
    // The texture is borrowed: nothing here deletes it, so the test that made it must keep it
    // alive through the draw and delete it afterwards.
    explicit TextureBuffer(GLuint texture) : QAbstractVideoBuffer(GLTextureHandle), _texture(texture) {}
    MapMode mapMode() const override { return NotMapped; }
    // The pixels cannot be reached from memory. A user of the frame has to go through handle(),
    // which carries the texture's name as an unsigned int.
    uchar *map(MapMode, int *, int *) override { return nullptr; }
    void unmap() override {}
    QVariant handle() const override { return QVariant::fromValue<uint>(_texture); }

private:
    GLuint _texture;
};

// One colour as three samples, already clamped to 0..255 by toYuv, so the casts to uchar in
// makeFrame lose nothing.
struct Yuv
{
    int y, u, v;
};

// Video-range BT.601, the conversion the shader inverts for an undefined colour space.
Yuv toYuv(const QColor &c)
{
    // The inputs are 0..1 and the weights are scaled to bytes. The grey quadrant (230, 230, 230)
    // is 0.902 in each channel: luma is 16 + 219 * 0.902 = 213.5, rounded to 214, and the chroma
    // weights cancel, leaving 128 and 128.
    const double r = c.redF(), g = c.greenF(), b = c.blueF();
    // Rounds to the nearest level before clamping; plain truncation would shift samples down by up
    // to one level and use up part of the small tolerance comparePicture is given.
    auto clamp = [](double x) { return std::max(0, std::min(255, int(std::lround(x)))); };
    return {clamp(16 + 65.481 * r + 128.553 * g + 24.966 * b), clamp(128 - 37.797 * r - 74.203 * g + 112.0 * b),
            clamp(128 + 112.0 * r - 93.786 * g - 18.214 * b)};
}

// The picture: four flat quadrants, split at an even column and row so that chroma blocks never
// straddle two colours.
const QColor kQuadrants[4] = {QColor(200, 40, 40), QColor(40, 180, 60), QColor(50, 60, 200), QColor(230, 230, 230)};
// Used as the padding of the YUV planes. It becomes Y 106, U 202, V 222, far from the samples of
// the grey quadrant, for instance.
const QColor kMagenta(255, 0, 255);

// The single source of truth for the picture: makeFrame paints from it and comparePicture checks
// against it, so both agree on where the quadrants meet. Coordinates are those of the upright
// picture, with row 0 at the top.
QColor pictureColor(int x, int y, int w, int h)
{
    // Clearing the lowest bit rounds the half down to an even number: a width of 101 gives 50, and
    // a height of 75 gives 37, then 36.
    const int splitX = (w / 2) & ~1;
    const int splitY = (h / 2) & ~1;
    // The bottom half adds 2 and the right half adds 1, so the colours are indexed top left, top
    // right, bottom left, bottom right.
    return kQuadrants[(y >= splitY ? 2 : 0) + (x >= splitX ? 1 : 0)];
}

// Describes a frame for both makeFrame and surfaceFormat. A test normally passes the same spec to
// the two, so that the surface is told the row direction in which the bytes were really laid out.
struct FrameSpec
{
    QVideoFrame::PixelFormat format;
    int width;
    int height;
    int padding; // extra bytes at the end of every row of every plane
    QVideoSurfaceFormat::Direction direction;
};

// Builds the frame's bytes from the picture; the padding holds magenta's values, so a row read
// at the wrong stride shows.
QVideoFrame makeFrame(const FrameSpec &spec)
{
    const int w = spec.width, h = spec.height, pad = spec.padding;
    // Chroma sizes round up so that the last column and row of an odd picture still have a sample:
    // 101 x 75 gives 51 x 38.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    // Maps a row in memory to a row of the picture. With 75 rows stored bottom to top, memory row
    // 0 holds picture row 74. The mapping is its own inverse.
    auto memoryRow = [&](int y) { return spec.direction == QVideoSurfaceFormat::BottomToTop ? h - 1 - y : y; };
    auto color = [&](int x, int memoryY) { return pictureColor(x, memoryRow(memoryY), w, h); };
    const Yuv mag = toYuv(kMagenta);
    QByteArray bytes;
    QVector<int> offsets, lines;
    // Appends one plane and records where it starts. The offset must be taken before the append,
    // while bytes.size() is still the end of the previous plane. The fill covers pixels and
    // padding alike, and the pixels are overwritten afterwards, so only the padding keeps it.
    auto plane = [&](int rowBytes, int rows, char fill) {
        offsets << bytes.size();
        lines << rowBytes + pad;
        bytes.append(QByteArray((rowBytes + pad) * rows, fill));
    };
    // Addresses a byte, not a pixel, by its plane, byte column and memory row. The reference is
    // only good until bytes grows, so all the planes of a format are appended before the first
    // sample is written.
    auto at = [&](int planeIndex, int x, int y) -> uchar & {
        return reinterpret_cast<uchar *>(bytes.data())[offsets.at(planeIndex) + y * lines.at(planeIndex) + x];
    };
    switch (spec.format) {
    case QVideoFrame::Format_RGB32:
    case QVideoFrame::Format_ARGB32:
    case QVideoFrame::Format_ARGB32_Premultiplied:
    case QVideoFrame::Format_RGB24:
    case QVideoFrame::Format_RGB565:
    case QVideoFrame::Format_RGB555: {
        // These formats have a QImage equivalent, so Qt does the packing into 16, 24 or 32 bits
        // and the test needs no bit layout of its own.
        const QImage::Format imageFormat = QVideoFrame::imageFormatFromPixelFormat(spec.format);
        QImage picture(w, h, QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                picture.setPixelColor(x, y, color(x, y));
        const QImage converted = picture.convertToFormat(imageFormat);
        const int rowBytes = w * converted.depth() / 8;
        // The padding is 0xFF throughout, which reads as white. The lightest quadrant is 230, so
        // white picked up by a wrong stride differs by 25 levels, more than the largest tolerance
        // of 9.
        plane(rowBytes, h, char(0xFF));
        // Copied row by row because QImage aligns its rows to 4 bytes while the plane uses its own
        // stride: an RGB24 row of 101 pixels is 303 bytes here and 304 in the QImage.
        for (int y = 0; y < h; ++y)
            std::memcpy(&at(0, 0, y), converted.constScanLine(y), size_t(rowBytes));
        break;
    }
    case QVideoFrame::Format_YUV420P:
    case QVideoFrame::Format_YV12: {
        // The two formats differ only in the order of the chroma planes: U then V for YUV420P, V
        // then U for YV12. Both the fill values and the plane indices below have to follow it.
        const bool yv12 = spec.format == QVideoFrame::Format_YV12;
        plane(w, h, char(mag.y));
        plane(cw, ch, char(yv12 ? mag.v : mag.u));
        plane(cw, ch, char(yv12 ? mag.u : mag.v));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                at(0, x, y) = uchar(toYuv(color(x, y)).y);
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                // One sample stands for a 2 x 2 block and is taken from the block's first pixel,
                // not averaged. With 101 columns the last x is 50, which reads column 100, still
                // inside the picture.
                const Yuv c = toYuv(color(2 * x, 2 * y));
                at(yv12 ? 2 : 1, x, y) = uchar(c.u);
                at(yv12 ? 1 : 2, x, y) = uchar(c.v);
            }
        break;
    }
    case QVideoFrame::Format_NV12:
    case QVideoFrame::Format_NV21: {
        const bool nv21 = spec.format == QVideoFrame::Format_NV21;
        plane(w, h, char(mag.y));
        // Chroma is a single plane of byte pairs, so a row has two bytes per block: 102 for a
        // width of 101.
        plane(2 * cw, ch, char(mag.u));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                at(0, x, y) = uchar(toYuv(color(x, y)).y);
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                const Yuv c = toYuv(color(2 * x, 2 * y));
                // NV12 stores U first in each pair and NV21 stores V first; nothing else separates
                // the two.
                at(1, 2 * x, y) = uchar(nv21 ? c.v : c.u);
                at(1, 2 * x + 1, y) = uchar(nv21 ? c.u : c.v);
            }
        break;
    }
    case QVideoFrame::Format_UYVY:
    case QVideoFrame::Format_YUYV: {
        const bool uyvy = spec.format == QVideoFrame::Format_UYVY;
        // Four bytes carry two pixels, and an odd width still needs a whole group for its last
        // pixel: 101 columns take 51 groups, or 204 bytes.
        plane(4 * cw, h, char(mag.y));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < cw; ++x) {
                const Yuv a = toYuv(color(2 * x, y));
                // In the last group of an odd row there is no second pixel, so the last column is
                // repeated: for width 101 and x = 50, min(101, 100) gives column 100 again.
                const Yuv b = toYuv(color(std::min(2 * x + 1, w - 1), y));
                // The bytes run U, Y0, V, Y1 for UYVY and Y0, U, Y1, V for YUYV. Both chroma
                // samples come from the left pixel of the pair; as the split column is even, the
                // right pixel has the same colour.
                const uchar macro[4] = {uchar(uyvy ? a.u : a.y), uchar(uyvy ? a.y : a.u), uchar(uyvy ? a.v : b.y),
                                        uchar(uyvy ? b.y : a.v)};
                for (int i = 0; i < 4; ++i)
                    at(0, 4 * x + i, y) = macro[i];
            }
        break;
    }
    case QVideoFrame::Format_YUV444:
    case QVideoFrame::Format_AYUV444: {
        const bool alpha = spec.format == QVideoFrame::Format_AYUV444;
        // These are packed formats with full chroma resolution, so there is one plane and no
        // rounding of odd sizes. AYUV444 puts an opaque alpha byte in front of the three samples.
        const int texel = alpha ? 4 : 3;
        plane(texel * w, h, char(mag.y));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Yuv c = toYuv(color(x, y));
                uchar *p = &at(0, texel * x, y);
                if (alpha)
                    *p++ = 255;
                p[0] = uchar(c.y);
                p[1] = uchar(c.u);
                p[2] = uchar(c.v);
            }
        break;
    }
    default:
        // A format without a case leaves the vectors empty, and the result is a frame with no
        // planes.
        break;
    }
    // The frame takes ownership of the buffer, and copies of the frame share it; the buffer goes
    // when the last copy does.
    return QVideoFrame(new MemoryBuffer(bytes, offsets, lines), QSize(w, h), spec.format);
}

// Leaves the colour space undefined, which makes the YUV surfaces use the BT.601 matrix that toYuv
// is the counterpart of. Setting another colour space here would make the colours differ.
QVideoSurfaceFormat surfaceFormat(const FrameSpec &spec,
                                  QAbstractVideoBuffer::HandleType handle = QAbstractVideoBuffer::NoHandle)
{
    QVideoSurfaceFormat format(QSize(spec.width, spec.height), spec.format, handle);
    format.setScanLineDirection(spec.direction);
    return format;
}

// Every pixel at least 2 away from the quadrant borders matches the picture within 3 levels per
// channel (5 for the 15- and 16-bit formats, which store fewer levels). Empty when all match.
QString comparePicture(const QImage &image, int w, int h, int tolerance)
{
    // This also catches the null image that drawFrame returns when no surface could be created,
    // which reports as "size 0x0" rather than passing.
    if (image.size() != QSize(w, h))
        return QStringLiteral("size %1x%2").arg(image.width()).arg(image.height());
    const int splitX = (w / 2) & ~1;
    const int splitY = (h / 2) & ~1;
    for (int y = 0; y < h; ++y) {
        // Filtering blends colours near a border, so a band around it is left out. The two tests
        // together skip three rows on both sides: with splitY = 24, rows 21 to 26. Columns are
        // treated the same way.
        if (std::abs(y - splitY) <= 2 || std::abs(y + 1 - splitY) <= 2)
            continue;
        for (int x = 0; x < w; ++x) {
            if (std::abs(x - splitX) <= 2 || std::abs(x + 1 - splitX) <= 2)
                continue;
            const QColor want = pictureColor(x, y, w, h);
            const QColor got = image.pixelColor(x, y);
            // Alpha has its own fixed limit, so a surface left transparent fails even where its
            // colour happens to fit. The first mismatch ends the search, and the message names
            // that one pixel.
            if (std::abs(got.red() - want.red()) > tolerance || std::abs(got.green() - want.green()) > tolerance
                || std::abs(got.blue() - want.blue()) > tolerance || got.alpha() < 250)
                return QStringLiteral("pixel %1,%2 is %3 (want %4)").arg(x).arg(y).arg(got.name(QColor::HexArgb),
                                                                                      want.name(QColor::HexArgb));
        }
    }
    return QString();
}

// Serves the failure messages only. Formats outside the list, such as the BGR32 of the GL-texture
// test, print as "other".
const char *formatName(QVideoFrame::PixelFormat format)
{
    switch (format) {
    case QVideoFrame::Format_RGB32: return "RGB32";
    case QVideoFrame::Format_ARGB32: return "ARGB32";
    case QVideoFrame::Format_ARGB32_Premultiplied: return "ARGB32_Premultiplied";
    case QVideoFrame::Format_RGB24: return "RGB24";
    case QVideoFrame::Format_RGB565: return "RGB565";
    case QVideoFrame::Format_RGB555: return "RGB555";
    case QVideoFrame::Format_YUV420P: return "YUV420P";
    case QVideoFrame::Format_YV12: return "YV12";
    case QVideoFrame::Format_NV12: return "NV12";
    case QVideoFrame::Format_NV21: return "NV21";
    case QVideoFrame::Format_UYVY: return "UYVY";
    case QVideoFrame::Format_YUYV: return "YUYV";
    case QVideoFrame::Format_YUV444: return "YUV444";
    case QVideoFrame::Format_AYUV444: return "AYUV444";
    default: return "other";
    }
}

// Looks for a part of the text, so a test need not repeat a whole message. It sees what the
// recorder has gathered so far, so the recorder must exist before the call that is expected to
// report.
bool hasReportContaining(const NotificationRecorder &recorder, const QString &text)
{
    for (const NotificationRef &n : recorder.all()) {
        if (n->text().contains(text))
            return true;
    }
    return false;
}

// Puts the renderer's own choice of YUV conversion back at the end of a test.
struct ConversionGuard
{
    // The setting is static and would carry over into later tests. Doing this in a destructor
    // covers the early return of a failed ASSERT too.
    ~ConversionGuard()
    {
        ZTSurfaceVideoShader_YUV::setConversionForTesting(ZTSurfaceVideoShader_YUV::Conversion::Automatic);
    }
};

// Adds the create, hand over, draw and read-back sequence that the colour tests share on top of
// the fixture's display.
class VideoSurfaceTest : public DisplayFixture
{
protected:
    // Draws the frame into a new surface of its format and reads the surface back, upright.
    QImage drawFrame(const QVideoSurfaceFormat &format, const QVideoFrame &frame, quint64 *outHandle = nullptr)
    {
        // If creation fails, the null image is returned and *outHandle is left alone, so callers
        // start theirs at 0 and notice the failure through the image or the lookup that follows.
        quint64 handle = 0;
        if (!display->createVideoSurface(format, handle, nullptr, 0))
            return QImage();
        // Handing over only marks the frame as pending; the drawing happens in updateVideoSurface,
        // so the order of these two calls matters.
        EXPECT_TRUE(display->setVideoFrame(frame, handle));
        EXPECT_TRUE(display->updateVideoSurface(handle, 0));
        const std::shared_ptr<ZTSurfaceVideo> surface = display->videoSurface(handle);
        // Reading the frame-buffer object back needs a current GL context.
        record->makeCurrent();
        QImage image = surface ? surface->framebufferObject()->toImage().convertToFormat(QImage::Format_ARGB32) : QImage();
        // Passing outHandle moves the duty to release: the surface then stays alive for the caller
        // to inspect, and the caller must call releaseSurface. Otherwise it is released here,
        // after the pixels have been copied into the image.
        if (outHandle)
            *outHandle = handle;
        else
            display->releaseSurface(handle);
        return image;
    }
};

// ---- The colour table: every memory format, both scan-line directions, tight, padded, odd ----

TEST_F(VideoSurfaceTest, EveryFormatReadsBackUnshearedTheRightWayUp)
{
    const QVideoFrame::PixelFormat formats[] = {
        QVideoFrame::Format_RGB32,  QVideoFrame::Format_ARGB32, QVideoFrame::Format_RGB565,
        QVideoFrame::Format_ARGB32_Premultiplied, QVideoFrame::Format_RGB24, QVideoFrame::Format_RGB555,
        QVideoFrame::Format_YUV420P, QVideoFrame::Format_YV12, QVideoFrame::Format_NV12, QVideoFrame::Format_NV21,
        QVideoFrame::Format_UYVY, QVideoFrame::Format_YUYV, QVideoFrame::Format_YUV444, QVideoFrame::Format_AYUV444};
    struct Shape
    {
        int width, height, padding;
    };
    // Even and tight; GStreamer's odd 101 x 75 with its padding to 4 bytes; padding that no
    // unpack alignment gives.
    const Shape shapes[] = {{64, 48, 0}, {101, 75, 3}, {101, 75, 2}, {101, 75, 13}};
    using Conversion = ZTSurfaceVideoShader_YUV::Conversion;
    const ConversionGuard guard;
    for (QVideoFrame::PixelFormat pixelFormat : formats) {
        const bool lowDepth = pixelFormat == QVideoFrame::Format_RGB565 || pixelFormat == QVideoFrame::Format_RGB555;
        // YUV frames both ways: the shader a GPU runs and the processor's pass of a software
        // rasterizer (this host's own choice).
        const bool yuv = ZTSurfaceVideoShader_YUV::supportedPixelFormats(QAbstractVideoBuffer::NoHandle).contains(pixelFormat);
        for (Conversion conversion : {Conversion::Automatic, Conversion::Shader}) {
            // RGB formats have no YUV conversion to choose, so a second pass would only repeat the
            // first.
            if (conversion == Conversion::Shader && !yuv)
                continue;
            // Has to be set before drawFrame, which creates a new surface for every frame, so that
            // the surface is made and drawn under this choice.
            ZTSurfaceVideoShader_YUV::setConversionForTesting(conversion);
            for (const Shape &shape : shapes) {
                for (auto direction : {QVideoSurfaceFormat::TopToBottom, QVideoSurfaceFormat::BottomToTop}) {
                    // RGB rows are whole pixels: the padded width must stay a number of pixels.
                    const bool rgb = ZTSurfaceVideoShader_RGB::supportedPixelFormats(QAbstractVideoBuffer::NoHandle)
                                         .contains(pixelFormat);
                    const int bytesPerPixel = pixelFormat == QVideoFrame::Format_RGB565 ? 2 : 4;
                    // The integer division rounds down to whole pixels. Padding 13 becomes 12 for
                    // both pixel sizes, while padding 3 becomes 0 at four bytes per pixel and 2 at
                    // two.
                    const int padding = rgb ? shape.padding / bytesPerPixel * bytesPerPixel : shape.padding;
                    const FrameSpec spec{pixelFormat, shape.width, shape.height, padding, direction};
                    const QImage image = drawFrame(surfaceFormat(spec), makeFrame(spec));
                    // A 5-bit channel has steps of 255 / 31, about 8.2 levels, which a tolerance
                    // of 3 could not absorb; 9 can.
                    EXPECT_EQ(comparePicture(image, shape.width, shape.height, lowDepth ? 9 : 3).toStdString(), "")
                        << formatName(pixelFormat) << " " << shape.width << "x" << shape.height << " padding "
                        << padding << (direction == QVideoSurfaceFormat::BottomToTop ? " bottom to top" : " top to bottom")
                        << (conversion == Conversion::Shader ? " shader" : " automatic");
                }
            }
        }
    }
}

// A frame of busy bytes (every sample its own value) drawn by the processor's pass and by the
// shader: the same picture, chroma sited and filtered alike, the rows the same way up.
TEST_F(VideoSurfaceTest, TheProcessorsPassDrawsTheShadersPicture)
{
    using Conversion = ZTSurfaceVideoShader_YUV::Conversion;
    const ConversionGuard guard;
    struct Case
    {
        QVideoFrame::PixelFormat format;
        int width, height;
    };
    // Even sizes (at an odd height the shader's chroma rows stand half a row off); 70 columns
    // leave a remainder after every group of four.
    std::vector<Case> cases;
    for (QVideoFrame::PixelFormat format : ZTSurfaceVideoShader_YUV::supportedPixelFormats(QAbstractVideoBuffer::NoHandle)) {
        cases.push_back({format, 64, 48});
        cases.push_back({format, 70, 42});
    }
    for (const Case &c : cases) {
        for (auto direction : {QVideoSurfaceFormat::TopToBottom, QVideoSurfaceFormat::BottomToTop}) {
            const FrameSpec spec{c.format, c.width, c.height, 0, direction};
            QVideoFrame frame = makeFrame(spec);
            // makeFrame is used here for its layout only. All its samples are overwritten in
            // place, which needs a writable mapping.
            ASSERT_TRUE(frame.map(QAbstractVideoBuffer::ReadWrite));
            for (int plane = 0; plane < frame.planeCount(); ++plane) {
                // Plane 0 has a row for every picture row; any further plane is chroma at half
                // height, rounded up. Packed formats have plane 0 alone.
                const int rows = plane == 0 ? c.height : (c.height + 1) / 2;
                uchar *bits = frame.bits(plane);
                // Keeps the samples within 40..219 while neighbours, rows and planes differ. In
                // plane 0 the first bytes are 40 and 77; plane 1 starts at 51; and with 64 bytes
                // per line the second row starts at 40 + (64 * 37 + 13) % 180 = 81.
                for (int i = 0; i < rows * frame.bytesPerLine(plane); ++i)
                    bits[i] = uchar(40 + (i * 37 + plane * 11 + (i / frame.bytesPerLine(plane)) * 13) % 180);
            }
            // Alpha stays high: the read-back divides the colours by it.
            if (c.format == QVideoFrame::Format_AYUV444) {
                // Alpha is the first byte of each four, and the rows have no padding, so stepping
                // by 4 over the whole plane hits alpha alone. As i is a multiple of 4, i % 56 is
                // at most 52 and the values stay within 200..252.
                for (int i = 0; i < c.height * frame.bytesPerLine(); i += 4)
                    frame.bits()[i] = uchar(200 + i % 56);
            }
            // A frame mapped for writing cannot be mapped a second time, and the surface has to
            // map it to read the samples.
            frame.unmap();
            QImage pictures[2];
            for (int i = 0; i < 2; ++i) {
                ZTSurfaceVideoShader_YUV::setConversionForTesting(i == 0 ? Conversion::Shader : Conversion::Processor);
                quint64 handle = 0;
                // The handle is asked for so that the surface outlives the draw and can be
                // questioned below about which conversion it used.
                pictures[i] = drawFrame(surfaceFormat(spec), frame, &handle);
                auto yuv = std::dynamic_pointer_cast<ZTSurfaceVideoShader_YUV>(display->videoSurface(handle));
                ASSERT_TRUE(yuv);
                // Without this check the two pictures could match simply because both came from
                // the same conversion.
                EXPECT_EQ(yuv->convertsOnProcessor(), i == 1);
                display->releaseSurface(handle);
            }
            ASSERT_EQ(pictures[0].size(), QSize(c.width, c.height)) << formatName(c.format);
            ASSERT_EQ(pictures[1].size(), QSize(c.width, c.height)) << formatName(c.format);
            int worst = 0;
            QString where;
            for (int y = 0; y < c.height; ++y) {
                for (int x = 0; x < c.width; ++x) {
                    const QColor a = pictures[0].pixelColor(x, y);
                    const QColor b = pictures[1].pixelColor(x, y);
                    // The largest difference over the four channels, alpha included, so one
                    // channel that is off is not averaged away.
                    const int d = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                            std::abs(a.blue() - b.blue()), std::abs(a.alpha() - b.alpha())});
                    // Strictly greater, so the message names the first of the worst pixels and
                    // stays empty when the pictures are identical.
                    if (d > worst) {
                        worst = d;
                        where = QStringLiteral("%1,%2: %3 against %4").arg(x).arg(y).arg(a.name(QColor::HexArgb), b.name(QColor::HexArgb));
                    }
                }
            }
            EXPECT_LE(worst, 3) << formatName(c.format) << " " << c.width << "x" << c.height
                                << (direction == QVideoSurfaceFormat::BottomToTop ? " bottom to top" : " top to bottom")
                                << " worst at " << where.toStdString();
        }
    }
}

// A frame of another size than the surface's is stretched over it by the draw, as the shader
// does, whichever conversion the surface makes.
TEST_F(VideoSurfaceTest, AFrameOfAnotherSizeIsStretchedOverTheSurface)
{
    using Conversion = ZTSurfaceVideoShader_YUV::Conversion;
    const ConversionGuard guard;
    for (Conversion conversion : {Conversion::Shader, Conversion::Processor}) {
        ZTSurfaceVideoShader_YUV::setConversionForTesting(conversion);
        const FrameSpec small{QVideoFrame::Format_YUV420P, 32, 24, 0, QVideoSurfaceFormat::TopToBottom};
        const FrameSpec large{QVideoFrame::Format_YUV420P, 64, 48, 0, QVideoSurfaceFormat::TopToBottom};
        // The surface is 64 x 48 and the frame 32 x 24. The frame's borders at column 16 and row
        // 12 land on 32 and 24 when doubled, exactly where pictureColor puts them for the large
        // size, so the ordinary comparison applies.
        const QImage image = drawFrame(surfaceFormat(large), makeFrame(small));
        EXPECT_EQ(comparePicture(image, 64, 48, 3).toStdString(), "")
            << (conversion == Conversion::Shader ? "shader" : "processor");
    }
}

TEST_F(VideoSurfaceTest, GlTextureFramesAreSampledDirectly)
{
    const int w = 40, h = 30;
    struct Case
    {
        QVideoFrame::PixelFormat format;
        bool bgra; // the texture holds blue, green, red, alpha
    };
    // The texture is uploaded as RGBA in both cases and only the order of the bytes differs. For
    // ARGB32 the surface has to swap red and blue when sampling; for BGR32 it must leave them as
    // they are.
    for (const Case &c : {Case{QVideoFrame::Format_ARGB32, true}, Case{QVideoFrame::Format_BGR32, false}}) {
        QByteArray texels(w * h * 4, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // GL's rows run bottom up: texture row 0 is the picture's bottom row.
                const QColor color = pictureColor(x, h - 1 - y, w, h);
                uchar *p = reinterpret_cast<uchar *>(texels.data()) + 4 * (y * w + x);
                p[0] = uchar(c.bgra ? color.blue() : color.red());
                p[1] = uchar(color.green());
                p[2] = uchar(c.bgra ? color.red() : color.blue());
                p[3] = 255;
            }
        QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
        GLuint texture = 0;
        gl->glGenTextures(1, &texture);
        gl->glBindTexture(GL_TEXTURE_2D, texture);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.constData());
        // Row 0 of the texture is the bottom of the picture, which has to be declared here for the
        // result to come out upright.
        const FrameSpec spec{c.format, w, h, 0, QVideoSurfaceFormat::BottomToTop};
        const QVideoFrame frame(new TextureBuffer(texture), QSize(w, h), c.format);
        const QImage image = drawFrame(surfaceFormat(spec, QAbstractVideoBuffer::GLTextureHandle), frame);
        EXPECT_EQ(comparePicture(image, w, h, 3).toStdString(), "") << formatName(c.format);
        // Deleting needs a current context. It comes after drawFrame, which has by then drawn from
        // the texture and released the surface.
        record->makeCurrent();
        gl->glDeleteTextures(1, &texture);
    }
}

TEST(VideoSurfaceDecoder, GlTextureFramesFromADecoder)
{
    GTEST_SKIP() << "Qt Multimedia's GStreamer back end hands over frames in memory only; GL-texture frames "
                    "are tested with a texture the test makes";
}

// ---- The shader surfaces' own numbers ----

TEST_F(VideoSurfaceTest, PaddedRgbRowsWidenTheTextureAndCropInTheShader)
{
    struct Case
    {
        QVideoFrame::PixelFormat format;
        int width, bytesPerLine, textureWidth;
    };
    // The texture is as wide as the whole row in pixels, padding included: 288 bytes / 4 = 72 and
    // 208 bytes / 2 = 104.
    for (const Case &c : {Case{QVideoFrame::Format_RGB32, 64, 4 * 64 + 32, 72},
                          Case{QVideoFrame::Format_RGB565, 100, 208, 104}}) {
        const int bytesPerPixel = c.format == QVideoFrame::Format_RGB565 ? 2 : 4;
        // Turns the row length back into the padding that makeFrame expects: 288 - 256 = 32 bytes
        // and 208 - 200 = 8 bytes.
        const FrameSpec spec{c.format, c.width, 20, c.bytesPerLine - bytesPerPixel * c.width,
                             QVideoSurfaceFormat::TopToBottom};
        quint64 handle = 0;
        const QImage image = drawFrame(surfaceFormat(spec), makeFrame(spec), &handle);
        auto rgb = std::dynamic_pointer_cast<ZTSurfaceVideoShader_RGB>(display->videoSurface(handle));
        ASSERT_TRUE(rgb);
        EXPECT_EQ(rgb->textureSize(), QSize(c.textureWidth, 20));
        // The share of the texture that holds picture: 64 / 72 = 0.889 and 100 / 104 = 0.962.
        // Drawing the full width would squeeze the picture and show white padding at the right
        // edge, which the comparison below would find.
        EXPECT_FLOAT_EQ(rgb->widthRatio(), float(c.width) / float(c.textureWidth));
        EXPECT_EQ(comparePicture(image, c.width, 20, 9).toStdString(), "");
        display->releaseSurface(handle);
    }
}

TEST(VideoSurfaceColorMatrix, ChosenByColourSpace)
{
    const QMatrix4x4 bt709 = ZTSurfaceVideoShader_YUV::colorMatrix(QVideoSurfaceFormat::YCbCr_BT709);
    const QMatrix4x4 bt601 = ZTSurfaceVideoShader_YUV::colorMatrix(QVideoSurfaceFormat::YCbCr_BT601);
    const QMatrix4x4 jpeg = ZTSurfaceVideoShader_YUV::colorMatrix(QVideoSurfaceFormat::YCbCr_JPEG);
    EXPECT_EQ(ZTSurfaceVideoShader_YUV::colorMatrix(QVideoSurfaceFormat::YCbCr_xvYCC709), bt709);
    // The undefined colour space falls back to BT.601; the colour tests depend on this, as
    // surfaceFormat sets none.
    EXPECT_EQ(ZTSurfaceVideoShader_YUV::colorMatrix(QVideoSurfaceFormat::YCbCr_Undefined), bt601);
    // Indices are row, then column. Rows are red, green and blue; columns are Y, U, V and the
    // constant. (0, 2) is therefore the weight of V in red, and (2, 3) the constant added to blue.
    EXPECT_FLOAT_EQ(bt709(0, 2), 1.793f);
    EXPECT_FLOAT_EQ(bt601(0, 2), 1.596f);
    EXPECT_FLOAT_EQ(jpeg(2, 3), -0.886f);
    // Full-range mid grey stays grey; video-range black stays black.
    const QVector4D grey = jpeg * QVector4D(0.5f, 0.5f, 0.5f, 1);
    EXPECT_NEAR(grey.x(), 0.5, 1e-3);
    EXPECT_NEAR(grey.z(), 0.5, 1e-3);
    // Video-range black is Y = 16 with neutral chroma. Green is the channel checked because both
    // chroma weights enter it, so a wrong constant for either would show.
    const QVector4D black = bt601 * QVector4D(16 / 255.f, 0.5f, 0.5f, 1);
    EXPECT_NEAR(black.y(), 0.0, 5e-3);
}

// ---- The display's interface ----

TEST_F(VideoSurfaceTest, SupportedFormatsPerHandleType)
{
    // The query offers nothing for GL textures, although createVideoSurface does accept such
    // frames, as GlTextureFramesAreSampledDirectly shows.
    EXPECT_TRUE(Graphics::supportedVideoPixelFormats(QAbstractVideoBuffer::GLTextureHandle).isEmpty());
    const QList<QVideoFrame::PixelFormat> memory = Graphics::supportedVideoPixelFormats(QAbstractVideoBuffer::NoHandle);
    QList<QVideoFrame::PixelFormat> expected = ZTSurfaceVideoShader_RGB::supportedPixelFormats(QAbstractVideoBuffer::NoHandle);
    expected += ZTSurfaceVideoShader_YUV::supportedPixelFormats(QAbstractVideoBuffer::NoHandle);
    expected += ZTSurfaceVideoPainter::supportedPixelFormats(QAbstractVideoBuffer::NoHandle);
    // The three classes' lists overlap, RGB32 for example being taken by both the RGB shader and
    // the painter, so a plain concatenation would repeat formats. The count of 1 demands that
    // duplicates are removed, and the set comparison then demands that nothing is lost or added.
    for (QVideoFrame::PixelFormat format : qAsConst(expected))
        EXPECT_EQ(memory.count(format), 1) << int(format);
    EXPECT_EQ(memory.toSet(), expected.toSet());
    // QList compares in order, so this pins the sequence of the painter's formats as well as their
    // presence.
    EXPECT_EQ(ZTSurfaceVideoPainter::supportedPixelFormats(QAbstractVideoBuffer::NoHandle),
              (QList<QVideoFrame::PixelFormat>{QVideoFrame::Format_ARGB32, QVideoFrame::Format_ARGB32_Premultiplied,
                                               QVideoFrame::Format_RGB32, QVideoFrame::Format_RGB24,
                                               QVideoFrame::Format_RGB565, QVideoFrame::Format_RGB555,
                                               QVideoFrame::Format_ARGB8565_Premultiplied}));
}

TEST_F(VideoSurfaceTest, FailuresOfCreateLeaveTheHandleAndTheTable)
{
    struct Case
    {
        const char *name;
        QVideoSurfaceFormat format;
        int monitor;
        QString report;
    };
    const Case cases[] = {
        {"no class takes the format", QVideoSurfaceFormat(QSize(16, 16), QVideoFrame::Format_IMC1), 0,
         QStringLiteral("sv.isNull() failed")},
        {"another handle type",
         QVideoSurfaceFormat(QSize(16, 16), QVideoFrame::Format_RGB32, QAbstractVideoBuffer::XvShmImageHandle), 0,
         QStringLiteral("sv.isNull() failed")},
        {"a GL texture the texture shader does not take",
         QVideoSurfaceFormat(QSize(16, 16), QVideoFrame::Format_YUV420P, QAbstractVideoBuffer::GLTextureHandle), 0,
         QStringLiteral("Can't create video surface! Unsupported pixel format!")},
        {"monitor 1 while only 0 is in use", QVideoSurfaceFormat(QSize(16, 16), QVideoFrame::Format_RGB32), 1,
         QStringLiteral("Attempt to use non-existent monitor 2.")},
    };
    for (const Case &c : cases) {
        // A new recorder for each case, so a report left by the previous case cannot satisfy this
        // one; two of the cases expect the same text.
        NotificationRecorder recorder;
        const int surfaces = display->surfaceCount();
        // An arbitrary non-zero value, so that a failing call which resets the handle to 0 is
        // noticed just like one that assigns a new one.
        quint64 handle = 4242;
        EXPECT_FALSE(display->createVideoSurface(c.format, handle, nullptr, c.monitor)) << c.name;
        EXPECT_EQ(handle, 4242u) << c.name;
        EXPECT_EQ(display->surfaceCount(), surfaces) << c.name;
        EXPECT_TRUE(hasReportContaining(recorder, c.report)) << c.name;
    }
}

TEST_F(VideoSurfaceTest, HandOverAndUpdate)
{
    const FrameSpec spec{QVideoFrame::Format_RGB32, 32, 24, 0, QVideoSurfaceFormat::TopToBottom};
    quint64 handle = 0;
    ASSERT_TRUE(display->createVideoSurface(surfaceFormat(spec), handle, nullptr, 0));
    // This reference keeps the surface object alive until the end of the test, beyond
    // releaseSurface.
    const std::shared_ptr<ZTSurfaceVideo> surface = display->videoSurface(handle);
    ASSERT_TRUE(surface);
    auto flat = [](const QColor &color) {
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(color);
        return QVideoFrame(image);
    };
    // Makes the context current on every call, since the display calls in between may have changed
    // it, and reads one pixel from the middle of the 32 x 24 surface.
    auto centre = [&] {
        record->makeCurrent();
        return surface->framebufferObject()->toImage().pixelColor(16, 12);
    };
    // An update with nothing pending draws nothing and answers the state check.
    EXPECT_TRUE(display->updateVideoSurface(handle, 0));
    // A new surface is fully transparent, so an alpha of 0 shows that the update has drawn
    // nothing.
    EXPECT_EQ(centre().alpha(), 0);
    // Two frames, one update: the second is drawn.
    EXPECT_TRUE(display->setVideoFrame(flat(Qt::red), handle));
    EXPECT_TRUE(display->setVideoFrame(flat(Qt::blue), handle));
    // Only the latest frame is kept: the blue one has replaced the red one, and a single update
    // then clears the pending state.
    EXPECT_TRUE(surface->isFramePending());
    EXPECT_TRUE(display->updateVideoSurface(handle, 0));
    EXPECT_FALSE(surface->isFramePending());
    EXPECT_EQ(centre(), QColor(Qt::blue));

    // The format checks and read-back.
    EXPECT_TRUE(display->isVideoFormatCompatible(surfaceFormat(spec), handle));
    // One row more is enough to make a format incompatible with the surface.
    EXPECT_FALSE(display->isVideoFormatCompatible(QVideoSurfaceFormat(QSize(32, 25), QVideoFrame::Format_RGB32), handle));
    // Handle 0 names no surface. The format check, the format query and the hand-over all have to
    // answer for it with a refusal or an invalid value.
    EXPECT_FALSE(display->isVideoFormatCompatible(surfaceFormat(spec), 0));
    EXPECT_EQ(display->videoSurfaceFormat(handle).frameSize(), QSize(32, 24));
    EXPECT_FALSE(display->videoSurfaceFormat(0).isValid());
    EXPECT_FALSE(display->setVideoFrame(flat(Qt::red), 0));
    EXPECT_FALSE(display->updateVideoSurface(handle, 5));
    display->releaseSurface(handle);
}

TEST_F(VideoSurfaceTest, AReleasedHandleNeverReachesANewerSurface)
{
    const QVideoSurfaceFormat format(QSize(16, 16), QVideoFrame::Format_RGB32);
    quint64 first = 0, second = 0;
    ASSERT_TRUE(display->createVideoSurface(format, first, nullptr, 0));
    display->releaseSurface(first);
    ASSERT_TRUE(display->createVideoSurface(format, second, nullptr, 0));
    // The second surface is created right after the first is released, the moment at which a freed
    // handle would most likely be given out again.
    EXPECT_NE(first, second);
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::green);
    ASSERT_TRUE(display->setVideoFrame(QVideoFrame(image), second));

    // Created only now, after the valid calls, so the report it finds belongs to the stale handle.
    NotificationRecorder recorder;
    EXPECT_FALSE(display->setVideoFrame(QVideoFrame(image), first));
    EXPECT_TRUE(hasReportContaining(recorder, QStringLiteral("Can't set video frame on non-video surface!")));
    // The refused call has left the newer surface's own pending frame in place.
    EXPECT_TRUE(display->videoSurface(second)->isFramePending());
    // A frame-buffer surface is no video surface either.
    quint64 plain = 0;
    ASSERT_TRUE(display->createFramebufferSurface(QSize(8, 8), plain, nullptr, 0, GraphicsBase::NoMultisample));
    EXPECT_FALSE(display->setVideoFrame(QVideoFrame(image), plain));
    EXPECT_FALSE(display->updateVideoSurface(plain, 0));
    display->releaseSurface(plain);
    display->releaseSurface(second);
}

// Reports seen while the media thread runs, and how many of them arrived off the GUI thread.
std::atomic<int> g_mediaReports{0};
// These counters stand outside the test because countReport is handed over as a plain function and
// can carry no state; they are atomic because reports may arrive on either thread.
std::atomic<int> g_offThreadReports{0};
// Runs on whatever thread delivers the report and compares that with the application's thread.
// Other reports are ignored, so unrelated messages do not disturb the counts.
void countReport(const NotificationRef &notification)
{
    if (!notification->text().contains(QStringLiteral("Can't set video frame on non-video surface!")))
        return;
    ++g_mediaReports;
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        ++g_offThreadReports;
}

// Frames come from a media thread while the GUI thread creates, draws and releases surfaces:
// every surface still dies on the GUI thread (the sanitizers watch its GL deletes), and the
// media thread's reports are made on the GUI thread.
TEST_F(VideoSurfaceTest, FramesFromAMediaThreadWhileSurfacesComeAndGo)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    const QVideoFrame frame(image);
    const QVideoSurfaceFormat format(QSize(16, 16), QVideoFrame::Format_RGB32);
    // Zero means that no surface has been made yet, and the media thread skips it.
    std::atomic<quint64> current{0};
    std::atomic<bool> done{false};
    std::atomic<int> refused{0};
    g_mediaReports = 0;
    g_offThreadReports = 0;
    // Installed before the thread starts, so that no refusal can be reported to an earlier
    // handler.
    setNotificationHandler(&countReport);
    std::thread media([&] {
        while (!done.load()) {
            // Read once into a local, so the handle tested against 0 is the one passed on, even if
            // the GUI thread stores another in between.
            const quint64 handle = current.load();
            if (handle != 0 && !display->setVideoFrame(frame, handle))
                ++refused;
        }
    });
    for (int round = 0; round < 60; ++round) {
        quint64 handle = 0;
        if (!display->createVideoSurface(format, handle, nullptr, 0)) {
            // Records the failure and leaves the loop instead of using ASSERT, which would return
            // with the thread still joinable; destroying a joinable std::thread ends the whole
            // program.
            ADD_FAILURE() << "createVideoSurface failed in round " << round;
            break;
        }
        // From here on the media thread can hand over frames while this thread draws. An update
        // succeeds whether or not a frame has arrived, so the expectation below does not depend on
        // timing.
        current.store(handle);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(display->updateVideoSurface(handle, 0));
        // The media thread may still hand a frame to this handle after the release.
        display->releaseSurface(handle);
    }
    // The flag has to be set before the join, or the media loop would never end.
    done.store(true);
    media.join();
    // Reports passed from the media thread to the GUI thread wait in its event queue. They are
    // delivered here, after the last one can have been queued and before the handler is removed,
    // or they would not be counted.
    QCoreApplication::processEvents();
    setNotificationHandler(nullptr);
    EXPECT_EQ(g_offThreadReports.load(), 0);
    // Whether any frame was refused depends on how the threads were scheduled, so a run without
    // refusals is accepted. When there were some, at least one report must have come through.
    if (refused.load() > 0)
        EXPECT_GT(g_mediaReports.load(), 0);
}

} // namespace video_surface_test
