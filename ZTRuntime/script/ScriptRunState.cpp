/*
 * Names the pending abort by the first flag found set, tested in the order all, batch, block,
 * script; "0" means none.
 */
#include "script/ScriptRunState.h"

namespace zentrel {

QString ScriptRunState::abortRequestText() const
{
    if (_abortAll)
        return QStringLiteral("abortall");
    if (_abortBatch)
        return QStringLiteral("abortbatch");
    if (_abortBlock)
        return QStringLiteral("Ctrl+'B'");
    if (_abortScript)
        return QStringLiteral("Ctrl+'Q'");
    return QStringLiteral("0");
}

} // namespace zentrel
