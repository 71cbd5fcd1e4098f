// The display's image cache: pictures read once through the network client, their colour-keyed
// variants, and animated GIFs buffered frame by frame.
#pragma once

#include "net/ZTNetwork.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRecursiveMutex>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

namespace zentrel {

struct GifFrame
{
    QRect _rect;
    int _delay = 0; // ms before the next frame
};

// One buffered animated GIF; its frames sit in the image cache under "%1-%2".
struct BufferedGif
{
    QString _path;
    int _frameCount = 0;
    int _loopCount = 0;
    QSize _size;
    QList<GifFrame> _frames;
};
using BufferedGifRef = std::shared_ptr<BufferedGif>;

// The caller's failure callback: path and error text. Called only on failure.
class MediaRequest
{
public:
    using Callback = std::function<void(const QString &path, const QString &error)>;
    MediaRequest() = default;
    explicit MediaRequest(Callback callback) : _callback(std::move(callback)) {}
    void notifyFinished(const QString &path, const QString &text) const
    {
        if (_callback)
            _callback(path, text);
    }

private:
    Callback _callback;
};

// What the display keeps of its images for the life of the process.
struct ImageCache
{
    // Size and modification time of a local file when it was read; a change drops the entry.
    struct Stamp
    {
        qint64 size = -1;
        QDateTime modified;
    };

    QHash<QString, QImage> _images;
    QHash<QString, Stamp> _stamps;
    QHash<QString, ZTNetworkPendingPointer> _pendingImages;
    QHash<QString, BufferedGifRef> _gifs;
    QHash<QString, ZTNetworkPendingPointer> _pendingGifs;
    // Both recursive: the network client may call an error handler inside downloadAsync while
    // the buffer call holds the mutex. GIF before image, never the other way round.
    QRecursiveMutex _imageMutex;
    QRecursiveMutex _gifMutex;
};

} // namespace zentrel
