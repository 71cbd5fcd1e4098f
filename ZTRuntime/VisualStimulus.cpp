// First form: see VisualStimulus.h.
#include "VisualStimulus.h"

#include "GraphicsBase.h"

namespace zentrel {

VisualStimulus::VisualStimulus(int type, const QString &name) : Stimulus(type, name) {}

VisualStimulus::VisualStimulus(int type, PropertyBag *parent, const QString &name, bool owned)
    : Stimulus(type, parent, name, owned)
{
}

VisualStimulus::~VisualStimulus() = default;

bool VisualStimulus::resetLayout() { return true; }
void VisualStimulus::updateLayout() {}
bool VisualStimulus::containsPoint(const QPoint &, int) const { return false; }
bool VisualStimulus::applyAnimations(bool) { return true; }
bool VisualStimulus::isAnimating() const { return false; }
bool VisualStimulus::hasEndlessAnimation() const { return false; }
bool VisualStimulus::isDragSource() const { return _dragSourceForced; }
bool VisualStimulus::isDropTarget() const { return false; }
bool VisualStimulus::isDropSourceSetting() const { return false; }
void VisualStimulus::randomPoint(QPoint &point) const { point = QPoint(); }

// First form: see the header.
void VisualStimulus::releaseImage()
{
    // The display is only looked up, and if there is none the handle is simply dropped. Zeroing
    // the handle afterwards keeps a second call from releasing the same surface twice.
    if (_surface) {
        if (GraphicsBase *display = GraphicsBase::existingInstance())
            display->releaseSurface(_surface);
        _surface = 0;
        _surfaceStorage = 0;
    }
    _surfaceSize = QSize(0, 0);
}

QPoint VisualStimulus::evaluatePixelPoint(ScriptExpression &x, ScriptExpression &y) const
{
    GraphicsBase *display = GraphicsBase::instance();
    const int m = monitor();
    const bool noX = x.isEmpty();
    const bool noY = y.isEmpty();
    // An empty expression is not evaluated; its 0 is a placeholder that the return line replaces.
    const int px = noX ? 0 : display->expressionToPixels(x, 0, m);
    const int py = noY ? 0 : display->expressionToPixels(y, 1, m);
    // A lone coordinate serves for both axes: with x empty and y giving 40 pixels the result is
    // (40, 40). The value is copied as converted for its own axis. With both empty the point is
    // (0, 0).
    return QPoint(noX ? py : px, noY ? px : py);
}

void VisualStimulus::layout(const QSize &size)
{
    GraphicsBase *display = GraphicsBase::instance();
    const int m = monitor();
    // Centres the size on the canvas: width 200 on a canvas of 800 gives left 300. A larger size
    // gives a negative edge, so 1000 on 800 starts at -100.
    const int left = display->canvasWidth(m) / 2 - size.width() / 2;
    const int top = display->canvasHeight(m) / 2 - size.height() / 2;
    _screenRect = QRect(left, top, size.width(), size.height());
    display->canvasRectToWindow(_screenRect, m);
}

int VisualStimulus::motionKind() const
{
    // Animation takes precedence, so an animated drag source answers 1, not 2.
    if (hasAnimations())
        return 1;
    return isDragSource() ? 2 : 0;
}

} // namespace zentrel
