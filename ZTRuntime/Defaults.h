// First form: the defaults element itself (its settings, /bidirectional among them) is still
// missing; the layout direction is the system's.
// The script's defaults element.
#pragma once

#include <QLocale>

namespace zentrel {

class Defaults
{
public:
    // Right-to-left layout: the element's /bidirectional setting, else the system locale's
    // direction.
    static bool isBidirectional(const Defaults *defaults)
    {
        Q_UNUSED(defaults)
        if (s_bidirectionalOverride >= 0)
            return s_bidirectionalOverride == 1;
        return QLocale::system().textDirection() == Qt::RightToLeft;
    }
    // Tests: 1 or 0 forces the answer, -1 gives it back to the system.
    static void setBidirectionalOverride(int on) { s_bidirectionalOverride = on; }

private:
    static inline int s_bidirectionalOverride = -1;
};

} // namespace zentrel
