// The image cache: reads through the network client, decoding with a size bound, colour keys
// and animated GIFs frame by frame.
#include "script/Notification.h"
#include "net/Path.h"
#include "script/Script.h"
#include "platform/Settings.h"
#include "script/Util.h"
#include "values/ZTColor.h"
#include "graphics/Graphics.h"
#include "graphics/GraphicsImages.h"

#include <QBuffer>
#include <QDebug>
#include <QFileInfo>
#include <QImageReader>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <QPointer>

namespace zentrel {

namespace {

// Fills and serves an image cache keyed by path: bytes arrive through an asynchronous download,
// are decoded within a pixel limit and are stored as RGBA8888. A buffering call starts a download
// or joins a pending one, the data handler decodes and inserts, and the lookups and bitmap
// rendering then work from the cache without loading anything. Colour-keyed variants and GIF
// frames share the image hash under keys that begin with their path, so they can be dropped with
// it. Images from local files carry a stamp that shows when the file has changed. Code that holds
// both mutexes takes the GIF mutex first.
QString oversizeText(const QSize &size, qint64 limit)
{
    return QStringLiteral("image of %1 x %2 pixels exceeds the limit of %3 pixels")
        .arg(size.width())
        .arg(size.height())
        .arg(limit);
}

// Gives an empty string for a path that is not local, which stamp() reads as nothing to stamp.
QString localFileOf(const QString &path)
{
    const QUrl url = Path::toUrl(path);
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

// Looks at the prefix alone, so a derived key counts as remote exactly when its path does.
bool isRemote(const QString &path)
{
    return path.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
           || path.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// A missing file keeps the default size of -1 and an invalid time. A file that was read and then
// deleted therefore differs from its old stamp and counts as stale.
ImageCache::Stamp stampOf(const QString &localFile)
{
    const QFileInfo info(localFile);
    ImageCache::Stamp stamp;
    if (info.exists()) {
        stamp.size = info.size();
        stamp.modified = info.lastModified();
    }
    return stamp;
}

// A key derived from the path: a colour-keyed variant or a GIF frame.
bool isDerivedKey(const QString &key, const QString &path)
{
    // The length test demands at least one character after the dash and also keeps at() within the
    // string. With the path "a.gif", the key "a.gif-12" passes, while "a.gif" and "a.gif-" do not.
    if (!key.startsWith(path) || key.size() <= path.size() + 1 || key.at(path.size()) != QLatin1Char('-'))
        return false;
    const QStringRef rest = key.midRef(path.size() + 1);
    if (rest.startsWith(QLatin1String("t-")))
        return true;
    // Frame keys end in digits only, so "a.gif-12" belongs to "a.gif" but "a.gif-old" is a
    // separate image and stays.
    for (const QChar c : rest)
        if (!c.isDigit())
            return false;
    return true;
}

// Caller holds both mutexes.
void dropEntries(ImageCache &cache, const QString &path)
{
    qDebug() << "Graphics: dropping the cached image" << path;
    cache._images.remove(path);
    cache._stamps.remove(path);
    cache._gifs.remove(path);
    // No list of derived keys is kept, so the whole hash is searched. erase() already returns the
    // next position, hence the iterator advances only when an entry stays.
    for (auto it = cache._images.begin(); it != cache._images.end();) {
        if (isDerivedKey(it.key(), path))
            it = cache._images.erase(it);
        else
            ++it;
    }
}

// A local file that changed or went away since it was read is read again.
void dropIfStale(ImageCache &cache, const QString &path)
{
    const auto stamp = cache._stamps.constFind(path);
    // Without a stamp there is nothing to compare, so remote images do not go stale here.
    if (stamp == cache._stamps.constEnd())
        return;
    const ImageCache::Stamp now = stampOf(localFileOf(path));
    if (now.size != stamp->size || now.modified != stamp->modified)
        dropEntries(cache, path);
}

// Caller holds the image mutex.
void stamp(ImageCache &cache, const QString &path)
{
    const QString localFile = localFileOf(path);
    // An existing stamp is kept, so a path buffered both as a still image and as a GIF shares one
    // stamp.
    if (!localFile.isEmpty() && !cache._stamps.contains(path))
        cache._stamps.insert(path, stampOf(localFile));
}

} // namespace

ImageCache &Graphics::imageCache() const
{
    // Created on first use. The const lookups and the writers all go through this one object.
    if (!_imageCache)
        _imageCache = std::make_shared<ImageCache>();
    return *_imageCache;
}

QString Graphics::transparentPath(const QString &path, const QColor &color)
{
    // HexRgb leaves out alpha, so colours that differ only in alpha share one variant, just as
    // makeColorTransparent() ignores the alpha of the key. Pure red gives the suffix "-t-#ff0000".
    return QStringLiteral("%1-t-%2").arg(path, color.name(QColor::HexRgb));
}

QImage Graphics::makeColorTransparent(const QImage &image, const QColor &color)
{
    // RGB32 gives one 32-bit word per pixel whatever the source format was. The source's own alpha
    // is lost: a result pixel is either fully clear or fully opaque.
    const QImage opaque = image.convertToFormat(QImage::Format_RGB32);
    QImage result(opaque.size(), QImage::Format_RGBA8888);
    // Catches a null source as well as a result image that could not be allocated.
    if (opaque.isNull() || result.isNull())
        return QImage();
    // The top byte is masked off on both sides, so only red, green and blue are compared. The
    // match is exact: with the key 0xFF00FF, a pixel of 0xFE00FF stays opaque.
    const quint32 key = color.rgb() & 0xFFFFFFu;
    for (int y = 0; y < opaque.height(); ++y) {
        const auto *in = reinterpret_cast<const quint32 *>(opaque.constScanLine(y));
        uchar *out = result.scanLine(y);
        for (int x = 0; x < opaque.width(); ++x, out += 4) {
            const quint32 rgb = in[x] & 0xFFFFFFu;
            if (rgb == key) {
                // The colour bytes are cleared along with alpha, so the key colour is gone from
                // the pixel and not merely hidden.
                out[0] = out[1] = out[2] = out[3] = 0;
            } else {
                // RGBA8888 is defined by byte order, so the channels are written one byte at a
                // time: 0x112233 becomes 0x11, 0x22, 0x33, 255 on any machine.
                out[0] = uchar(rgb >> 16);
                out[1] = uchar(rgb >> 8);
                out[2] = uchar(rgb);
                out[3] = 255;
            }
        }
    }
    return result;
}

// Without wait, true means that the image is cached or its download is under way. With wait, true
// means that the image really is in the cache.
bool Graphics::bufferImage(const QString &path, const MediaRequest &request, bool wait)
{
    ImageCache &cache = imageCache();
    // Dropping a stale path touches the GIF records too, so both mutexes are held for that step.
    // The GIF mutex is let go straight after, as the rest uses only image state.
    QMutexLocker gifLock(&cache._gifMutex);
    QMutexLocker lock(&cache._imageMutex);
    dropIfStale(cache, path);
    gifLock.unlock();
    if (cache._images.contains(path))
        return true;
    // A second call for the same path joins the running download. The handlers hold the request of
    // the call that started it.
    if (!cache._pendingImages.contains(path)) {
        // The guarded pointer turns null when the object is destroyed, so a handler that fires
        // later does not touch it.
        QPointer<Graphics> self(this);
        auto onData = [self, path, request](const QByteArray &bytes, const ZTNetwork::DoneHandler &done) {
            if (!self) {
                done(false);
                return;
            }
            const bool ok = self->readBufferedImage(path, bytes, request);
            {
                QMutexLocker locker(&self->imageCache()._imageMutex);
                // readBufferedImage() has already removed the entry on each of its exits; removing
                // an absent key does nothing.
                self->imageCache()._pendingImages.remove(path);
            }
            done(ok);
        };
        auto onError = [self, path, request](QNetworkReply *reply, const QString &error) {
            // The caller hears only of reportable errors, but the pending entry goes in either
            // case, so a later call can try again.
            if (ZTNetwork::isReportableError(reply))
                request.notifyFinished(path, QStringLiteral("Network Error: %1").arg(error));
            if (self) {
                reportScriptProgress(QStringLiteral("Finished buffering"));
                QMutexLocker locker(&self->imageCache()._imageMutex);
                self->imageCache()._pendingImages.remove(path);
            }
        };
        ZTNetworkPendingPointer pending =
            ZTNetwork::create()->downloadAsync(QNetworkRequest(Path::toUrl(path)), onData, onError);
        if (!pending)
            return false;
        cache._pendingImages.insert(path, pending);
    }
    if (wait) {
        // The pointer is copied out under the lock because the handlers remove the hash entry
        // while this call waits.
        const ZTNetworkPendingPointer pending = cache._pendingImages.value(path);
        // The handlers lock this mutex themselves. If one runs on another thread, it could not
        // finish while the mutex was held here, and the wait would not end.
        lock.unlock();
        if (pending)
            pending->waitForFinished();
        lock.relock();
        // A finished download may still have been refused by the decoder, so only the cache can
        // give the answer.
        return cache._images.contains(path);
    }
    return true;
}

// Checks the announced size, decodes, converts and stores, in that order. Decoding runs without
// the mutex, which is taken only around changes to the hashes. Each exit also clears the pending
// entry, since a leftover one would make later calls join a download that is over.
bool Graphics::readBufferedImage(const QString &path, const QByteArray &bytes,
                                 const MediaRequest &request)
{
    ImageCache &cache = imageCache();
    auto removePending = [&cache, &path] {
        QMutexLocker locker(&cache._imageMutex);
        cache._pendingImages.remove(path);
    };
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        request.notifyFinished(path, QStringLiteral("Buffer Error: %1").arg(buffer.errorString()));
        removePending();
        return false;
    }
    reportScriptProgress(QStringLiteral("Buffering image"));
    const qint64 limit = settingValue(SettingKey::ImageMaxPixels).toLongLong();
    // Returns false itself, so a failing check can report, clean up and leave in one return
    // statement.
    auto refuse = [&](const QString &error) {
        reportSourceError(QStringLiteral("Failed to read '%1'! Error: %2").arg(path, error), __LINE__,
                          __FILE__);
        request.notifyFinished(path, QStringLiteral("Image Read Error: %1").arg(error));
        removePending();
        return false;
    };

    QImageReader reader(&buffer);
    // Decoders allocate the full size before any shrinking, so the bound comes first.
    const QSize size = reader.size();
    // An invalid size means that the format gave none ahead of decoding; such an image is measured
    // after the read instead.
    if (size.isValid() && pixelCount(size) > limit)
        return refuse(oversizeText(size, limit));
    // The bound comes from the first monitor in the list. With no monitors it stays invalid, which
    // turns shrinking off.
    const QSize maxSize = monitors().isEmpty()
                              ? QSize()
                              : static_cast<const MonitorInfo *>(monitors().first())->_maxImageSize;
    // Shrinks only when both sides are over the bound. With a bound of 4096 x 4096, a picture of
    // 8192 x 5000 is read as 4096 x 2500, while one of 8192 x 1000 keeps its size.
    if (size.isValid() && maxSize.isValid() && size.width() > maxSize.width()
        && size.height() > maxSize.height())
        reader.setScaledSize(size.scaled(maxSize, Qt::KeepAspectRatio));
    QImage image;
    if (!reader.read(&image))
        return refuse(reader.errorString());
    if (!size.isValid() && pixelCount(image.size()) > limit)
        return refuse(oversizeText(image.size(), limit));

    const QImage converted = image.convertToFormat(QImage::Format_RGBA8888);
    QMutexLocker lock(&cache._imageMutex);
    // The pending entry goes under the same lock as the insert, so bufferImage() on another thread
    // sees either the download or the stored image, with no gap in which to start a second one.
    cache._pendingImages.remove(path);
    if (converted.isNull()) {
        // Unlocked before the callback, so the caller's code does not run under the cache mutex.
        lock.unlock();
        request.notifyFinished(path, QStringLiteral("Failed to convert image"));
        reportScriptProgress(QStringLiteral("Finished buffering"));
        return false;
    }
    // The image stored first wins, and the stamp is added only together with an insert.
    if (!cache._images.contains(path)) {
        cache._images.insert(path, converted);
        stamp(cache, path);
    }
    lock.unlock();
    reportScriptProgress(QStringLiteral("Finished buffering"));
    return true;
}

// True means that the GIF is buffered or on its way; there is no waiting form. Failures after the
// start reach the caller through the request.
bool Graphics::bufferAnimatedGif(const QString &path, const MediaRequest &request)
{
    ImageCache &cache = imageCache();
    // Held to the end, so that looking for a pending download and recording a new one form a
    // single step for other threads.
    QMutexLocker gifLock(&cache._gifMutex);
    {
        QMutexLocker lock(&cache._imageMutex);
        dropIfStale(cache, path);
        // The frames sit under their own keys, so the record alone says the GIF is buffered.
        if (cache._gifs.contains(path))
            return true;
    }
    if (cache._pendingGifs.contains(path))
        return true;
    QPointer<Graphics> self(this);
    auto onData = [self, path, request](const QByteArray &bytes, const ZTNetwork::DoneHandler &done) {
        if (!self) {
            done(false);
            return;
        }
        if (!self->readBufferedGif(path, bytes, request))
            request.notifyFinished(path, QStringLiteral("Failed to add GIF"));
        {
            QMutexLocker locker(&self->imageCache()._gifMutex);
            self->imageCache()._pendingGifs.remove(path);
        }
        reportScriptProgress(QStringLiteral("Finished buffering"));
        done(true);
    };
    auto onError = [self, path, request](QNetworkReply *reply, const QString &error) {
        if (ZTNetwork::isReportableError(reply))
            request.notifyFinished(path, QStringLiteral("Network Error: %1").arg(error));
        if (self) {
            reportScriptProgress(QStringLiteral("Finished buffering"));
            QMutexLocker locker(&self->imageCache()._gifMutex);
            self->imageCache()._pendingGifs.remove(path);
        }
    };
    ZTNetworkPendingPointer pending =
        ZTNetwork::create()->downloadAsync(QNetworkRequest(Path::toUrl(path)), onData, onError);
    if (!pending)
        return false;
    cache._pendingGifs.insert(path, pending);
    return true;
}

// Checks the size, reads the first frame and then loops: cache the frame in hand, read the next.
// The record goes into the cache last, after the frames it refers to.
bool Graphics::readBufferedGif(const QString &path, const QByteArray &bytes,
                               const MediaRequest &request)
{
    Q_UNUSED(request)
    ImageCache &cache = imageCache();
    {
        QMutexLocker gifLock(&cache._gifMutex);
        if (cache._gifs.contains(path))
            return true;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    reportScriptProgress(QStringLiteral("Buffering GIF"));
    QImageReader reader(&buffer);
    // A still image is turned down here, even if it could be decoded.
    if (!reader.supportsAnimation()) {
        reportSourceError(QStringLiteral("'%1' is not an animated GIF!").arg(path), __LINE__, __FILE__);
        return false;
    }
    const qint64 frameLimit = settingValue(SettingKey::ImageMaxPixels).toLongLong();
    const qint64 totalLimit = settingValue(SettingKey::GifMaxTotalPixels).toLongLong();
    auto tooLarge = [&](int frames, const QSize &size, qint64 limit) {
        reportSourceError(QStringLiteral("'%1' is too large to buffer (%2 frames of %3 x %4 pixels, limit %5)")
                              .arg(path)
                              .arg(frames)
                              .arg(size.width())
                              .arg(size.height())
                              .arg(limit),
                          __LINE__, __FILE__);
        return false;
    };
    const QSize size = reader.size();
    const int count = reader.imageCount();
    if (size.isValid() && pixelCount(size) > frameLimit)
        return tooLarge(count, size, frameLimit);
    // Bounds the frames together as well as singly: 50 frames of 800 x 600 make 24,000,000 pixels.
    // A reader that reports no frame count is treated as having one frame.
    if (size.isValid() && pixelCount(size) * qMax(count, 1) > totalLimit)
        return tooLarge(count, size, totalLimit);

    QImage image;
    // The first frame is read ahead of the loop, so failing on it rejects the GIF, while a failure
    // on a later frame only cuts it short.
    if (!reader.read(&image)) {
        reportSourceError(QStringLiteral("Failed to read '%1'! Error: %2").arg(path, reader.errorString()),
                          __LINE__, __FILE__);
        return false;
    }
    auto gif = std::make_shared<BufferedGif>();
    gif->_path = path;
    gif->_frameCount = count;
    gif->_loopCount = reader.loopCount();
    gif->_size = reader.size();
    qint64 decoded = 0;
    // At the top of each pass, image holds frame n; the following frame is read at the bottom.
    for (int n = 0; n < gif->_frameCount; ++n) {
        // A reader that cannot tell the size ahead is bounded by what it decodes.
        decoded += pixelCount(image.size());
        if (pixelCount(image.size()) > frameLimit || decoded > totalLimit)
            return tooLarge(count, image.size(), decoded > totalLimit ? totalLimit : frameLimit);
        QRect rect = reader.currentImageRect();
        // A reader that gives no rectangle for the frame leaves it empty, and the frame is then
        // taken to cover its whole image.
        if (rect.width() == 0 && rect.height() == 0)
            rect = QRect(0, 0, image.width(), image.height());
        // Delay and rectangle describe the frame just read, so both are fetched before the next
        // read() moves on.
        const int delay = reader.nextImageDelay();
        // Grows each side separately to the largest seen, so an unknown size of -1 x -1 becomes 40
        // x 30 after a frame of that size.
        gif->_size = gif->_size.expandedTo(rect.size());
        gif->_frames.append(GifFrame{rect, delay});
        // Frames are numbered from 0, giving "a.gif-0", "a.gif-1" and so on, the form that
        // isDerivedKey() recognises. The copy gives the cache its own pixels, since image is read
        // into again.
        cacheGifFrame(QStringLiteral("%1-%2").arg(path).arg(n), image.copy());
        if (n + 1 < gif->_frameCount && !reader.read(&image)) {
            qDebug().nospace() << "Failed to read frame " << n + 1 << " Error (" << reader.error()
                               << "): " << reader.errorString();
            // Frames read so far are kept. _frames is then shorter than _frameCount, so the length
            // of the list tells how many frames there are.
            break;
        }
    }
    QMutexLocker gifLock(&cache._gifMutex);
    // Once the record is visible, bufferAnimatedGif() takes the GIF as complete, which is why it
    // is inserted only after the loop.
    if (!path.isEmpty() && !cache._gifs.contains(path)) {
        cache._gifs.insert(path, gif);
        QMutexLocker lock(&cache._imageMutex);
        stamp(cache, path);
    }
    return true;
}

// Keeps an existing frame under the same key and reports success.
bool Graphics::cacheGifFrame(const QString &key, const QImage &image)
{
    ImageCache &cache = imageCache();
    QMutexLocker lock(&cache._imageMutex);
    if (cache._images.contains(key))
        return true;
    // The step through RGBX8888 drops alpha, so frames are stored opaque but in the same format as
    // the other cached images.
    const QImage converted =
        image.convertToFormat(QImage::Format_RGBX8888).convertToFormat(QImage::Format_RGBA8888);
    if (converted.isNull())
        return reportSourceError(QStringLiteral("%1 failed").arg(QStringLiteral("image.isNull()")),
                                 __LINE__, __FILE__);
    cache._images.insert(key, converted);
    return true;
}

// On a miss the output is left untouched, so callers must test the result or pass in a null image.
bool Graphics::cachedImage(const QString &path, QImage &image) const
{
    const auto it = imageCache()._images.constFind(path);
    if (it == imageCache()._images.constEnd())
        return false;
    image = *it;
    return true;
}

bool Graphics::cachedPixmap(const QString &path, QPixmap &pixmap) const
{
    QImage image;
    if (!cachedImage(path, image))
        return false;
    pixmap = QPixmap::fromImage(image, Qt::AutoColor);
    // A cached image can still fail to become a pixmap, so a hit alone is not enough for true.
    return !pixmap.isNull();
}

bool Graphics::cachedImageSize(const QString &path, QSize &size) const
{
    QImage image;
    if (!cachedImage(path, image) || image.isNull())
        return false;
    size = image.size();
    return true;
}

// Gives a null pointer when no GIF is recorded for the path.
std::shared_ptr<BufferedGif> Graphics::findBufferedGif(const QString &path) const
{
    return imageCache()._gifs.value(path);
}

bool Graphics::applyTransparentColorKey(const QString &path, const ZTColor &color)
{
    return applyTransparentColorKey(path, color.toQColor());
}

// Makes the keyed variant of an image that is already cached and stores it under its own key,
// leaving the original as it was. It does not load the path: if that is not cached, the call
// reports an error and fails.
bool Graphics::applyTransparentColorKey(const QString &path, const QColor &color)
{
    ImageCache &cache = imageCache();
    const QString key = transparentPath(path, color);
    if (cache._images.contains(key))
        return true;
    bool result = false;
    if (!cache._images.contains(path)) {
        reportSourceError(QStringLiteral("%1 failed").arg(QStringLiteral("_images.contains(strPath)")),
                          __LINE__, __FILE__);
    } else {
        const QImage masked = makeColorTransparent(cache._images.value(path), color);
        if (masked.isNull()) {
            reportSourceError(QStringLiteral("%1 failed").arg(QStringLiteral("imageWithMaskingColor.isNull()")),
                              __LINE__, __FILE__);
        } else {
            QMutexLocker lock(&cache._imageMutex);
            // Another call may have stored the same variant while the pixels were being scanned;
            // its copy then stays and the result is still true.
            if (!cache._images.contains(key))
                cache._images.insert(key, masked);
            result = true;
        }
    }
    qDebug().nospace() << "applyTransparentColorKey(" << path << ", " << color << ") => "
                       << (result ? "true" : "false") << " transparentPath=" << key;
    return result;
}

// Needs a current context and a path that has been buffered before. The caller owns the returned
// framebuffer; null means failure, which has been reported by then.
std::unique_ptr<ZTOpenGLFramebufferObject> Graphics::renderBitmap(const QString &path,
                                                                  const QSize &pixelSize,
                                                                  bool keyed,
                                                                  const ZTColor &keyColor)
{
    ImageCache &cache = imageCache();
    if (!cache._images.contains(path)) {
        reportSourceError(QStringLiteral("%1 failed").arg(QStringLiteral("_images.contains(strFileName)")),
                          __LINE__, __FILE__);
        return nullptr;
    }
    QImage image;
    if (keyed) {
        const QColor color = keyColor.toQColor();
        // Makes the variant if it is missing, so the lookup that follows finds it under the same
        // key.
        if (!applyTransparentColorKey(path, color))
            return nullptr;
        image = cache._images.value(transparentPath(path, color));
    } else {
        image = cache._images.value(path);
    }
    if (image.isNull()) {
        reportSourceError(QStringLiteral("%1 failed").arg(QStringLiteral("image.isNull()")), __LINE__,
                          __FILE__);
        return nullptr;
    }
    return renderImage(image, pixelSize);
}

// Stretches the image to exactly pixelSize, without keeping its aspect ratio.
std::unique_ptr<ZTOpenGLFramebufferObject> Graphics::renderImage(const QImage &image, const QSize &pixelSize)
{
    const QString function = QStringLiteral(
        "bool Graphics::createBitmapSurface(const QString&, const QSize&, bool, const ZTColor&, ...)");
    if (!checkOpenGLError(__LINE__, __FILE__, function))
        return nullptr;
    auto fbo = std::make_unique<ZTOpenGLFramebufferObject>(pixelSize, ZTOpenGLFramebufferObject::NoAttachment,
                                                           GLenum(GL_TEXTURE_2D));
    if (!fbo->isValid()) {
        reportOpenGLError(QStringLiteral("Failed to create bitmap surface framebuffer of size %1, %2 status: %3")
                              .arg(pixelSize.width())
                              .arg(pixelSize.height())
                              .arg(framebufferStatusReport()),
                          __LINE__, __FILE__, function, 123);
        return nullptr;
    }
    if (!fbo->bind()) {
        reportSourceError(QStringLiteral("%1 failed").arg(QStringLiteral("sfb.isNull()")), __LINE__,
                          __FILE__);
        return nullptr;
    }
    QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
    // A new framebuffer's content is undefined. Clearing it to transparent keeps leftovers from
    // showing through the image's clear pixels.
    gl->glClearColor(0, 0, 0, 0);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    {
        // The inner scope ends the painter, and so flushes its drawing, while the framebuffer is
        // still bound.
        QOpenGLPaintDevice device(pixelSize);
        QPainter painter(&device);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), pixelSize), image);
    }
    fbo->release();
    reportOpenGLWarning(QStringLiteral("Bitmap Surface"), __LINE__, __FILE__, function, 123);
    return fbo;
}

