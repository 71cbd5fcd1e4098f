/*
 * Connects a stimulus to the shared sound player through one buffer, known by _soundId, where 0
 * means that none is held. preloadItems() has the files loaded ahead; prepare() makes the buffer
 * for the selected item, stage() cues it and startOutput() plays it. erase() only stops the sound,
 * while unprepare() and the destructor give the buffer back.
 */
#include "stimuli/Sound.h"

#include "script/Script.h"
#include "script/Util.h"
#include "platform/SoundPlayer.h"

#include <QDebug>

namespace zentrel {

namespace {

// A decode may report after its sound or script is gone: the report then only logs.
SoundPlayerBase::ErrorCallback errorReporter(Sound *sound)
{
    // The callback shares ownership of the cell, so it can still look into it after the script is
    // gone. It reads the cell before it touches the sound; an empty cell, or no script at all,
    // leads to the log.
    Script *script = sound->owningScript() ? sound->owningScript() : Script::current();
    const std::shared_ptr<Script *> cell = script ? script->registryCell() : nullptr;
    return [sound, cell](const QString &path, const QString &reason) {
        if (!cell || !*cell) {
            qWarning().noquote() << QStringLiteral("Unable to load the sound '%1'. %2").arg(path, reason);
            return;
        }
        sound->reportScriptError2(ErrSoundLoad, path, reason);
    };
}

} // namespace

Sound::~Sound() { releaseBuffer(); }

bool Sound::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_ERASE: {
        bool on = true;
        // The erase syntax can carry a colour, which means nothing for a sound: it is parsed and
        // dropped.
        ColorExpression unused;
        if (!parseEraseAttribute(command.value, on, unused))
            return false;
        _eraseSetting = on ? 1 : 0;
        return true;
    }
    case MEM_LOOP:
        return parseBoolAttribute(command.value, _loop);
    case MEM_PAN:
        return _pan.parse(this, command.value);
    case MEM_VOLUME:
        return _volume.parse(this, command.value);
    case MEM_PLAYTHROUGH:
        return parseBoolAttribute(command.value, _playthrough);
    default:
        return Stimulus::setAttribute(command);
    }
}

bool Sound::getProperty(int propertyId, ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_LOOP:
        value = ScriptValue(qint64(_loop ? 1 : 0));
        return true;
    case PROP_PAN:
        value = _pan.evaluate();
        return true;
    case PROP_VOLUME:
        value = _volume.evaluate();
        return true;
    default:
        return Stimulus::getProperty(propertyId, value, index);
    }
}

bool Sound::setProperty(int propertyId, const ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_LOOP:
        _loop = value.toBool();
        return true;
    case PROP_PAN:
        _pan.setValue(value);
        return true;
    case PROP_VOLUME:
        _volume.setValue(value);
        return true;
    default:
        return Stimulus::setProperty(propertyId, value, index);
    }
}

void Sound::preloadItems()
{
    Stimulus::preloadItems();
    Script *script = owningScript() ? owningScript() : Script::current();
    SoundPlayer *player = SoundPlayer::instance();
    // An item without a path is passed over. One that fails to load is reported, but is still
    // entered among the script's referenced files.
    for (int i = 0; i < itemCount(); ++i) {
        QString path;
        if (!itemPath(i, path))
            continue;
        if (!player->preload(path, errorReporter(this)))
            reportScriptError2(ErrSoundLoad, path, QString());
        if (script)
            script->addReferencedFile(path);
    }
}

bool Sound::createSound()
{
    // Volume, pan and loop are handed over when the buffer is made, so a property set after
    // prepare() has no effect until the next buffer is created.
    const int volume = _volume.evaluate().toInt();
    const int pan = _pan.evaluate().toInt();
    QString path;
    if (!currentItemPath(path))
        return reportSourceError(QStringLiteral("Failed to find item"), __LINE__, __FILE__);
    if (!SoundPlayer::instance()->createSound(_soundId, path, errorReporter(this), volume, pan, _loop))
        return reportSourceError(QStringLiteral("Failed to create sound buffer '%1'!").arg(path), __LINE__, __FILE__);
    return true;
}

bool Sound::prepare()
{
    if (_prepared || _skip)
        return true;
    if (!Stimulus::prepare())
        return false;
    return createSound();
}

bool Sound::stage()
{
    if (!_prepared || _skip)
        return true;
    // Without a buffer there is nothing to cue, and staging fails before the base class marks the
    // sound as presented.
    if (_soundId == 0 || !Stimulus::stage())
        return false;
    return SoundPlayer::instance()->cue(_soundId);
}

bool Sound::startOutput()
{
    if (!_presented || _skip)
        return true;
    return SoundPlayer::instance()->play(_soundId);
}

bool Sound::erase()
{
    // With erase off the sound plays on, and _presented stays set so that isPlaying() still asks
    // the player.
    if (_eraseSetting == 0 || !_presented)
        return true;
    return SoundPlayer::instance()->stop(_soundId);
}

bool Sound::isPlaying() const
{
    if (!_presented || !SoundPlayer::exists())
        return false;
    return SoundPlayer::instance()->isPlaying(_soundId);
}

void Sound::cancelCue()
{
    if (_soundId != 0 && SoundPlayer::exists())
        SoundPlayer::instance()->cancelCue(_soundId);
}

void Sound::releaseBuffer()
{
    // exists() is asked before instance(), so that a release with no player present, as may happen
    // in the destructor, does nothing.
    if (_soundId == 0 || !SoundPlayer::exists())
        return;
    SoundPlayer *player = SoundPlayer::instance();
    // A buffer that would not stop stays held rather than being freed while it plays.
    if (player->isPlaying(_soundId) && !player->stop(_soundId))
        return;
    player->releaseSound(_soundId);
    // The zero makes a second release harmless, for instance from the destructor after
    // unprepare().
    _soundId = 0;
}

void Sound::unprepare()
{
    // The buffer goes first, because the base call clears _prepared, the flag tested here.
    if (_prepared)
        releaseBuffer();
    Stimulus::unprepare();
}

} // namespace zentrel
