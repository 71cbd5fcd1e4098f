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

// The process-wide run objects (computer, run loop, display, results manager) made once for a
// top-level run; false when the display cannot be set up.
bool initializeSharedState();
bool isSharedStateInitialized();
// For the shutdown of the shared state.
void clearSharedStateInitialized();

} // namespace zentrel
