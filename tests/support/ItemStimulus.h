// A concrete stimulus for tests of the stimulus base: a text-typed element (or another stimulus
// type) that counts its output starts and can be marked as playing.
#pragma once

#include "stimuli/Stimulus.h"
#include "model/ZTKeywords.h"

class ItemStimulus : public zentrel::Stimulus
{
public:
    explicit ItemStimulus(const QString &name, int type = zentrel::IT_TEXT) : Stimulus(type, name) {}
    void applyDefaults() override {}
    bool startOutput() override
    {
        ++starts;
        return startAnswer;
    }
    bool isPlaying() const override { return playing; }
    bool stage() override
    {
        ++stages;
        return Stimulus::stage() && stageAnswer;
    }
    bool erase() override
    {
        ++erases;
        return Stimulus::erase();
    }

    int starts = 0;
    int stages = 0;
    int erases = 0;
    bool playing = false;
    bool startAnswer = true;
    bool stageAnswer = true;
};
