// An input device manager that records what the run loop offers and delivers to it.
#pragma once

#include "input/InputManager.h"
#include "app/ZTEvent.h"

#include <QEvent>
#include <QKeyEvent>
#include <QList>

// Appends each event it is offered or handed to public lists, in arrival order, for a test to
// inspect. The filter answers takeAll, so a test decides whether events count as taken, while both
// deliveries answer true. Delivered events are kept as bare pointers that this class never frees.
class RecordingInputManager : public zentrel::InputManager
{
public:
    bool filterEvent(QEvent *event) override
    {
        filtered << event->type();
        if (event->type() == QEvent::KeyPress) {
            if (const auto *key = dynamic_cast<const QKeyEvent *>(event))
                keyTimestamps << key->timestamp();
        }
        return takeAll;
    }
    bool deliverMonkeyEvent(zentrel::MonkeyEvent *event) override
    {
        delivered << event;
        return true;
    }
    bool deliverSurveyMonkeyEvent(zentrel::MonkeyEvent *event) override
    {
        surveyDelivered << event;
        return true;
    }

    QList<QEvent::Type> filtered;
    QList<ulong> keyTimestamps;
    QList<zentrel::MonkeyEvent *> delivered;
    QList<zentrel::MonkeyEvent *> surveyDelivered;
    bool takeAll = false;
};
