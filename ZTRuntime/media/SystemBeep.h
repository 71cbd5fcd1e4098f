// The script's one systembeep element: a tone played when its frame is shown.
#pragma once

#include "media/SystemBeepBase.h"
#include "media/BeepGenerator.h"

namespace zentrel {

class SystemBeep : public SystemBeepBase
{
public:
    SystemBeep();

    bool prepare() override;
    bool startOutput() override;
    // The tone plays to its end.
    bool erase() override { return true; }

    BeepGenerator &generator() { return _generator; }

private:
    BeepGenerator _generator;
};

} // namespace zentrel
