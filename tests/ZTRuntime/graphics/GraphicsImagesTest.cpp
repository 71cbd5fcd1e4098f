// The display's image cache: local and downloaded reads, decode sizes and bounds, colour keys,
// animated GIFs and pictures that change between runs.
#include "platform/Settings.h"
#include "values/ZTColor.h"
#include "graphics/Graphics.h"
#include "graphics/GraphicsImages.h"
#include "app/QtUtil.h"
#include "support/DisplayFixture.h"
#include "support/QuadrantsPicture.h"
#include "support/NotificationRecorder.h"
#include "support/StandinServer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QNetworkReply>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrl>
#include <QtEndian>

#include <gtest/gtest.h>
#include <zlib.h>

using namespace zentrel;

namespace {

// recordMessages adds each message here, whatever its type. A Qt message handler is a plain
// function that can't reach the fixture, so the list is global; SetUp empties it before the
// handler is installed.
QStringList g_debugLines;
QtMessageHandler g_previous = nullptr;

void recordMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_debugLines << message;
    // Debug messages stop here; warnings and the other types still reach the handler that was in
    // place before SetUp.
    if (type != QtDebugMsg && g_previous)
        g_previous(type, context, message);
}

// A PNG whose header claims the size; one short row of data stands for the rest.
QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    // Builds one PNG chunk: length, type, data and CRC. The length counts the data alone, while
    // the CRC covers type and data, which is why those two are joined in body first.
    auto chunk = [](const char *type, const QByteArray &data) {
        QByteArray body = QByteArray(type, 4) + data;
        QByteArray out(4, '\0');
        qToBigEndian<quint32>(quint32(data.size()), out.data());
        out += body;
        QByteArray crc(4, '\0');
        qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()),
                                           uInt(body.size()))),
                              crc.data());
        return out + crc;
    };
    // Width and height take four bytes each and five single bytes follow. The last three, for
    // compression, filter and interlace, stay zero.
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(width, ihdr.data());
    qToBigEndian<quint32>(height, ihdr.data() + 4);
    ihdr[8] = 8; // bit depth
    ihdr[9] = 6; // RGBA
    // qCompress puts a four-byte length before the zlib stream. PNG wants the bare stream, so
    // mid(4) cuts the length off.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr)
           + chunk("IDAT", qCompress(QByteArray(64, '\0')).mid(4)) + chunk("IEND", QByteArray());
}

// Gives each test the shared display, a fixed screen bound, its own temporary directory and a list
// of failed loads. The display is fetched and not made here, so what a test changes in it has to
// be put back.
class ImagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        display = dynamic_cast<Graphics *>(GraphicsBase::instance());
        ASSERT_NE(display, nullptr);
        ASSERT_TRUE(display->discoverMonitors());
        record = display->monitorRecord(0);
        savedMax = record->_maxImageSize;
        // A fixed bound makes the decode sizes independent of the monitor the tests run on.
        record->_maxImageSize = QSize(1920, 1080);
        ASSERT_TRUE(dir.isValid());
        g_debugLines.clear();
        g_previous = qInstallMessageHandler(recordMessages);
    }
    void TearDown() override
    {
        qInstallMessageHandler(g_previous);
        record->_maxImageSize = savedMax;
    }

    // Writes in the given format whatever the name's ending says, so a test can put PNG data under
    // a .gif name. A file that already has the name is overwritten, which ChangedFileIsReadAgain
    // relies on.
    QString save(const QImage &image, const QString &name, const char *format = "PNG")
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
    QString copyFixture(const QString &name)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(QFile::copy(QStringLiteral(ZT_FIXTURES_DIR "/images/") + name, path));
        return path;
    }
    MediaRequest request()
    {
        // The lambda holds this, so it may be called only while the fixture lives. It is used for
        // errors: after loads that succeed, the tests expect the list to be empty.
        return MediaRequest([this](const QString &path, const QString &error) {
            callbacks << path + QStringLiteral(": ") + error;
        });
    }
    // Until the network client has nothing pending; the limit only keeps a broken case from
    // hanging the suite.
    static bool waitForNoPendingLoad()
    {
        ZTNetwork *network = ZTNetwork::instance();
        QElapsedTimer timer;
        timer.start();
        while (network && network->pendingCount() > 0 && timer.elapsed() < 60000)
            zentrel::processEventsWaiting(20);
        // With no event loop running, processEvents leaves deferred deletions undelivered, so they
        // are sent by hand. Without that, an object handed to deleteLater would still exist when a
        // test looks for it. Further rounds run what an earlier one has posted.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return !network || network->pendingCount() == 0;
    }
    // GIF buffering has no waiting form.
    bool waitForGif(const QString &path)
    {
        QElapsedTimer timer;
        timer.start();
        // Stops at the buffered GIF, at a first callback or after a minute. An entry left in
        // callbacks by an earlier failure ends the wait at once, so a test that waits again has to
        // empty the list first.
        while (!display->findBufferedGif(path) && callbacks.isEmpty() && timer.elapsed() < 60000)
            zentrel::processEventsWaiting(20);
        // More passes run what is already queued, so that a surplus callback shows up in the
        // checks that follow.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        return display->findBufferedGif(path) != nullptr;
    }

    Graphics *display = nullptr;
    Graphics::MonitorInfo *record = nullptr;
    QSize savedMax;
    QTemporaryDir dir;
    QStringList callbacks;
};

} // namespace

