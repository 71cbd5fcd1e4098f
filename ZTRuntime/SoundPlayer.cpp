/*
 * Makes the single sound output on first use and deletes it at shutdown.
 */
#include "SoundPlayer.h"

namespace zentrel {

namespace {

SoundPlayer *s_player = nullptr;

} // namespace

SoundPlayer *SoundPlayer::instance()
{
    if (!s_player)
        s_player = new SoundPlayer;
    return s_player;
}

bool SoundPlayer::exists() { return s_player != nullptr; }

void SoundPlayer::shutdown()
{
    SoundPlayer *player = s_player;
    // Cleared before the delete, so exists() is already false while the destructor runs.
    s_player = nullptr;
    delete player;
}

SoundPlayer::~SoundPlayer()
{
    if (s_player == this)
        s_player = nullptr;
}

} // namespace zentrel
