// First form: decoding beyond PCM WAV, the PCM cache files and their folder are still missing.
// The sound output's interface: sounds are named by their item text and played from buffers
// addressed by ids.
#pragma once

#include <QString>

#include <functional>

namespace zentrel {

class SoundPlayerBase
{
public:
    // The sound's name and a complete error text; called only on failure.
    using ErrorCallback = std::function<void(const QString &name, const QString &error)>;

    virtual ~SoundPlayerBase() = default;
    // window: the native window the output belongs to; null for the run window's.
    virtual bool initialize(void *window) = 0;
    // Starts decoding into the cache; false when it cannot start.
    virtual bool preload(const QString &name, const ErrorCallback &onError) = 0;
    // A buffer of the decoded sound; volume in hundredths of a dB of attenuation (-10000..0),
    // pan -10000 (left) .. 10000 (right).
    virtual bool createSound(unsigned &id, const QString &name, const ErrorCallback &onError, int volume, int pan,
                             bool loop) = 0;
    virtual bool releaseSound(unsigned id) = 0;
    virtual bool stop(unsigned id) = 0;
    // From the start of the buffer, looping when its loop flag is set.
    virtual bool play(unsigned id) = 0;
    // The buffer plays, or it is pending (staged, not yet started).
    virtual bool isPlaying(unsigned id) = 0;
    virtual bool setLooping(unsigned id, bool loop) = 0;

protected:
    SoundPlayerBase() = default;
};

} // namespace zentrel
