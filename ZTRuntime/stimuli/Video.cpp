/*
 * Plays the current item through one of two players behind a common interface. preloadItems()
 * turns each item into a path, buffering animated images and starting downloads on the way, and
 * prepare() picks a player by the file extension, loads the path and gives the player its window
 * rectangle. stage() draws and starts playback, erase() stops it, and unprepare() lets go of the
 * player so that the next item may need the other one. _player only points at an object held by
 * _gifPlayer or _mediaPlayer and is null between presentations.
 */
#include "stimuli/Video.h"

#include "graphics/GraphicsBase.h"
#include "flow/Item.h"
#include "net/Path.h"
#include "script/Script.h"
#include "media/AnimatedGIFPlayer.h"
#include "graphics/GraphicsImages.h"
#include "media/ZTMediaPlayer.h"
#include "net/ZTNetwork.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QUrl>

namespace zentrel {

Video::Video(const QString &name) : VisualStimulus(IT_VIDEO, name) {}

// Must be defined where both player classes are complete, as the unique_ptr members delete them
// right after this body.
Video::~Video()
{
    _player = nullptr;
}

// An address ending in clip.mp4 gives a path ending in video-, twelve hexadecimal digits of the
// address's SHA-1, and then /clip.mp4. The same address gives the same path each time, which lets
// preloadItems() work out the path again without a new download. The call also creates the folder.
QString Video::localCopyPath(const QString &address)
{
    const QUrl url(address);
    QString name = url.fileName(QUrl::FullyDecoded);
    name.remove(QLatin1Char('/'));
    name.remove(QLatin1Char('\\'));
    name.remove(QChar(0));
    // Names that are empty or stand for a folder cannot name the copy, so a fixed name takes their
    // place.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("download");
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
    // The file name x.tmp is a dummy: only the folder of the resulting path is used.
    QDir folder(QFileInfo(Path::toLocalDataPath(QStringLiteral("x.tmp"))).absolutePath());
    const QString sub = folder.filePath(QStringLiteral("video-") + hash);
    // The folder must exist before the next line, because canonicalFilePath() returns an empty
    // string for a path that does not.
    QDir().mkpath(sub);
    const QString canonicalSub = QFileInfo(sub).canonicalFilePath();
    const QString target = QDir::cleanPath(QDir(canonicalSub).absoluteFilePath(name));
    // Whatever the name held, the copy stays inside its own folder.
    if (canonicalSub.isEmpty() || QFileInfo(target).absolutePath() != canonicalSub)
        return QDir(canonicalSub.isEmpty() ? sub : canonicalSub).filePath(QStringLiteral("download"));
    return target;
}

bool Video::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_LOOP:
        return parseBoolAttribute(command.value, _loop);
    case MEM_STREAM:
        return parseBoolAttribute(command.value, _stream);
    case MEM_PLAYTHROUGH:
        return parseBoolAttribute(command.value, _playthrough);
    default:
        return VisualStimulus::setAttribute(command);
    }
}

bool Video::getProperty(int propertyId, ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_CURRENTTIME: {
        qint64 ms = 0;
        // Without a player the time reads as 0.
        if (_player)
            _player->position(ms);
        value = ScriptValue(ms);
        return true;
    }
    case PROP_ISPLAYING:
        value = ScriptValue(qint64(isPlaying() ? 1 : 0));
        return true;
    case PROP_LOOP:
        value = ScriptValue(qint64(_loop ? 1 : 0));
        return true;
    default:
        return VisualStimulus::getProperty(propertyId, value, index);
    }
}

bool Video::setProperty(int propertyId, const ScriptValue &value, int index)
{
    if (propertyId == PROP_LOOP) {
        _loop = value.toBool();
        // A loaded player is told at once; otherwise the flag is passed along at the next load().
        if (_player)
            _player->setLoop(_loop);
        return true;
    }
    return VisualStimulus::setProperty(propertyId, value, index);
}

void Video::preloadItems()
{
    VisualStimulus::preloadItems();
    _itemPaths.clear();
    Script *script = owningScript() ? owningScript() : Script::current();
    // The callbacks below can run after the script is gone. They share this cell and look at the
    // script pointer in it before they use this stimulus.
    const std::shared_ptr<Script *> cell = script ? script->registryCell() : nullptr;
    GraphicsBase *display = GraphicsBase::instance();
    for (int i = 0; i < itemCount(); ++i) {
        QString path;
        if (!itemPath(i, path))
            continue;
        const QString extension = Path::getFileExtension(path);
        // This test comes first, so an animated image goes to the display's buffer whether its
        // path is local or remote, and gets no local copy here.
        if (AnimatedGIFPlayer::isSupportedExtension(extension)) {
            display->bufferAnimatedImage(path, MediaRequest([this, cell](const QString &failed, const QString &why) {
                // With the script gone, the failure is only logged, since reporting it would go
                // through this stimulus.
                if (!cell || !*cell) {
                    qWarning().noquote() << QStringLiteral("Unable to load the media file '%1'. %2").arg(failed, why);
                    return;
                }
                reportScriptError2(ErrMediaFileLoad, failed, why);
            }));
        } else if (!ZTMediaPlayer::isSupportedExtension(extension)) {
            reportErrorText(QStringLiteral("The file extension %1 is an unsupported video format.").arg(extension));
        } else if (Path::isLocalPath(path)) {
            // Listing the file with the script records that the script depends on it.
            if (script)
                script->addReferencedFile(path);
        } else if (!_stream) {
            const QString address = path;
            path = localCopyPath(address);
            // The script's list of referenced files doubles as the record of downloads begun: a
            // second item with the same address gets the same local path but starts no transfer.
            if (script && !script->referencedFiles().contains(address)) {
                script->addReferencedFile(address);
                const QString part = path + QStringLiteral(".part");
                // A partial file left by an earlier transfer is removed before the new one writes
                // under that name.
                QFile::remove(part);
                ZTNetwork *network = ZTNetwork::instance() ? ZTNetwork::instance() : ZTNetwork::create();
                const QString copy = path;
                // The copy appears under its name only when whole.
                network->downloadToFileAsync(
                    QNetworkRequest(QUrl(address)), part,
                    [part, copy](QNetworkReply *) {
                        // QFile::rename() does not overwrite an existing file, so an earlier copy
                        // has to go first.
                        QFile::remove(copy);
                        QFile::rename(part, copy);
                    },
                    [this, cell, address, part](QNetworkReply *, const QString &error) {
                        QFile::remove(part);
                        if (!cell || !*cell) {
                            qWarning().noquote() << QStringLiteral("Unable to open file '%1'. %2").arg(address, error);
                            return;
                        }
                        reportScriptError2(ErrUnableToOpenFileBecause, address, error);
                    });
            }
        }
        _itemPaths << path;
    }
}

