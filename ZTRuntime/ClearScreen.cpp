// First form: see ClearScreen.h.
#include "ClearScreen.h"

#include "ZTKeywords.h"

namespace zentrel {

ClearScreen::ClearScreen(int monitorNumber)
    : VisualStimulus(IT_CLEARSCREEN, QStringLiteral("monitor%1").arg(monitorNumber + 1)),
      _monitorNumber(monitorNumber), _isCopy(false)
{
}

ClearScreen::ClearScreen(const ClearScreen &other)
    : VisualStimulus(IT_CLEARSCREEN, QString()), _monitorNumber(other._monitorNumber), _isCopy(true)
{
}

} // namespace zentrel