// Shrinking keeps the proportions and fits the picture into the 1920 x 1080 set by SetUp. For 6000
// x 3000 the width decides: 1920 / 6000 = 0.32, and 3000 x 0.32 = 960. The 6000 x 800 picture
// stays whole because its height is below 1080, although its width is over the bound.
TEST_F(ImagesTest, DecodeShrinksOnlyWhenBothSidesExceedTheScreen)
{
    const struct { QSize file; QSize cached; } rows[] = {
        {QSize(6000, 3000), QSize(1920, 960)},
        {QSize(6000, 800), QSize(6000, 800)},
        {QSize(300, 200), QSize(300, 200)},
    };
    int n = 0;
    for (const auto &row : rows) {
        QImage image(row.file, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = save(image, QStringLiteral("size%1.png").arg(n++));
        // With true as the last argument the call waits and returns the outcome of the load; with
        // false it returns while the load is under way.
        ASSERT_TRUE(display->bufferImage(path, request(), true)) << callbacks.join(QLatin1Char('\n')).toStdString();
        QSize size;
        ASSERT_TRUE(display->cachedImageSize(path, size));
        EXPECT_EQ(size, row.cached);
        QImage cached;
        ASSERT_TRUE(display->cachedImage(path, cached));
        EXPECT_EQ(cached.format(), QImage::Format_RGBA8888);
    }
    EXPECT_TRUE(callbacks.isEmpty());
    QImage none;
    EXPECT_FALSE(display->cachedImage(dir.filePath(QStringLiteral("never.png")), none));
    EXPECT_EQ(display->findBufferedGif(dir.filePath(QStringLiteral("never.gif"))), nullptr);
}

TEST_F(ImagesTest, ColourKeyMakesExactMatchesTransparent)
{
    // One pixel for each case: the key colour itself, a red one step away from it, a translucent
    // green, and the colour that serves as the second key further down.
    QImage image(4, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(255, 0, 0, 255));
    image.setPixel(1, 0, qRgba(254, 0, 0, 255));
    image.setPixel(2, 0, qRgba(0, 255, 0, 100));
    image.setPixel(3, 0, qRgba(10, 20, 30, 255));
    const QString path = save(image, QStringLiteral("key.png"));
    ASSERT_TRUE(display->bufferImage(path, request(), true));

    NotificationRecorder recorder;
    // The alpha is 0x80 here and 12 in the transparentPath call below, yet both lead to one cache
    // name, made of the path and the #rrggbb form of the colour.
    ASSERT_TRUE(display->applyTransparentColorKey(path, ZTColor(0x80FF0000u)));
    const QString key = path + QStringLiteral("-t-#ff0000");
    EXPECT_EQ(Graphics::transparentPath(path, QColor(255, 0, 0, 12)), key) << "alpha is not in the key";
    QImage keyed;
    ASSERT_TRUE(display->cachedImage(key, keyed));
    ASSERT_EQ(keyed.format(), QImage::Format_RGBA8888);
    // A matching pixel loses its colour as well as its alpha: it turns into transparent black, not
    // transparent red.
    EXPECT_EQ(keyed.pixel(0, 0), qRgba(0, 0, 0, 0));
    EXPECT_EQ(keyed.pixel(1, 0), qRgba(254, 0, 0, 255)) << "no tolerance";
    EXPECT_EQ(qAlpha(keyed.pixel(2, 0)), 255) << "translucent pixels become opaque";
    EXPECT_EQ(keyed.pixel(3, 0), qRgba(10, 20, 30, 255));
    // Shows that computing a variant is logged. Without this, the empty log after the second call
    // would prove nothing.
    EXPECT_TRUE(g_debugLines.last().startsWith(QStringLiteral("applyTransparentColorKey(")));

    g_debugLines.clear();
    EXPECT_TRUE(display->applyTransparentColorKey(path, ZTColor(0xFFFF0000u)));
    EXPECT_TRUE(g_debugLines.isEmpty()) << "a second key of the same colour is not computed again";
    // 0x0A141E is (10, 20, 30), the fourth pixel. The picture under path can be keyed again
    // because the first variant was stored under a name of its own.
    EXPECT_TRUE(display->applyTransparentColorKey(path, ZTColor(0xFF0A141Eu)));
    ASSERT_TRUE(display->cachedImage(path + QStringLiteral("-t-#0a141e"), keyed));
    EXPECT_EQ(keyed.pixel(3, 0), qRgba(0, 0, 0, 0));
    EXPECT_EQ(recorder.count(), 0);

    // Keying needs a picture that is already cached and does not load one, so an unknown path
    // gives false and a single notification.
    EXPECT_FALSE(display->applyTransparentColorKey(dir.filePath(QStringLiteral("absent.png")),
                                                   ZTColor(0xFFFF0000u)));
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_TRUE(recorder.all().first()->text().contains(QStringLiteral("_images.contains(strPath) failed")));
}

// The server's request counts tell a cache hit from a new read, which the return values alone
// can't do.
TEST_F(ImagesTest, DownloadsAreReadOnceAndFailuresReported)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    save(image, QStringLiteral("one.png"));
    save(image, QStringLiteral("slow.png"));
    StandinServer server(dir.path());
    ASSERT_TRUE(server.isRunning());

    const QString url = server.url(QStringLiteral("/files/one.png"));
    ASSERT_TRUE(display->bufferImage(url, request(), true));
    ASSERT_TRUE(display->bufferImage(url, request(), true));
    EXPECT_EQ(server.requestCount(QStringLiteral("/files/one.png")), 1) << "a cached path starts no read";

    const QString slow = server.url(QStringLiteral("/slow/slow.png"));
    EXPECT_TRUE(display->bufferImage(slow, request(), false));
    EXPECT_TRUE(display->bufferImage(slow, request(), false)) << "pending counts as under way";
    // The waiting form joins the load that the first call started, so three calls make one
    // request.
    EXPECT_TRUE(display->bufferImage(slow, request(), true));
    EXPECT_EQ(server.requestCount(QStringLiteral("/slow/slow.png")), 1) << "a pending path starts no second read";

    const QString missing = server.url(QStringLiteral("/files/missing.png"));
    EXPECT_FALSE(display->bufferImage(missing, request(), true));
    ASSERT_EQ(callbacks.size(), 1);
    EXPECT_TRUE(callbacks.first().startsWith(missing + QStringLiteral(": Network Error: ")))
        << callbacks.first().toStdString();
    EXPECT_FALSE(display->bufferImage(missing, request(), true));
    EXPECT_EQ(server.requestCount(QStringLiteral("/files/missing.png")), 2)
        << "a failed read leaves no pending entry behind";

    // With the file gone from the server, a cached copy would still answer true. The false below
    // therefore shows that dropRemoteImages made the display forget the picture.
    QFile::remove(dir.filePath(QStringLiteral("one.png")));
    display->dropRemoteImages();
    EXPECT_FALSE(display->bufferImage(url, request(), true)) << "remote pictures are read again";
}

