#include "Event.h"

#include "Expt.h"
#include "Script.h"

namespace zentrel {

bool Event::run(int, int) { return true; }

bool Event::capturesWith(CaptureKind kind) const
{
    for (const PropertyBag *bag = this; bag; bag = bag->parent()) {
        const auto *event = dynamic_cast<const Event *>(bag);
        if (!event)
            break;
        const int setting = kind == CaptureKind::Screen  ? event->_screenCapture
                            : kind == CaptureKind::Photo ? event->_photoCapture
                                                         : event->_soundCapture;
        if (setting != -1)
            return setting == 1;
    }
    return false;
}

void Expt::assignGroup(const QString &, const QString &, const QString &, int) {}

bool scriptAbortRequested()
{
    const Script *script = Script::current();
    return script && (script->abortAll() || script->abortBatch() || script->abortScript());
}

} // namespace zentrel
