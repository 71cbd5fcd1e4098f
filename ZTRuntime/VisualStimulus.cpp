// First form: see VisualStimulus.h.
#include "VisualStimulus.h"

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

int VisualStimulus::motionKind() const
{
    if (hasAnimations())
        return 1;
    return isDragSource() ? 2 : 0;
}

} // namespace zentrel