void Video::validate()
{
    VisualStimulus::validate();
    if (!_items || _items->isChanged() || itemCount() == 0)
        return;
    for (int i = 0; i < itemCount(); ++i) {
        if (i >= _itemPaths.size())
            reportScriptError(ErrUnableToOpenFile, QStringLiteral("unknown"));
        else if (_stream && !Path::fileExists(_itemPaths.at(i)))
            reportScriptError(ErrUnableToOpenFile, _itemPaths.at(i));
    }
}

bool Video::prepare()
{
    if (_prepared || _skip)
        return true;
    if (!VisualStimulus::prepare())
        return false;
    // Item numbers start at 1 and 0 means none, hence the subtraction when the path is read.
    if (_currentItemNumber == 0 || _currentItemNumber > _itemPaths.size()) {
        reportErrorNumber(ErrItemUndefined, _currentItemNumber);
        return false;
    }
    const QString path = _itemPaths.at(_currentItemNumber - 1);
    const QString extension = Path::getFileExtension(path);
    bool loaded = false;
    // The player objects are created at first need and kept. Items may alternate between the two
    // kinds, so the choice is made anew whenever unprepare() has cleared _player.
    if (!_player) {
        if (AnimatedGIFPlayer::isSupportedExtension(extension)) {
            if (!_gifPlayer)
                _gifPlayer = std::make_unique<AnimatedGIFPlayer>(monitor(), this);
            _player = _gifPlayer.get();
        } else if (ZTMediaPlayer::isSupportedExtension(extension)) {
            if (!_mediaPlayer)
                _mediaPlayer = std::make_unique<ZTMediaPlayer>(monitor(), this);
            _player = _mediaPlayer.get();
        }
    }
    QSize size;
    if (_player && _player->isReady() && _player->load(path, _loop) && _player->frameSize(size)) {
        // _surfaceSize keeps the frame's own size for the source rectangle, while the size fitted
        // to width and height goes into the layout.
        _surfaceSize = size;
        if (!_width.isEmpty() || !_height.isEmpty()) {
            const QPoint p = evaluatePixelPoint(_width, _height);
            GraphicsBase::fitSize(size, QSize(p.x(), p.y()));
        }
        _naturalSize = size;
        _sourceRect = QRect(QPoint(0, 0), _surfaceSize);
        layout(size);
        // The player expects window coordinates, so this conversion has to come between layout()
        // and setRect().
        updateLayout();
        loaded = _player->setRect(_screenRect);
    }
    if (!loaded) {
        reportScriptError2(ErrMediaFileLoad, path, QStringLiteral("Failed to load media."));
        return false;
    }
    return true;
}

void Video::updateLayout()
{
    // Window coordinates, not clipped: the player draws the whole frame where it lands.
    GraphicsBase::instance()->canvasRectToWindow(_screenRect, monitor());
}

bool Video::resetLayout()
{
    layout(_screenRect.size());
    return _player ? _player->setRect(_screenRect) : false;
}

bool Video::stage()
{
    if (!_prepared || _skip)
        return true;
    if (!_player || !VisualStimulus::stage() || !applyAnimations(false))
        return false;
    if (!_player->draw())
        return false;
    // The display's own restage of a new frame must not start playback again.
    if (GraphicsBase::instance()->isInUpdate())
        return true;
    return _player->play();
}

bool Video::isRestagePending() const
{
    return _player ? _player->hasNewFrame() : VisualStimulus::isRestagePending();
}

bool Video::isDragSource() const
{
    if (_dragSourceForced || _dropSource.evaluate().toBool())
        return true;
    return _player && _player->isDraggable();
}

bool Video::isPlaying() const
{
    if (!_player || _skip)
        return false;
    // Stays false if the player does not fill it in.
    bool active = false;
    _player->isActive(active);
    return active;
}

bool Video::erase()
{
    // With erasing switched off, playback is not stopped here either; unprepare() still resets the
    // player.
    if (_eraseSetting == 0 || !_presented || !_player)
        return true;
    // The player stops before its rectangle is painted over, and its own erase() follows once the
    // base has succeeded.
    if (!_player->stop() || !VisualStimulus::erase())
        return false;
    return _player->erase();
}

void Video::unprepare()
{
    // The order matters: erase() needs _player, and so does isDragSource(), which the base's
    // unprepare() calls. The pointer is therefore cleared last, while the player object itself
    // stays for reuse.
    if (_prepared)
        erase();
    VisualStimulus::unprepare();
    if (_player) {
        _player->reset();
        _player = nullptr;
    }
}

} // namespace zentrel
