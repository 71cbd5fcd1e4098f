// The readers of attributes that name other elements: background stimuli, data streams,
// drag-and-drop sources and targets, the items of a stimulus and a trial's drawing stimulus.
// Names are resolved now; every element of the script exists before any is parsed.
#include "model/AttributeReading.h"
#include "model/AttributeSyntax.h"
#include "data/DataStream.h"
#include "model/Element.h"
#include "flow/Item.h"
#include "script/Script.h"
#include "stimuli/Stimulus.h"
#include "model/ZTKeywords.h"
#include "model/ZTSchemaRegistry.h"

namespace zentrel {

namespace {

// The script that owns the element comes first, the current one is the fallback. Callers test the
// result for null before using it.
Script *scriptOf(const Element *element)
{
    if (Script *script = element->owningScript())
        return script;
    return Script::current();
}

} // namespace

bool Element::parseBackgroundStimuli(const QString &value, QList<Stimulus *> &stimuli)
{
    int open = -1;
    int close = -1;
    if (!findEnclosing(this, value, 0, QLatin1Char('('), QLatin1Char(')'), open, close))
        return false;
    Script *script = scriptOf(this);
    // Without a script, or when the object found is no Stimulus, this answers null, which
    // readNames reports as a name that could not be located.
    const auto lookup = [script](const QString &name) -> Element * {
        return dynamic_cast<Stimulus *>(script ? script->findStimulus(name) : nullptr);
    };
    const auto accept = [&stimuli](Element *element, const QString &) {
        // The static cast holds because lookup passes on only pointers that its dynamic cast to
        // Stimulus let through; changing lookup means changing this too. Stimuli stored before a
        // failing name stay in the list.
        stimuli.append(static_cast<Stimulus *>(element));
        return true;
    };
    if (!readNames(this, value, open + 1, close, QStringLiteral("stimulus"), lookup, accept))
        return false;
    return checkValueRest(this, value, close + 1, -1);
}

// eyeTracker is only ever set to true here, so the caller must give it a starting value. Streams
// are appended in written order, repeated names included.
bool Element::parseDataStreams(const QString &value, QList<DataStream *> &streams, bool &eyeTracker)
{
    QStringList names;
    if (!parseWordList(this, value, names))
        return false;
    Script *script = scriptOf(this);
    for (const QString &name : qAsConst(names)) {
        // Only the lower-case keyword: «EyeTracker» names a data stream element.
        if (name == QLatin1String("eyetracker")) {
            eyeTracker = true;
            continue;
        }
        auto *stream = dynamic_cast<DataStream *>(script ? script->findDataStream(name) : nullptr);
        if (!stream) {
            reportScriptError2(ErrCouldNotLocate, QStringLiteral("datastream"), name);
            return false;
        }
        streams.append(stream);
    }
    return true;
}

bool Element::parseStimulusList(const QString &value, QList<ScriptExpression> &expressions)
{
    QStringList items;
    if (!splitParenthesizedList(this, value, items))
        return false;
    // An empty list and a single empty item both mean that nothing was named, and both are
    // refused.
    if (items.isEmpty() || (items.size() == 1 && items.first().isEmpty())) {
        reportScriptError(ErrIncorrectArguments, value);
        return false;
    }
    for (const QString &item : qAsConst(items)) {
        ScriptExpression expression;
        // Items are only parsed here and kept as expressions; their evaluation is left to whoever
        // uses the list. Those before a failing item remain in expressions.
        if (!expression.parse(this, item))
            return false;
        expressions.append(expression);
    }
    return true;
}

// Errors are reported on this element, while the items go to the stimulus passed in. Text without
// any '(' is the name of one item element; otherwise it is a list of quoted texts.
bool Element::parseImageItemsAttribute(Stimulus *stimulus, const QString &value)
{
    Script *script = scriptOf(this);
    if (!value.contains(QLatin1Char('('))) {
        QString name;
        const int end = nextToken(value, 0, name);
        auto *items = dynamic_cast<Item *>(script ? script->findItem(name) : nullptr);
        if (!items) {
            reportScriptError2(ErrCouldNotLocate, QStringLiteral("item"), name);
            return false;
        }
        stimulus->setItemElement(items);
        return checkValueRest(this, value, end, -1);
    }
    const int open = findUnquoted(value, 0, QLatin1Char('('));
    // The test above also counts a '(' inside quotes, so the search outside quotes can still come
    // back empty.
    if (open < 0) {
        reportScriptError(ErrMissing, QStringLiteral("("));
        return false;
    }
    const int close = findUnquotedOutsideInline(value, open + 1, QLatin1Char(')'));
    if (close < 0) {
        reportScriptError(ErrMissing, QStringLiteral(")"));
        return false;
    }
    if (!readQuotedStrings(this, value, open + 1, close, [stimulus](const QString &text) {
            // Each text reaches the stimulus as soon as it is read, so a later error does not take
            // back the earlier ones.
            stimulus->appendItem(text);
            return true;
        }))
        return false;
    return checkValueRest(this, value, close + 1, -1);
}

} // namespace zentrel
