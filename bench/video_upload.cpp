// Video frames into display surfaces at 1280 x 720: per frame setVideoFrame + updateVideoSurface
// + glFinish for YUV420P, NV12, YUYV and RGB32 with tight and padded rows, against glTexImage2D
// of the same planes plus one textured quad and glFinish. Prints per-format times and ratios
// (targets: at most 1.5 per format; padded at most 1.1 of tight); the painter path (RGB24) is
// reported only, and so is where the YUV surfaces converted (a software rasterizer's surfaces
// convert on the processor).
//   scripts/test-host build-bench/bench/video_upload
#include "BenchDisplay.h"
#include "graphics/ZTSurfaceVideoShader.h"

#include <QAbstractPlanarVideoBuffer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLTextureBlitter>
#include <QVideoFrame>
#include <QVideoSurfaceFormat>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace zentrel;

namespace {

// Both sizes must stay even, because planesOf halves them for the chroma planes.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// In bytes after each row, whatever the format's texel size.
constexpr int kPadding = 64;

BenchDisplay g_bench;
// Keyed by the registered name, such as "tight/NV12". RatioReporter fills it and main reads it
// after the runs; the unit holds because every benchmark is registered with kMicrosecond.
std::map<std::string, double> g_perIteration; // µs
// Set by each run on a YUV surface, so the last one decides; it stays "none" if a filter leaves
// only RGB benchmarks.
const char *g_yuvConversion = "none";

// Planar frame memory in one byte array. _offsets and _lines run in parallel, one entry for each
// plane, and may hold at most four, the size of the arrays that map fills.
class Buffer : public QAbstractPlanarVideoBuffer
{
public:
    Buffer(QByteArray bytes, QVector<int> offsets, QVector<int> lines)
        : QAbstractPlanarVideoBuffer(NoHandle), _bytes(std::move(bytes)), _offsets(std::move(offsets)),
          _lines(std::move(lines))
    {
    }
    MapMode mapMode() const override { return _mode; }
    // Returns the number of planes. The pointers lead straight into _bytes, so they hold as long
    // as the buffer lives, and unmap has nothing to free.
    int map(MapMode mode, int *numBytes, int bytesPerLine[4], uchar *data[4]) override
    {
        _mode = mode;
        *numBytes = _bytes.size();
        for (int i = 0; i < _offsets.size(); ++i) {
            bytesPerLine[i] = _lines.at(i);
            data[i] = reinterpret_cast<uchar *>(_bytes.data()) + _offsets.at(i);
        }
        return _offsets.size();
    }
    void unmap() override { _mode = NotMapped; }

