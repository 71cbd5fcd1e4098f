// The response element: how an event waits for its response (the mode, the response timeout,
// the adaptive response window and the speech signal). A script may declare named ones; every
// event owns an unnamed one for its own settings.
#pragma once

#include "model/Element.h"
#include "model/PropertyBag.h"
#include "model/ResponseFeedback.h"
#include "values/ScriptExpression.h"
#include "values/ZTColor.h"
#include "model/ZTKeywords.h"

#include <QList>

namespace zentrel {

class Selector;
class Statistics;

// The adaptive response window: its bounds in ms around a centre that blocks move.
struct ResponseWindow {
    Element *stimulus = nullptr;      // not owned
    Element *hitStimulus = nullptr;   // not owned
    Element *missStimulus = nullptr;  // not owned
    ScriptExpression center{ScriptValue(0.0)};
    ScriptExpression width{ScriptValue(0.0)};
    ScriptExpression onset;
    ScriptExpression offset;
    ScriptExpression hitDuration;
    int latencyMetric = -1;  // 0 max, 1 mean, 2 median, 3 min; -1 unset (mean)
    ScriptExpression minCenter{ScriptValue(0.0)};
    ScriptExpression maxCenter{ScriptValue(0.0)};
    ScriptExpression incUnit{ScriptValue(33.0)};
    ScriptExpression decUnit{ScriptValue(33.0)};
    ScriptExpression incThreshold{ScriptValue(0.0)};
    ScriptExpression decThreshold{ScriptValue(0.0)};
    ZTColor hitColor{0xFFFF0000u};
    // count: the latency offset in ms; percent: the percentage of correct responses.
    QList<WindowCondition> incConditions;
    QList<WindowCondition> decConditions;
    qint64 adaptiveOffset = 0;

    // The centre with the adaptation, clamped to the bounds that are set and never below 0.
    qint64 currentCenter();
    qint64 halfWidth();
    qint64 windowStart() { return qMax<qint64>(currentCenter() - halfWidth(), 0); }
    qint64 windowEnd() { return qMax<qint64>(currentCenter() + halfWidth(), 0); }
    // Moves the centre after a block from the block's response statistics.
    void adjust(const Statistics &statistics);
};

class Response : public Element
{
public:
    explicit Response(const QString &name) : Element(IT_RESPONSE, name) {}
    // The unnamed settings of an event.
    Response(PropertyBag *owner, const QString &name, bool owned) : Element(IT_RESPONSE, owner, name, owned) {}

    // -1 unset, else 1 to 6 (anykey is stored as anyresponse).
    int mode() const { return _mode; }
    void setMode(int mode) { _mode = mode; }
    ResponseWindow &window() { return _window; }
    ScriptExpression &timeoutExpression() { return _timeout; }
    // -1 without a timeout.
    qint64 timeout();
    int speechSignal() const { return _speechSignal; }
    // 38 (a final recognition) for identify and any unknown signal, 39 (a hypothesis) for the rest.
    int speechEventId() const;

    void gatherCounters(QList<Selector *> *counters);
    void gatherStimuli(QList<Element *> &stimuli) const;

    bool setAttribute(const AttributeCommand &command) override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    void validate() override;

    // The window properties (windowcenter ... windowwidth) shared with events and the defaults;
    // false for any other id.
    static bool getWindowProperty(ResponseWindow &window, int propertyId, ScriptValue &value);
    static bool setWindowProperty(ResponseWindow &window, int propertyId, const ScriptValue &value);

private:
    bool applySetting(const AttributeCommand &command);

    int _mode = -1;
    ResponseWindow _window;
    ScriptExpression _timeout;
    QList<Selector *> _counters;  // not owned
    int _speechSignal = 1;
};

// "responsemode" and "response" of events: a mode keyword (timeout and window with their
// parenthesised settings) into the settings, or the name of a response element, which then
// replaces the settings pointer.
bool parseResponseMode(Element *owner, const QString &value, Response *&settings);

} // namespace zentrel
