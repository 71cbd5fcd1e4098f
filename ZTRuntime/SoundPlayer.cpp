#include "SoundPlayer.h"

namespace zentrel {

namespace {

SoundPlayer *s_instance = nullptr;

} // namespace

SoundPlayer *SoundPlayer::instance()
{
    if (!s_instance)
        s_instance = new SoundPlayer;
    return s_instance;
}

bool SoundPlayer::exists() { return s_instance != nullptr; }

void SoundPlayer::shutdown()
{
    SoundPlayer *player = s_instance;
    s_instance = nullptr;
    delete player;
}

SoundPlayer::~SoundPlayer()
{
    if (s_instance == this)
        s_instance = nullptr;
}

} // namespace zentrel
