// First form: the page sequence, the survey's data file and the run are still missing; the
// navigation buttons' placement and the encryption setting are read.
// The survey: runs survey pages like a block runs trials.
#pragma once

#include "Event.h"
#include "PairSettings.h"
#include "ZTKeywords.h"

namespace zentrel {

class Survey : public Event
{
public:
    explicit Survey(const QString &name) : Event(IT_SURVEY, name) {}

    bool setAttribute(const AttributeCommand &command) override
    {
        if (command.id == MEM_ENCRYPT)
            return parseEncryptAttribute(command.value, _encrypt, _encryptionKey);
        bool handled = false;
        const bool ok = readPairAttribute(command, _pairs, handled);
        return handled ? ok : Event::setAttribute(command);
    }

    // The navigation buttons' positions and size.
    const PairSettings &pairs() const { return _pairs; }
    bool isEncryptOn() const { return _encrypt && !_encryptionKey.isEmpty(); }

private:
    PairSettings _pairs;
    bool _encrypt = false;
    QString _encryptionKey;  // never shown or logged
};

} // namespace zentrel
