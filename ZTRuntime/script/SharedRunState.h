// The script layer's way to the run session (flow/RunSession.h; these are defined with it, and
// closeRunWindow with the run in ScriptRun.cpp): the process-wide objects of a run (run loop,
// display, parallel port, results manager, and once the run is prepared the input objects, sound
// output, captures, run windows and ports), made once for the top-level script and kept across
// the scripts of a batch. Each works on the current session, or on one of its own when there is
// none.
#pragma once

namespace zentrel {

class GraphicsBase;
class InputManager;
class ParallelPort;
class RunWindow;
class Script;
class SoundCaptureBase;
class SoundPlayer;
class VideoCaptureBase;

bool isSharedStateInitialized();
bool isRunPrepared();
void setRunPrepared(bool prepared);

// Once until shutdownSharedState; false when the display cannot be initialised (the session
// counts as started all the same, so the run entry's shutdown clears it).
bool initializeSharedState();
// Deletes only what exists, so a second call finds nothing to delete.
void shutdownSharedState();
// Puts the process back between two scripts of a batch; the shared state stays.
void clearRunState(Script *script);
// Hides the run window; the interstitial window covers the screen while a batch up the chain
// still has scripts to run.
void closeRunWindow();
// Finds the monitors once a process; false when the display cannot be set up.
bool initializeDisplay(GraphicsBase *display);
// Tells the display to release the resources of the last run.
void releaseDisplayRunResources();
// Called by the last Script's destructor: the interstitial window, the run information and the
// shared state go.
void endLastScript();

// What a script's preparation asks of the session; each one already there is kept.
SoundCaptureBase &makeRunSoundCapture();
VideoCaptureBase &makeRunVideoCapture();
RunWindow &makeRunWindow();
SoundPlayer &makeRunSoundPlayer();
// The input manager and the response collector.
InputManager &makeRunInputObjects();
ParallelPort &makeRunParallelPort();

} // namespace zentrel
