// First form: the output device, the decoder and the PCM cache are still missing; the output
// initialises without a device.
// The process-wide sound output.
#pragma once

namespace zentrel {

class SoundPlayer
{
public:
    // Made on first use.
    static SoundPlayer *instance();
    static bool exists();
    // Stops the media framework and deletes the output; nothing when none exists.
    static void shutdown();

    virtual ~SoundPlayer();
    virtual bool initialize() { return true; }

protected:
    SoundPlayer() = default;
};

} // namespace zentrel