// A load nobody waits for still ends: a missing local file with its error, once.
TEST_F(ImagesTest, AMissingLocalFileEndsWithAnError)
{
    const QString missing = dir.filePath(QStringLiteral("none.png"));
    // The outcome is still unknown at this point, so the answer is true even for a file that does
    // not exist; the error follows through the callback.
    EXPECT_TRUE(display->bufferImage(missing, request(), false)) << "under way";
    ASSERT_TRUE(waitForNoPendingLoad());
    ASSERT_EQ(callbacks.size(), 1);
    EXPECT_TRUE(callbacks.first().startsWith(missing + QStringLiteral(": Network Error: ")))
        << callbacks.first().toStdString();
    QImage image;
    EXPECT_FALSE(display->cachedImage(missing, image));
    // This call starts a new load that fails and reports again, hence the second entry in
    // callbacks.
    EXPECT_FALSE(display->bufferImage(missing, request(), true)) << "no pending entry is left behind";
    EXPECT_EQ(callbacks.size(), 2);
}

// A script torn down while its pictures load aborts them: nothing is reported or cached, the
// replies are deleted, and a later load reads the file again.
TEST_F(ImagesTest, AnAbandonedLoadIsAbortedSilentlyAndItsReplyDeleted)
{
    ZTNetwork *network = ZTNetwork::create();
    // Loads left over from before would spoil the counts of two below.
    ASSERT_TRUE(waitForNoPendingLoad());
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::green);
    const QString path = save(image, QStringLiteral("abandoned.png"));
    const QString missing = dir.filePath(QStringLiteral("abandoned-missing.png"));
    ASSERT_TRUE(display->bufferImage(path, request(), false));
    ASSERT_TRUE(display->bufferImage(missing, request(), false));
    // A QPointer turns null when its object is deleted, so the end of the replies can be checked
    // without touching freed memory.
    QList<QPointer<QNetworkReply>> replies;
    for (QNetworkReply *reply : network->findChildren<QNetworkReply *>())
        replies << reply;
    ASSERT_EQ(replies.size(), 2);
    EXPECT_EQ(network->pendingCount(), 2);

    network->abortPending();  // what a script's teardown does
    ASSERT_TRUE(waitForNoPendingLoad());
    EXPECT_TRUE(callbacks.isEmpty()) << callbacks.join(QLatin1Char('\n')).toStdString();
    for (const QPointer<QNetworkReply> &reply : replies)
        EXPECT_TRUE(reply.isNull()) << "the reply went with its load";
    QImage cached;
    EXPECT_FALSE(display->cachedImage(path, cached));
    EXPECT_TRUE(display->bufferImage(path, request(), true)) << "read again from the start";
    EXPECT_TRUE(display->cachedImage(path, cached));
}

