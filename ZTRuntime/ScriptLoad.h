// Process-wide records of script loading: the root script path of a run and the set of script
// files whose loads are under way.
#pragma once

#include <QString>

namespace zentrel {

QString rootScriptPath();
void clearRootScriptPath();

bool isActiveScriptFile(const QString &path);
void clearActiveScriptFiles();

} // namespace zentrel
