// The process-wide sound output. Every named sound (a local path or an http(s) URL) is decoded
// once with FFmpeg into a 44100 Hz 16-bit stereo cache file, mapped, and copied into one
// PulseAudio stream per sound id: the stream runs from createSound on, fed with silence from the
// server's own thread, and play writes the sound's samples over the silence still queued, so an
// onset costs neither a device start nor the queue ahead of it.
#pragma once

#include "media/SoundPlayerBase.h"
#include "net/ZTNetworkPendingState.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QHash>
#include <QObject>

#include <mutex>

class QAudioOutput;
class QIODevice;
struct pa_context;
struct pa_threaded_mainloop;

namespace zentrel {

class SoundPlayerDecoder;
class WavFile;

class SoundPlayer : public QObject, public SoundPlayerBase
{
    Q_OBJECT
public:
    // Made on first use.
    static SoundPlayer *instance();
    static bool exists();
    // Stops every buffer and deletes the output and its cache files; nothing when none exists.
    static void shutdown();

    ~SoundPlayer() override;

    // window: the run window, which steps aside for the no-audio question; may be null.
    bool initialize(void *window) override;
    bool preload(const QString &name, const ErrorCallback &onError) override;
    bool createSound(unsigned &id, const QString &name, const ErrorCallback &onError, int volume, int pan,
                     bool loop) override;
    bool releaseSound(unsigned id) override;
    bool stop(unsigned id) override;
    bool play(unsigned id) override;
    bool isPlaying(unsigned id) override;
    bool setLooping(unsigned id, bool loop) override;
    // Staged for the next frame: counts as playing until play or stop succeeds, or its stream fails.
    virtual bool setPending(unsigned id);
    bool cue(unsigned id) { return setPending(id); }
    // A staged sound whose frame never came: not started, it no longer counts as playing.
    void cancelCue(unsigned id) { _pendingMarks.remove(id); }

    // 16-bit stereo samples of the buffer, after volume and pan; empty for an id not held.
    QByteArray bufferData(unsigned id) const;
    bool isDecoded(const QString &name) const;
    static QAudioFormat outputFormat();

protected:
    SoundPlayer();

private:
    struct Output;

    bool loadSound(const QString &name, const ErrorCallback &onError, bool wait);
    void decodeSound(const QString &path, const QString &name, bool asynchronous, const ErrorCallback &onError,
                     std::function<void(bool)> completion);
    void onDecodeFinished(SoundPlayerDecoder *decoder, bool success, const QString &name,
                          const ErrorCallback &onError, const std::function<void(bool)> &completion);
    void releaseAll();
    // The connection to the sound server that the streams share; false when there is none.
    bool connectServer();
    void disconnectServer();
    void releaseOutput(Output *output);
    // The sound device error for a stream that failed or stalled, once per stream; false.
    bool reportStreamFailure(Output *output);
    // Progress texts are reported without the lock: their handlers pump events.
    void reportProgress(const QString &text);

    std::recursive_mutex _lock;
    QHash<QString, WavFile *> _decoded;  // owned
    QHash<QString, ZTNetworkPendingPointer> _pending;
    QHash<unsigned, Output *> _outputs;  // owned
    QHash<unsigned, bool> _pendingMarks;
    QHash<unsigned, bool> _loopFlags;
    pa_threaded_mainloop *_loop = nullptr;
    pa_context *_context = nullptr;
    QAudioOutput *_warmUp = nullptr;
    QIODevice *_warmUpData = nullptr;
    unsigned _nextId = 1;
    bool _open = false;
};

} // namespace zentrel