TEST_F(ImagesTest, SizeBoundComesBeforeTheDecode)
{
    NotificationRecorder recorder;
    const QString path = dir.filePath(QStringLiteral("huge.png"));
    {
        // The inner scope closes the file, so its bytes are written out before the display reads
        // it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pngHeaderOnly(20000, 20000));
    }
    // 20000 x 20000 is 400000000 pixels, four times the limit. The file holds far too little data
    // for a decode, so decoding first would end in some other error; the exact text shows that the
    // size in the header was checked before.
    EXPECT_FALSE(display->bufferImage(path, request(), true));
    const QString error = QStringLiteral("image of 20000 x 20000 pixels exceeds the limit of 100000000 pixels");
    ASSERT_EQ(callbacks.size(), 1);
    EXPECT_EQ(callbacks.first(), path + QStringLiteral(": Image Read Error: ") + error);
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_TRUE(recorder.all().first()->text().contains(
        QStringLiteral("Failed to read '%1'! Error: %2").arg(path, error)));

    // The bound is a setting.
    setSettingValue(SettingKey::ImageMaxPixels, 399);
    // 20 x 20 is 400 pixels: refused at a limit of 399 and accepted at 400, so the limit itself is
    // still allowed. The changed setting counts from the next load, and the refusal is not
    // remembered for the path.
    QImage small(20, 20, QImage::Format_RGB32);
    small.fill(Qt::blue);
    const QString smallPath = save(small, QStringLiteral("small.png"));
    EXPECT_FALSE(display->bufferImage(smallPath, request(), true));
    setSettingValue(SettingKey::ImageMaxPixels, 400);
    EXPECT_TRUE(display->bufferImage(smallPath, request(), true));
    // TearDown does not restore settings, so the test does it. The checks since the first change
    // are EXPECTs, which carry on after a failure and so reach this line.
    setSettingValue(SettingKey::ImageMaxPixels, settingDefault(SettingKey::ImageMaxPixels));
}

