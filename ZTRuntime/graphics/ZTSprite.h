// One staged stimulus: which surface is drawn, which part of it goes where, turned and scaled
// how. Implicitly shared: copies share one record until one of them changes.
#pragma once

#include "graphics/ZTSurface.h"

#include <QDebug>
#include <QRect>
#include <QRectF>
#include <QSharedData>
#include <QSharedDataPointer>

namespace zentrel {

class VisualStimulus;

class ZTSprite
{
public:
    ZTSprite();
    // Rectangles are stored as x = left, y = top, w = right - left + 1, h = bottom - top + 1.
    ZTSprite(VisualStimulus *stimulus, const ZTSurfaceRef &surface, const QRect &target, const QRect &source,
             float rotation, float scale);
    static ZTSprite create() { return ZTSprite(); }

    VisualStimulus *stimulus() const { return _d->_stimulus; }
    const ZTSurfaceRef &surface() const { return _d->_surface; }
    const GLTextureDataRef &texture() const { return _d->_texture; }
    const QRectF &sourceRect() const { return _d->_sourceRect; }
    const QRectF &targetRect() const { return _d->_targetRect; }
    float rotation() const { return _d->_rotation; }
    float scale() const { return _d->_scale; }

    void setStimulus(VisualStimulus *stimulus) { _d->_stimulus = stimulus; }
    void setPlacement(const QRect &target, const QRect &source, float rotation, float scale);

    void draw(QPainter *painter, QOpenGLTextureBlitter &blitter, const QRectF &viewport,
              const QMatrix4x4 &projection, double aspect) const;
    void drawInto(QPainter *painter, QOpenGLTextureBlitter &blitter, const QRectF &viewport,
                  const QMatrix4x4 &projection, double aspect, const QRectF &target) const;

    static QRectF toRectF(const QRect &rect);

private:
    struct Data : public QSharedData
    {
        VisualStimulus *_stimulus = nullptr;
        ZTSurfaceRef _surface;
        GLTextureDataRef _texture = std::make_shared<GLTextureData>();
        QRectF _sourceRect;
        QRectF _targetRect;
        float _rotation = 0.0f;
        float _scale = 1.0f;
    };
    QSharedDataPointer<Data> _d;
};

QDebug operator<<(QDebug debug, const ZTSprite &sprite);

} // namespace zentrel
