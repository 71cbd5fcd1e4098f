// Process-wide records of script loading: the root script path of a run, the set of script
// files whose loads are under way (by file identity key), and the shared run state's flag.
#pragma once

#include <QString>

namespace zentrel {

QString rootScriptPath();
void clearRootScriptPath();

// The path is compared by Path::fileIdentityKey.
bool isActiveScriptFile(const QString &path);
void clearActiveScriptFiles();
int activeScriptFileCount();

class Script;
// Whether the path is a script loaded at this moment: one whose load is under way, or the
// script or one of the parents up its batch chain. Compared by file identity key.
bool isInScriptChain(const Script *script, const QString &path);

} // namespace zentrel
