/*
 * Loads image files, turns the current item into a bitmap surface and draws that surface at the
 * stimulus's rectangle. prepare() applies the transparent colour, measures and creates the surface
 * through measureContent(), then lays the picture out; stage() runs the animations, makes sure the
 * surface is there and draws it. _cachedSurfaceSize and _cachedSurfacePath describe what the held
 * _surface was built from, so they have to change together with it.
 */
#include "stimuli/Picture.h"

#include "graphics/GraphicsBase.h"
#include "script/Script.h"
#include "stimuli/SizeAnimation.h"
#include "script/Util.h"
#include "graphics/GraphicsImages.h"

#include <QDebug>

namespace zentrel {

bool Picture::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_TRANSPARENTCOLOR:
        _useTransparentColor = true;
        return _transparentColor.parse(this, command.value);
    default:
        return VisualStimulus::setAttribute(command);
    }
}

void Picture::preloadItems()
{
    VisualStimulus::preloadItems();
    Script *script = owningScript() ? owningScript() : Script::current();
    GraphicsBase *display = GraphicsBase::instance();
    // Waiting is asked for when there is no script or its building is over; during building the
    // loads are started without it.
    const bool wait = !script || !script->isBuilding();
    // A load may end after the picture or its script is gone: the report then only logs.
    const std::shared_ptr<Script *> cell = script ? script->registryCell() : nullptr;
    for (int i = 0; i < itemCount(); ++i) {
        QString path;
        if (!itemPath(i, path))
            continue;
        // The handler captures a bare this, so the cell has to be tested before any member is
        // used. The shared pointer keeps the cell itself readable after the script is gone.
        // Without a script there is no cell, and a failure is only logged.
        MediaRequest request([this, cell](const QString &failed, const QString &reason) {
            if (!cell || !*cell) {
                qWarning().noquote() << QStringLiteral("Unable to load the picture '%1'. %2").arg(failed, reason);
                return;
            }
            reportScriptError2(ErrPictureLoad, failed, reason);
        });
        display->loadImage(path, request, wait);
        if (script)
            script->addReferencedFile(path);
    }
}

void Picture::validate()
{
    VisualStimulus::validate();
    // Hands the picture's width and height to the size animation; measureContent() reads them back
    // as the bounds of the natural size.
    if (auto *size = static_cast<SizeAnimation *>(findAnimation(AnimationBase::SizeKind)))
        size->setOwnerSize(_width, _height);
}

bool Picture::prepare()
{
    if (_prepared || _skip)
        return true;
    if (!VisualStimulus::prepare())
        return false;
    // The colour key is applied before measureContent() builds the surface from the same file. A
    // missing item path is passed over here because measureContent() reports it.
    if (_useTransparentColor) {
        QString path;
        if (currentItemPath(path))
            GraphicsBase::instance()->applyTransparentColorKey(path, _transparentColor.evaluate());
    }
    if (!measureContent() || !resetLayout())
        return false;
    updateLayout();
    return true;
}

// The result is always false, so callers can report and fail in one return statement.
bool Picture::failInitialize()
{
    reportErrorText(QStringLiteral("Unable to initialize <picture %1> item number %2. Verify the item exists and is "
                                   "correctly defined.")
                        .arg(name())
                        .arg(_currentItemNumber));
    return false;
}