    QByteArray _bytes;
    QVector<int> _offsets;
    QVector<int> _lines;
    MapMode _mode = NotMapped;
};

struct Plane
{
    // Counted in texels of the plane's own texture format, so width * texelBytes is the length of
    // a tight row.
    int width;      // texels
    int height;
    int texelBytes;
    GLenum format;
};

std::vector<Plane> planesOf(QVideoFrame::PixelFormat format)
{
    switch (format) {
    case QVideoFrame::Format_YUV420P:
        return {{kWidth, kHeight, 1, GL_LUMINANCE}, {kWidth / 2, kHeight / 2, 1, GL_LUMINANCE},
                {kWidth / 2, kHeight / 2, 1, GL_LUMINANCE}};
    case QVideoFrame::Format_NV12:
        return {{kWidth, kHeight, 1, GL_LUMINANCE}, {kWidth / 2, kHeight / 2, 2, GL_LUMINANCE_ALPHA}};
    case QVideoFrame::Format_YUYV:
        // The same bytes seen twice: two-byte texels give one luma value for each pixel, four-byte
        // texels hold a pixel pair with its shared chroma. Both rows are 1280 * 2 = 640 * 4 = 2560
        // bytes.
        return {{kWidth, kHeight, 2, GL_LUMINANCE_ALPHA}, {kWidth / 2, kHeight, 4, GL_RGBA}};
    case QVideoFrame::Format_RGB24:
        return {{kWidth, kHeight, 3, GL_RGB}};
    default:
        return {{kWidth, kHeight, 4, GL_RGBA}};
    }
}

// A frame of the format whose planes have `padding` bytes after every row. YUYV's two planes
// read the same bytes.
QVideoFrame makeFrame(QVideoFrame::PixelFormat format, int padding)
{
    std::vector<Plane> planes = planesOf(format);
    // In memory YUYV is a single packed plane; the second entry is only another view of it and
    // must not add bytes.
    if (format == QVideoFrame::Format_YUYV)
        planes.resize(1);
    QByteArray bytes;
    QVector<int> offsets, lines;
    for (const Plane &plane : planes) {
        offsets << bytes.size();
        // For NV12's second plane with padding this is 640 * 2 + 64 = 1344 bytes.
        const int line = plane.width * plane.texelBytes + padding;
        lines << line;
        QByteArray rows(line * plane.height, 0);
        // The pattern varies along the row and wraps at the size of a char; the largest index here
        // times 7 still fits an int.
        for (int i = 0; i < rows.size(); ++i)
            rows[i] = char(i * 7);
        bytes += rows;
    }
    // The frame takes ownership of the buffer, so nothing here deletes it.
    return QVideoFrame(new Buffer(bytes, offsets, lines), QSize(kWidth, kHeight), format);
}

// Waits until the queued GL work is done; without it the loops would time little more than the
// issuing of commands. A context must be current.
void finishGl()
{
    QOpenGLContext::currentContext()->functions()->glFinish();
}

// The library may call this several times for one benchmark while it looks for an iteration count,
// so each call creates its own surface and releases it at the end.
void surfacePath(benchmark::State &state, QVideoFrame::PixelFormat format, int padding)
{
    QVideoSurfaceFormat surfaceFormat(QSize(kWidth, kHeight), format);
    quint64 handle = 0;
    if (!g_bench.display->createVideoSurface(surfaceFormat, handle, nullptr, 0)) {
        state.SkipWithError("createVideoSurface failed");
        return;
    }
    const QVideoFrame frame = makeFrame(format, padding);
    // The cast gives null for a surface that is not YUV, and the text then stays as it was.
    if (auto yuv = std::dynamic_pointer_cast<ZTSurfaceVideoShader_YUV>(g_bench.display->videoSurface(handle)))
        g_yuvConversion = yuv->convertsOnProcessor() ? "on the processor (software rasterizer)" : "in the shader";
    // The first draw links the program and allocates the textures: not a frame's cost.
    g_bench.display->setVideoFrame(frame, handle);
    g_bench.display->updateVideoSurface(handle, 0);
    finishGl();
    for (auto _ : state) {
        g_bench.display->setVideoFrame(frame, handle);
        g_bench.display->updateVideoSurface(handle, 0);
        finishGl();
    }
    g_bench.display->releaseSurface(handle);
}

// The same planes uploaded tight with glTexImage2D and one textured quad into a frame buffer of
// the frame's size.
void baseline(benchmark::State &state, QVideoFrame::PixelFormat format)
{
    // The context must be current before its functions are fetched and the textures and the frame
    // buffer are made.
    g_bench.record->makeCurrent();
    QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
    const std::vector<Plane> planes = planesOf(format);
    std::vector<QByteArray> data;
    for (const Plane &plane : planes)
        data.emplace_back(plane.width * plane.height * plane.texelBytes, char(3));
    std::vector<GLuint> textures(planes.size());
    gl->glGenTextures(GLsizei(textures.size()), textures.data());
    ZTOpenGLFramebufferObject target(QSize(kWidth, kHeight));
    QOpenGLTextureBlitter &blitter = *g_bench.record->_textureBlitter;
    const QRect whole(0, 0, kWidth, kHeight);
    // Rows are uploaded without padding. At this width each row is a multiple of four bytes
    // anyway, but another kWidth could break the default alignment of 4.
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (auto _ : state) {
        for (size_t i = 0; i < planes.size(); ++i) {
            gl->glActiveTexture(GLenum(GL_TEXTURE0 + i));
            gl->glBindTexture(GL_TEXTURE_2D, textures[i]);
            gl->glTexImage2D(GL_TEXTURE_2D, 0, GLint(planes[i].format), planes[i].width, planes[i].height, 0,
                             planes[i].format, GL_UNSIGNED_BYTE, data[i].constData());
            // The default minifying filter expects mipmaps; with level 0 alone the texture would
            // be incomplete and could not be sampled properly.
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
        // The loop leaves the last plane's unit active, and the blitter has to bind its texture on
        // unit 0.
        gl->glActiveTexture(GL_TEXTURE0);
        target.bind();
        gl->glViewport(0, 0, kWidth, kHeight);
        blitter.bind(GL_TEXTURE_2D);
        // Only the first plane is drawn: the others cost their upload, and no colour conversion
        // enters the baseline.
        blitter.blit(textures[0], QOpenGLTextureBlitter::targetTransform(whole, whole),
                     QOpenGLTextureBlitter::OriginTopLeft);
        blitter.release();
        target.release();
        finishGl();
    }
    // Back to GL's default, since the context also serves the display's surfaces in later
    // benchmarks.
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl->glDeleteTextures(GLsizei(textures.size()), textures.data());
}

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            // Aggregates such as means are left out. function_name is the bare registered name;
            // the full run name also carries the minimum time and real-time suffixes and would not
            // match the keys main looks up.
            if (run.run_type == Run::RT_Iteration)
                g_perIteration[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

struct Format
{
    const char *name;
    QVideoFrame::PixelFormat format;
};

// The names become part of the benchmark names and of the keys that main builds again for the
// ratios.
const Format kFormats[] = {{"YUV420P", QVideoFrame::Format_YUV420P},
                           {"NV12", QVideoFrame::Format_NV12},
                           {"YUYV", QVideoFrame::Format_YUYV},
                           {"RGB32", QVideoFrame::Format_RGB32}};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (!g_bench.open()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    for (const Format &f : kFormats) {
        const QVideoFrame::PixelFormat format = f.format;
        // Real time is used because waiting in glFinish may take little processor time. The format
        // is captured by value, as the lambda runs long after this loop.
        benchmark::RegisterBenchmark((std::string("tight/") + f.name).c_str(),
                                     [format](benchmark::State &s) { surfacePath(s, format, 0); })
            ->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
        benchmark::RegisterBenchmark((std::string("padded/") + f.name).c_str(),
                                     [format](benchmark::State &s) { surfacePath(s, format, kPadding); })
            ->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
        benchmark::RegisterBenchmark((std::string("glTexImage2D/") + f.name).c_str(),
                                     [format](benchmark::State &s) { baseline(s, format); })
            ->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
    }
    benchmark::RegisterBenchmark("painter/RGB24",
                                 [](benchmark::State &s) { surfacePath(s, QVideoFrame::Format_RGB24, 0); })
        ->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Format &f : kFormats) {
        // A benchmark that was filtered out has no entry, so the lookup yields 0 and the tests
        // below print a ratio of 0.00. With tight 900, padded 945 and base 600 the ratios are 1.50
        // and 1.05, both within target.
        const double tight = g_perIteration[std::string("tight/") + f.name];
        const double padded = g_perIteration[std::string("padded/") + f.name];
        const double base = g_perIteration[std::string("glTexImage2D/") + f.name];
        std::printf("%-8s tight %8.1f us  padded %8.1f us  glTexImage2D+quad %8.1f us  "
                    "tight/base %.2f (target <= 1.5)  padded/tight %.2f (target <= 1.1)\n",
                    f.name, tight, padded, base, base > 0 ? tight / base : 0.0, tight > 0 ? padded / tight : 0.0);
    }
    std::printf("painter RGB24 %.1f us (reported only)\n", g_perIteration["painter/RGB24"]);
    std::printf("YUV frames converted %s\n", g_yuvConversion);
    return 0;
}