// Takes a logical size: 100 x 50 at a screen scale of 2 gives a texture of 200 x 100. The handle
// is written only on success.
bool Graphics::createBitmapSurface(const QString &path, const QSize &size, bool keyed,
                                   const ZTColor &keyColor, quint64 &handle, void *companion,
                                   int monitor)
{
    Q_UNUSED(companion)
    MonitorInfo *record = monitorRecord(monitor);
    if (!record || !isMonitorActive(monitor)) {
        // Monitors are numbered from 0 here but from 1 in the error, so monitor 0 is reported as
        // 1.
        raiseErrorWithNumber(ErrNoSuchMonitor, qint64(monitor) + 1);
        return false;
    }
    const QSize pixels = toPixelSize(size, record->screenScale);
    if (!record->makeCurrent())
        return reportSourceError(QStringLiteral("%1 failed").arg(QStringLiteral("monInfo->makeCurrent()")),
                                 __LINE__, __FILE__);
    const std::unique_ptr<ZTOpenGLFramebufferObject> framebuffer = renderBitmap(path, pixels, keyed, keyColor);
    if (!framebuffer)
        return false;
    // The texture is taken out of the framebuffer first, so it outlives the framebuffer, which is
    // destroyed on return.
    handle = addSurface(takeStaticTexture(record, *framebuffer));
    return true;
}

// Removes remote images and GIF records and leaves local ones. Stamps need no attention, as
// stamp() adds them for local files only.
void Graphics::dropRemoteImages()
{
    ImageCache &cache = imageCache();
    QMutexLocker gifLock(&cache._gifMutex);
    QMutexLocker lock(&cache._imageMutex);
    // Derived keys begin with their path, so they go with it.
    for (auto it = cache._images.begin(); it != cache._images.end();)
        it = isRemote(it.key()) ? cache._images.erase(it) : std::next(it);
    for (auto it = cache._gifs.begin(); it != cache._gifs.end();)
        it = isRemote(it.key()) ? cache._gifs.erase(it) : std::next(it);
}

} // namespace zentrel
