// The sound output's interface: sounds are named by their item text, decoded once into PCM
// cache files ("<application>_<n>.pcmap") in a folder of the program's own, and played from
// buffers addressed by ids.
#pragma once

#include <QDir>
#include <QString>

#include <functional>

namespace zentrel {

class SoundPlayerBase
{
public:
    // The sound's name and a complete error text; called only on failure.
    using ErrorCallback = std::function<void(const QString &name, const QString &error)>;

    // Deletes the cache files.
    virtual ~SoundPlayerBase();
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

    // "SP" in the per-user temporary folder (0700), else that folder, else its private
    // fallback: never the shared temporary folder, where cache names could be planted links.
    QDir cacheFolder() const { return _cacheFolder; }
    // The next cache file: the counter runs for the process, across players.
    QString nextCachePath();
    void removeCacheFiles();

protected:
    // Chooses the cache folder and deletes the cache files left in it.
    SoundPlayerBase();

private:
    QDir _cacheFolder;
};

} // namespace zentrel