TEST_F(ImagesTest, ChangedFileIsReadAgain)
{
    QImage red(10, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString path = save(red, QStringLiteral("changing.png"));
    ASSERT_TRUE(display->bufferImage(path, request(), true));
    ASSERT_TRUE(display->applyTransparentColorKey(path, QColor(Qt::red)));

    QImage blue(20, 12, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    save(blue, QStringLiteral("changing.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Two saves in quick succession can carry the same modification time where a file system keeps
    // coarse times. An hour's difference makes the change plain.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(3600), QFileDevice::FileModificationTime));
    file.close();

    ASSERT_TRUE(display->bufferImage(path, request(), true));
    QImage cached;
    ASSERT_TRUE(display->cachedImage(path, cached));
    EXPECT_EQ(cached.size(), QSize(20, 12));
    EXPECT_EQ(cached.pixel(5, 5), qRgb(0, 0, 255));
    EXPECT_FALSE(display->cachedImage(Graphics::transparentPath(path, QColor(Qt::red)), cached))
        << "the colour-keyed variant went with it";

    QFile::remove(path);
    EXPECT_FALSE(display->bufferImage(path, request(), true)) << "a file that is gone is not shown";
}

TEST_F(ImagesTest, AnimatedGifBufferedFrameByFrame)
{
    const QString path = copyFixture(QStringLiteral("three-frames.gif"));
    ASSERT_TRUE(display->bufferAnimatedGif(path, request()));
    ASSERT_TRUE(waitForGif(path)) << callbacks.join(QLatin1Char('\n')).toStdString();
    const std::shared_ptr<BufferedGif> gif = display->findBufferedGif(path);
    EXPECT_EQ(gif->_path, path);
    EXPECT_EQ(gif->_frameCount, 3);
    EXPECT_EQ(gif->_size, QSize(8, 8));
    ASSERT_EQ(gif->_frames.size(), 3);
    const int delays[] = {100, 200, 300};
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(gif->_frames[n]._delay, delays[n]);
        EXPECT_EQ(gif->_frames[n]._rect, QRect(0, 0, 8, 8));
        QImage frame;
        // A frame is also an ordinary entry of the image cache, named by the path, a hyphen and
        // the frame number counted from 0.
        ASSERT_TRUE(display->cachedImage(QStringLiteral("%1-%2").arg(path).arg(n), frame));
        EXPECT_EQ(frame.format(), QImage::Format_RGBA8888);
        EXPECT_EQ(frame.pixel(4, 4), colours[n]);
    }
    EXPECT_TRUE(callbacks.isEmpty());
}

TEST_F(ImagesTest, BufferedGifIsNotDownloadedAgain)
{
    copyFixture(QStringLiteral("three-frames.gif"));
    StandinServer server(dir.path());
    ASSERT_TRUE(server.isRunning());
    const QString url = server.url(QStringLiteral("/files/three-frames.gif"));
    ASSERT_TRUE(display->bufferAnimatedGif(url, request()));
    ASSERT_TRUE(waitForGif(url));
    EXPECT_TRUE(display->bufferAnimatedGif(url, request()));
    EXPECT_EQ(server.requestCount(QStringLiteral("/files/three-frames.gif")), 1);
}

TEST_F(ImagesTest, CutGifKeepsTheFramesBeforeTheCut)
{
    const QString path = copyFixture(QStringLiteral("three-frames-cut.gif"));
    ASSERT_TRUE(display->bufferAnimatedGif(path, request()));
    ASSERT_TRUE(waitForGif(path));
    const std::shared_ptr<BufferedGif> gif = display->findBufferedGif(path);
    // Whether the frame that the cut runs through still decodes is left open, so two or three
    // frames pass.
    EXPECT_GE(gif->_frames.size(), 2);
    EXPECT_LE(gif->_frames.size(), 3);
    // _frameCount may exceed the number of frames held; it is not lowered to match. In that case
    // the log must report a failed frame exactly once.
    if (gif->_frameCount > gif->_frames.size()) {
        EXPECT_EQ(g_debugLines.filter(QStringLiteral("Failed to read frame ")).size(), 1);
    }
    QImage frame;
    EXPECT_TRUE(display->cachedImage(path + QStringLiteral("-1"), frame));
}

TEST_F(ImagesTest, NotAnAnimatedGif)
{
    NotificationRecorder recorder;
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    const QString path = save(image, QStringLiteral("picture.gif"), "PNG");
    // True means only that the work has started. The refusal arrives later, as one callback and
    // one notification.
    ASSERT_TRUE(display->bufferAnimatedGif(path, request()));
    EXPECT_FALSE(waitForGif(path));
    EXPECT_EQ(callbacks, QStringList{path + QStringLiteral(": Failed to add GIF")});
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_TRUE(recorder.all().first()->text().contains(QStringLiteral("'%1' is not an animated GIF!").arg(path)));
    // waitForGif returns as soon as callbacks holds anything, so the first error has to go before
    // the second wait. It also makes the final count stand for the second try alone.
    callbacks.clear();
    ASSERT_TRUE(display->bufferAnimatedGif(path, request())) << "no pending entry left behind";
    EXPECT_FALSE(waitForGif(path));
    EXPECT_EQ(callbacks.size(), 1);
}

TEST_F(ImagesTest, GifTooLargeToBuffer)
{
    NotificationRecorder recorder;
    // The frames count together: 3 x 8 x 8 is 192 pixels, one more than this limit.
    setSettingValue(SettingKey::GifMaxTotalPixels, 191);
    const QString path = copyFixture(QStringLiteral("three-frames.gif"));
    const QString renamed = dir.filePath(QStringLiteral("large.gif"));
    ASSERT_TRUE(QFile::rename(path, renamed));
    ASSERT_TRUE(display->bufferAnimatedGif(renamed, request()));
    EXPECT_FALSE(waitForGif(renamed));
    // Restored before the checks below, because a failing ASSERT leaves the test early and the low
    // limit would then stay in force for later tests.
    setSettingValue(SettingKey::GifMaxTotalPixels, settingDefault(SettingKey::GifMaxTotalPixels));
    EXPECT_EQ(callbacks, QStringList{renamed + QStringLiteral(": Failed to add GIF")});
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_TRUE(recorder.all().first()->text().contains(
        QStringLiteral("'%1' is too large to buffer (3 frames of 8 x 8 pixels, limit 191)").arg(renamed)));
}

namespace {

class BitmapTest : public DisplayFixture
{
};

} // namespace

TEST_F(BitmapTest, CachedImageScaledIntoAFrameBuffer)
{
    QTemporaryDir dir;
    const QRgb *colours = kQuadrantColours;
    const QString path = saveQuadrantsPicture(dir);
    ASSERT_FALSE(path.isEmpty());
    // renderBitmap takes the picture from the cache and does not load it, so it has to be buffered
    // first.
    ASSERT_TRUE(display->bufferImage(path, MediaRequest(), true));
    // Frame buffer objects belong to an OpenGL context, which must be current while they are made
    // and read.
    record->makeCurrent();

    // 101 x 1.5 is 151.5 and 51 x 1.5 is 76.5; both halves round up.
    const QSize pixels = Graphics::toPixelSize(QSize(101, 51), 1.5);
    EXPECT_EQ(pixels, QSize(152, 77));
    NotificationRecorder recorder;
    std::unique_ptr<ZTOpenGLFramebufferObject> fbo =
        display->renderBitmap(path, pixels, false, ZTColor());
    ASSERT_TRUE(fbo);
    EXPECT_EQ(recorder.count(), 0);
    const QImage image = fbo->toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), pixels);
    // The middles of the four quarters: 152 / 4 is 38 and 77 / 4 about 19, then three times as
    // far. They run top left, top right, bottom left, bottom right, the order of the colour table.
    const QPoint centres[4] = {QPoint(38, 19), QPoint(114, 19), QPoint(38, 58), QPoint(114, 58)};
    for (int q = 0; q < 4; ++q)
        EXPECT_EQ(image.pixel(centres[q]), colours[q]) << q;

    std::unique_ptr<ZTOpenGLFramebufferObject> keyed =
        display->renderBitmap(path, QSize(64, 32), true, ZTColor(0xFFFF0000u));
    ASSERT_TRUE(keyed);
    EXPECT_EQ(qAlpha(keyed->toImage().convertToFormat(QImage::Format_ARGB32).pixel(10, 8)), 0);

    EXPECT_FALSE(display->renderBitmap(dir.filePath(QStringLiteral("never.png")), pixels, false, ZTColor()));
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_TRUE(recorder.all().first()->text().contains(QStringLiteral("_images.contains(strFileName) failed")));
}

// Also run at QT_SCALE_FACTOR 1.5 and 2: the surface holds the logical size in device pixels.
TEST_F(BitmapTest, SurfaceInDevicePixelsAtTheScreenScale)
{
    QTemporaryDir dir;
    const QString path = saveQuadrantsPicture(dir);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(display->bufferImage(path, MediaRequest(), true));

    const QSize pixels(devicePixels(101), devicePixels(51));
    const struct { double scale; QSize pixels; } known[] = {
        {1.0, QSize(101, 51)}, {1.5, QSize(152, 77)}, {2.0, QSize(202, 102)}};
    // Checks devicePixels against numbers worked out by hand. The == on doubles is exact because
    // 1.0, 1.5 and 2.0 have exact binary forms. At another scale no row applies and the other
    // checks still run.
    for (const auto &row : known) {
        if (row.scale == record->screenScale) {
            EXPECT_EQ(pixels, row.pixels) << "halves round up";
        }
    }
    NotificationRecorder recorder;
    quint64 handle = 0;
    ASSERT_TRUE(display->createBitmapSurface(path, QSize(101, 51), false, ZTColor(), handle, nullptr, 0));
    const ZTSurfaceRef surface = display->surface(handle);
    ASSERT_TRUE(surface);
    EXPECT_EQ(QSize(surface->width(), surface->height()), pixels);
    EXPECT_EQ(surface->devicePixelRatio(), record->screenScale);
    const QImage image = textureImage(surface->textureId(), pixels);
    ASSERT_EQ(image.size(), pixels);
    // Sample points are taken from the actual size, so they fall into the right quarters whatever
    // the scale is.
    const int w = pixels.width();
    const int h = pixels.height();
    const QPoint centres[4] = {QPoint(w / 4, h / 4), QPoint(3 * w / 4, h / 4), QPoint(w / 4, 3 * h / 4),
                               QPoint(3 * w / 4, 3 * h / 4)};
    for (int q = 0; q < 4; ++q)
        EXPECT_EQ(image.pixel(centres[q]), kQuadrantColours[q]) << q;
    // The picture reaches every edge: the corners keep their quadrant's colour.
    EXPECT_EQ(image.pixel(0, 0), kQuadrantColours[0]);
    // A picture drawn smaller than its surface, say by rounding 151.5 down, would leave this last
    // pixel without its colour.
    EXPECT_EQ(image.pixel(w - 1, h - 1), kQuadrantColours[3]);
    EXPECT_EQ(recorder.count(), 0);
    display->releaseSurface(handle);
}
