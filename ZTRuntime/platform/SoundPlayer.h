// First form: reads PCM WAV files (8 or 16 bits, mono or stereo) only, without the decoder
// and its cache files; each buffer plays through its own Qt audio output.
// The process-wide sound output.
#pragma once

#include "SoundPlayerBase.h"

#include <QByteArray>
#include <QHash>
#include <QObject>

class QAudioOutput;
class QIODevice;

namespace zentrel {

class SoundPlayer : public QObject, public SoundPlayerBase
{
    Q_OBJECT
public:
    // Made on first use.
    static SoundPlayer *instance();
    static bool exists();
    // Stops every buffer and deletes the output; nothing when none exists.
    static void shutdown();

    ~SoundPlayer() override;

    bool initialize(void *window) override;
    bool preload(const QString &name, const ErrorCallback &onError) override;
    bool createSound(unsigned &id, const QString &name, const ErrorCallback &onError, int volume, int pan,
                     bool loop) override;
    bool releaseSound(unsigned id) override;
    bool stop(unsigned id) override;
    bool play(unsigned id) override;
    bool isPlaying(unsigned id) override;
    bool setLooping(unsigned id, bool loop) override;
    // Staged for the next frame: counts as playing until play or stop succeeds.
    virtual bool setPending(unsigned id);
    bool cue(unsigned id) { return setPending(id); }

    // 16-bit stereo samples at the sound's own rate, after volume and pan; empty for an id
    // that is not held.
    QByteArray bufferData(unsigned id) const;

protected:
    SoundPlayer();

private:
    struct Decoded
    {
        int sampleRate = 0;
        QByteArray samples;  // 16-bit signed little-endian, stereo
    };
    struct Output
    {
        QAudioOutput *output = nullptr;  // owned
        QIODevice *buffer = nullptr;     // owned
        QByteArray data;
        int sampleRate = 0;
        bool loop = false;
        bool pending = false;
    };

    bool loadSound(const QString &name, const ErrorCallback &onError);
    static void destroyOutput(Output &output);

    QHash<QString, Decoded> _decoded;
    QHash<unsigned, Output> _outputs;
    unsigned _nextId = 1;
};

} // namespace zentrel
