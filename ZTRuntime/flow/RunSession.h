// The process-wide objects of a run, made in one order and deleted in the reverse: made once for
// the top-level script and kept across the scripts of a batch. The global pointers and the
// instance() accessors that reach them are set and cleared with them.
#pragma once

#include <QList>

namespace zentrel {

class GraphicsBase;
class GraphicsSyncBase;
class Input;
class InputManager;
class ParallelPort;
class ResultsManager;
class RunWindow;
class SoundCaptureBase;
class SoundPlayer;
class VideoCaptureBase;
class ZTRunLoop;

class RunSession
{
public:
    // In the order they are made: the first five when the top-level script loads, the others
    // when a script prepares its run. The display and its pacer are the process's: monitors are
    // found once, so a session takes them over and leaves them.
    enum class Service {
        Display,
        RunLoop,
        Pacer,
        ParallelPort,
        Results,
        SoundCapture,
        VideoCapture,
        RunWindows,
        SoundPlayer,
        InputManager,
        Input,
        Ports,
    };

    // The first session made becomes the current one until it goes.
    RunSession();
    ~RunSession();
    RunSession(const RunSession &) = delete;
    RunSession &operator=(const RunSession &) = delete;

    // The session the run entry and the scripts of the run work with, or null.
    static RunSession *current();

    // Once until shutdown; false when the display cannot be set up (the session counts as
    // started all the same, so that the run entry's shutdown clears it).
    bool start();
    bool isStarted() const { return _started; }
    bool isRunPrepared() const { return _runPrepared; }
    void setRunPrepared(bool prepared) { _runPrepared = prepared; }

    // A script's preparation asks for these; each one already there is kept.
    SoundCaptureBase &makeSoundCapture();
    VideoCaptureBase &makeVideoCapture();
    RunWindow &makeRunWindow();
    SoundPlayer &makeSoundPlayer();
    InputManager &makeInputObjects();
    ParallelPort &makeParallelPort();

    // Between two scripts of a batch: the run windows, the input objects and the sound output
    // go (the next script makes its own); the rest stays for it.
    void clearRun();
    // Deletes, in the reverse order, every service there is (made here or not); answers what it
    // deleted, so that a second call answers nothing.
    QList<Service> shutdown();

    // What this session made or took over since it started, in order.
    const QList<Service> &made() const { return _made; }

    GraphicsBase *display() const;
    GraphicsSyncBase *pacer() const;
    ZTRunLoop *runLoop() const;
    ParallelPort *parallelPort() const;
    ResultsManager *results() const;
    SoundCaptureBase *soundCapture() const;
    VideoCaptureBase *videoCapture() const;
    RunWindow *runWindow() const;
    SoundPlayer *soundPlayer() const;
    InputManager *inputManager() const;
    Input *input() const;

private:
    void note(Service service);
    void forget(Service service);
    bool release(Service service);

    bool _started = false;
    bool _runPrepared = false;
    QList<Service> _made;
};

} // namespace zentrel