// Sets the natural size, the surface size and the surface of the current item, keeping the held
// surface if it still matches. The two sizes can differ: an 800 by 600 file fitted to 400 by 300
// gets a surface of 400 by 300, but fitted to 1600 by 1200 it keeps one of 800 by 600.
bool Picture::measureContent()
{
    if (_skip)
        return true;
    if (!currentItemPath(_itemPath))
        return failInitialize();
    GraphicsBase *display = GraphicsBase::instance();
    QSize image;
    if (!display->imageSize(_itemPath, image) || image.isEmpty())
        return failInitialize();
    _naturalSize = image;
    const bool sized = !_width.isEmpty() || !_height.isEmpty();
    // With a size animation the natural size comes from the size the animation holds for its
    // owner, or from the largest size it reaches when both sides of that are unset, and not from
    // the first size shown.
    if (auto *size = static_cast<SizeAnimation *>(findAnimation(AnimationBase::SizeKind))) {
        QSize bounds;
        if (size->ownerWidth().isEmpty() && size->ownerHeight().isEmpty()) {
            bounds = size->largestSize();
        } else {
            const QPoint p = evaluatePixelPoint(size->ownerWidth(), size->ownerHeight());
            bounds = QSize(p.x(), p.y());
        }
        GraphicsBase::fitSize(_naturalSize, bounds);
        QSize asked = image;
        if (sized) {
            const QPoint p = evaluatePixelPoint(_width, _height);
            GraphicsBase::fitSize(asked, QSize(p.x(), p.y()));
        }
        // Relates the size asked for to the natural size: a file 400 wide without width or height,
        // whose animation grows to 800, gives 400 / 800 = 0.5. A natural width of 0 gives 1.0
        // instead of a division by zero.
        _sizeFactor = _naturalSize.width() > 0 ? double(asked.width()) / _naturalSize.width() : 1.0;
    } else if (sized) {
        const QPoint p = evaluatePixelPoint(_width, _height);
        GraphicsBase::fitSize(_naturalSize, QSize(p.x(), p.y()));
    }
    // The texture never holds more pixels than the file: larger sizes are stretched when drawn.
    _surfaceSize = _naturalSize.height() < image.height() ? _naturalSize : image;
    // A surface of another size or file cannot be reused. The record is cleared along with it, so
    // a failed creation below does not leave a description of a surface that is gone.
    if (_surface != 0 && (_cachedSurfaceSize != _surfaceSize || _cachedSurfacePath != _itemPath)) {
        display->releaseSurface(_surface);
        _surface = 0;
        _cachedSurfaceSize = QSize(-1, -1);
        _cachedSurfacePath.clear();
    }
    if (_surface != 0)
        return true;
    // An empty size is no error: no surface is made, and stage() then has nothing to draw.
    if (_surfaceSize.width() < 1 || _surfaceSize.height() < 1)
        return true;
    if (!display->createBitmapSurface(_itemPath, _surfaceSize, _useTransparentColor, _transparentColor.evaluate(),
                                      _surface, &_surfaceStorage, monitor()))
        return failInitialize();
    // Reached only after a successful creation, so the record never describes a surface that could
    // not be made.
    markSurfaceUsed();
    _cachedSurfaceSize = _surfaceSize;
    _cachedSurfacePath = _itemPath;
    return true;
}

bool Picture::stage()
{
    if (!_prepared || _skip)
        return true;
    if (!VisualStimulus::stage())
        return reportSourceError(QStringLiteral("%1 failed").arg(QLatin1String("VisualStimulus::stage()")), __LINE__,
                                 __FILE__);
    // Run before the rotation, scale and screen rectangle are read below, so that changes made by
    // the animations show in this staging.
    if (!applyAnimations(false))
        return reportSourceError(QStringLiteral("%1 failed").arg(QLatin1String("applyAnimations(false)")), __LINE__,
                                 __FILE__);
    GraphicsBase *display = GraphicsBase::instance();
    if (_surfaceSize.width() >= 1 && _surfaceSize.height() >= 1) {
        // Asked for at every staging, with the same arguments as in measureContent(). Failure is
        // treated differently, though: there it is reported and stops prepare(), here the picture
        // stays undrawn and the staging counts as done.
        if (!display->ensureBitmapSurface(_itemPath, _surfaceSize, _useTransparentColor, _transparentColor.evaluate(),
                                          _surface, &_surfaceStorage, monitor()))
            return true;
        _cachedSurfaceSize = _surfaceSize;
        _cachedSurfacePath = _itemPath;
    }
    if (_surface == 0)
        return true;
    const double r = rotation();
    const double s = effectiveScale();
    if (display->stage(_screenRect, _surface, _sourceRect, r, s, _useTransparentColor, 0, monitor(), motionKind(),
                       this)) {
        // Uses the same rotation and scale as the drawing call, and only after it succeeded, so
        // the bounds match what was staged.
        updateTransformedBounds(r, s);
        return true;
    }
    // QRect's right() and bottom() lie one pixel inside the edge, hence the + 1 in the message:
    // left 10 and width 100 give right 109, and 109 - 10 + 1 is 100 again.
    return reportSourceError(QStringLiteral("%1 failed to stage picture '%2' %3:(%4, %5) <= (%6, %7) to "
                                            "destRect={%8,%9,%10,%11}")
                                 .arg(qualifiedName(), _itemPath)
                                 .arg(monitor())
                                 .arg(_sourceRect.width())
                                 .arg(_sourceRect.height())
                                 .arg(_surfaceSize.width())
                                 .arg(_surfaceSize.height())
                                 .arg(_screenRect.left())
                                 .arg(_screenRect.top())
                                 .arg(_screenRect.right() - _screenRect.left() + 1)
                                 .arg(_screenRect.bottom() - _screenRect.top() + 1),
                             __LINE__, __FILE__);
}

void Picture::releaseImage()
{
    // (-1, -1) equals no size a surface can have, so the next measureContent() cannot take an old
    // record for a match.
    _cachedSurfaceSize = QSize(-1, -1);
    _cachedSurfacePath.clear();
    VisualStimulus::releaseImage();
}

} // namespace zentrel
