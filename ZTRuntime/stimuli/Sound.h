// The sound stimulus: audio items decoded in advance by the process-wide sound player and
// played from prepared buffers when the frame that presents them is shown.
#pragma once

#include "values/ScriptExpression.h"
#include "stimuli/Stimulus.h"
#include "model/ZTKeywords.h"

namespace zentrel {

class Sound : public Stimulus
{
public:
    explicit Sound(const QString &name) : Stimulus(IT_SOUND, name) {}
    ~Sound() override;

    // No settings come from the defaults element.
    void applyDefaults() override {}
    bool isMediaStimulus() const override { return true; }
    bool setAttribute(const AttributeCommand &command) override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    bool prepare() override;
    void unprepare() override;
    bool stage() override;
    bool startOutput() override;
    bool erase() override;
    bool isPlaying() const override;
    void cancelCue() override;
    void preloadItems() override;
    // A sound's items stay.
    void clearItems() override {}

    unsigned soundId() const { return _soundId; }

private:
    bool createSound();
    void releaseBuffer();

    ScriptExpression _volume{ScriptValue(qint64(0))};
    ScriptExpression _pan{ScriptValue(qint64(0))};
    bool _loop = false;
    unsigned _soundId = 0;
};

} // namespace zentrel
