/*
 * Fills a sprite's shared record and passes drawing on to its surface. Integer rectangles go
 * through toRectF() on their way into the record. draw() uses the stored target, while drawInto()
 * lets a caller draw the same sprite elsewhere without changing the record. A sprite without a
 * surface draws nothing.
 */
#include "graphics/ZTSprite.h"

#include "stimuli/VisualStimulus.h"

namespace zentrel {

ZTSprite::ZTSprite() : _d(new Data) {}

ZTSprite::ZTSprite(VisualStimulus *stimulus, const ZTSurfaceRef &surface, const QRect &target, const QRect &source,
                   float rotation, float scale)
    : _d(new Data)
{
    _d->_stimulus = stimulus;
    _d->_surface = surface;
    // Without a surface the record keeps its initial empty GLTextureData, so texture() is still
    // not null.
    if (surface)
        _d->_texture = surface->textureData();
    setPlacement(target, source, rotation, scale);
}

QRectF ZTSprite::toRectF(const QRect &rect)
{
    // QRect edges are inclusive: left 10 and right 19 give a width of 10. Converting to double
    // first keeps the subtraction from overflowing int.
    return QRectF(rect.left(), rect.top(), double(rect.right()) - rect.left() + 1, double(rect.bottom()) - rect.top() + 1);
}

void ZTSprite::setPlacement(const QRect &target, const QRect &source, float rotation, float scale)
{
    // This first write detaches the record, so copies of the sprite keep their old placement.
    _d->_targetRect = toRectF(target);
    _d->_sourceRect = toRectF(source);
    _d->_rotation = rotation;
    _d->_scale = scale;
}

void ZTSprite::draw(QPainter *painter, QOpenGLTextureBlitter &blitter, const QRectF &viewport,
                    const QMatrix4x4 &projection, double aspect) const
{
    drawInto(painter, blitter, viewport, projection, aspect, _d->_targetRect);
}

void ZTSprite::drawInto(QPainter *painter, QOpenGLTextureBlitter &blitter, const QRectF &viewport,
                        const QMatrix4x4 &projection, double aspect, const QRectF &target) const
{
    if (_d->_surface)
        _d->_surface->draw(painter, blitter, viewport, projection, aspect, target, _d->_sourceRect, _d->_rotation,
                           _d->_scale);
}

QDebug operator<<(QDebug debug, const ZTSprite &sprite)
{
    // Restores the caller's stream settings, which nospace() changes.
    QDebugStateSaver saver(debug);
    debug.nospace() << "ZTSprite(stimulus="
                    << (sprite.stimulus() ? sprite.stimulus()->qualifiedName() : QStringLiteral("null"))
                    << ", surface=QSharedPointer(" << static_cast<const void *>(sprite.surface().get()) << "))";
    return debug;
}

} // namespace zentrel
