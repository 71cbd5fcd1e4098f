// The readers of selection and flow settings: /select of counters and stimuli with its numbers
// and "not" lists, and the adaptive repetition targets of blocks.
#include "model/AttributeReading.h"
#include "model/AttributeSyntax.h"
#include "flow/Counter.h"
#include "model/Element.h"
#include "model/PropertyBag.h"
#include "script/Script.h"
#include "values/ScriptExpression.h"
#include "values/Selector.h"
#include "stimuli/Stimulus.h"
#include "values/TextHelpers.h"
#include "model/ZTEngineTables.h"
#include "model/ZTKeywords.h"

#include <cmath>

namespace zentrel {

namespace {

// The bag may be no Element and then has no owning script to ask, so the current script serves. It
// can be null, and the readers below test for that.
Script *scriptOf(PropertyBag *bag)
{
    if (auto *element = dynamic_cast<Element *>(bag)) {
        if (Script *script = element->owningScript())
            return script;
    }
    return Script::current();
}

// checkValueRest needs an element; the readers here always run on one.
bool restIsBlank(PropertyBag *owner, const QString &value, int position, int close)
{
    auto *element = dynamic_cast<Element *>(owner);
    // For a bag that is no element only the position is tested, so the -1 of a failed
    // parseSelectionValues still makes the result false.
    return element ? checkValueRest(element, value, position, close) : position >= 0;
}

// Whether a number was read between from and to (readReal gives -1 for none as well).
bool hasDigits(const QString &text, int from, int to)
{
    // The start is clamped because callers may pass a negative position. A point counts like a
    // digit, so ".5" is seen as a number from its first character.
    for (int i = qMax(0, from); i < to && i < text.size(); ++i) {
        if (text.at(i).isDigit() || text.at(i) == QLatin1Char('.'))
            return true;
    }
    return false;
}

} // namespace

// The first word picks the path. Keywords configure selector itself, either with a followed
// element, a "not" list or a pool of values. Other words are a number, the name of an existing
// selector to put in slot, or an expression.
bool PropertyBag::parseSelectElement(Counter *selector, Selector **slot, const QString &value)
{
    Script *script = scriptOf(this);
    QString word;
    const int wordEnd = nextToken(value, 0, word);
    // The first 17 keywords: "selector" belongs to the sequence sets only.
    const int mode = keywordIndex(word, KeywordTable{selectionModeNames, Counter::SelectorMode});

    if (mode == Counter::Current || mode == Counter::Linked || mode == Counter::Next) {
        selector->setSelectionMode(mode);
        int open = -1;
        int close = -1;
        if (!findEnclosing(this, value, wordEnd, QLatin1Char('('), QLatin1Char(')'), open, close))
            return false;
        QString name;
        const int nameEnd = nextToken(value, open + 1, name);
        if (nameEnd > close) {
            reportScriptError(ErrNotValidSetting, value);
            return false;
        }
        Element *found = script ? script->findListOrCounter(name, false) : nullptr;
        // Lists and counters are tried before stimuli, so a name that both share means the
        // selector.
        if (auto *followed = dynamic_cast<Selector *>(found)) {
            selector->setFollowedSelector(followed);
        } else if (auto *stimulus = dynamic_cast<Stimulus *>(script ? script->findStimulus(name) : nullptr)) {
            selector->setFollowedStimulus(stimulus);
        } else {
            reportScriptError2(ErrCouldNotLocate, QStringLiteral("element"), name);
            return false;
        }
        // Any further text before the ')' is refused, with or without a '/' behind it.
        const int extraStart = skipBlanks(value, nameEnd);
        if (extraStart < close) {
            const int slash = value.indexOf(QLatin1Char('/'), extraStart);
            const int extraEnd = slash >= 0 && slash < close ? slash : close;
            const QString extra = trimBlanks(value.mid(extraStart, extraEnd - extraStart));
            // The message quotes the text up to the slash. For "(a b / 2)" that is b; for "(a /
            // 2)" nothing stands before the slash, so the whole "/ 2" is quoted instead.
            reportScriptError(ErrNotValidSetting, extra.isEmpty() ? trimBlanks(value.mid(extraStart, close - extraStart)) : extra);
            return false;
        }
        return restIsBlank(this, value, close + 1, -1);
    }
    if (mode == Counter::Not || mode == Counter::NoReplaceNot || mode == Counter::ReplaceNot) {
        // Not is stored as NoReplaceNot, so the mode kept in the selector is one of two. The names
        // go through parseNotList, which gets the text behind the keyword, parentheses included.
        selector->setSelectionMode(mode == Counter::Not ? Counter::NoReplaceNot : mode);
        return parseNotList(selector, value.mid(wordEnd));
    }
    if (mode >= 0) {
        // Random and Serial are other words for NoReplace and Sequence and are stored as those;
        // the remaining modes are stored unchanged.
        selector->setSelectionMode(mode == Counter::Random   ? Counter::NoReplace
                                   : mode == Counter::Serial ? Counter::Sequence
                                                             : mode);
        const int end = parseSelectionValues(selector, value, wordEnd);
        return restIsBlank(this, value, end, -1);
    }

    if (isNumericText(word)) {
        selector->setFixedSelection(ScriptValue(word.toDouble()));
    } else if (slot && script) {
        // A match replaces the pointer in slot and leaves selector unconfigured, so the caller
        // must go on with *slot. A stimulus name stands for its item counter. A name that matches
        // nothing is kept as an expression.
        if (auto *named = dynamic_cast<Selector *>(script->findListOrCounter(word, false)))
            *slot = named;
        else if (auto *stimulus = dynamic_cast<Stimulus *>(script->findStimulus(word)))
            *slot = stimulus->itemCounter();
        else
            selector->setSelectExpression(word);
    } else {
        selector->setSelectExpression(word);
    }
    return restIsBlank(this, value, wordEnd, -1);
}

// Reads "(1, 3, 5-8)" into the pool. The result is a position for restIsBlank: the end of value on
// success, -1 once an error has been reported.
int PropertyBag::parseSelectionValues(Selector *selector, const QString &value, int start)
{
    const QString text = trimBlanks(value.mid(qMax(0, start)));
    // A keyword without numbers is valid and leaves the items already in the selector untouched.
    if (text.isEmpty())
        return value.size();
    if (!text.startsWith(QLatin1Char('('))) {
        reportScriptError(ErrMissing, QStringLiteral("("));
        return -1;
    }
    if (!text.endsWith(QLatin1Char(')'))) {
        reportScriptError(ErrMissing, QStringLiteral(")"));
        return -1;
    }
    // The old items go only after both parentheses are found; an error further on leaves the pool
    // with just the values read until then.
    selector->clearItems();
    const QString inner = trimBlanks(text.mid(1, text.size() - 2));
    double number = -1;
    int numberStart = skipBlanks(inner, 0);
    int p = readReal(inner, numberStart, number);
    while (number != -1 && hasDigits(inner, numberStart, p)) {
        p = skipBlanks(inner, p);
        if (p >= inner.size() || inner.at(p) == QLatin1Char(',')) {
            selector->appendPoolValue(ScriptValue(number));
            if (p < inner.size())
                ++p;
        } else if (inner.at(p) == QLatin1Char('.') || inner.at(p).isDigit()) {
            // The next number follows after blanks with no comma. p already stands on it, so it is
            // not moved and the next pass reads from there.
            selector->appendPoolValue(ScriptValue(number));
        } else if (inner.at(p) == QLatin1Char('-')) {
            double last = -1;
            const int lastStart = p + 1;
            const int lastEnd = readReal(inner, lastStart, last);
            if (!hasDigits(inner, lastStart, lastEnd)) {
                reportScriptError(ErrNotValidSetting, value);
                return -1;
            }
            const qint64 first = qint64(std::trunc(number));
            // The range is checked before any of it is appended.
            if (last - double(first) >= double(kMaxExpandedEntries)) {
                reportScriptError(ErrNotValidSetting, trimBlanks(inner.mid(numberStart, lastEnd - numberStart)));
                return -1;
            }
            // Both ends are included and the start is cut to a whole number: 2-5 adds 2, 3, 4, 5,
            // and 1.5-3.5 adds 1, 2, 3. A range that runs downwards, like 5-2, adds nothing.
            for (qint64 n = first; double(n) <= last; ++n)
                selector->appendPoolValue(ScriptValue(n));
            p = skipBlanks(inner, lastEnd);
            if (p < inner.size() && inner.at(p) == QLatin1Char(','))
                ++p;
        } else {
            reportScriptError(ErrNotValidSetting, value);
            return -1;
        }
        numberStart = skipBlanks(inner, p);
        // Reset before the read, so that the value of the previous number cannot keep the loop
        // running.
        number = -1;
        p = readReal(inner, numberStart, number);
    }
    return value.size();
}

bool PropertyBag::parseNotList(Counter *counter, const QString &value)
{
    Script *script = scriptOf(this);
    QStringList names;
    if (!parseWordList(this, value, names))
        return false;
    for (const QString &name : qAsConst(names)) {
        // Only a Counter is taken from this lookup; another kind of selector falls through to the
        // stimulus search. Names added before one that cannot be located stay with the counter.
        if (auto *notCounter = dynamic_cast<Counter *>(script ? script->findListOrCounter(name, false) : nullptr)) {
            counter->addNotCounter(notCounter);
        } else if (auto *stimulus = dynamic_cast<Stimulus *>(script ? script->findStimulus(name) : nullptr)) {
            counter->addNotStimulus(stimulus);
        } else {
            reportScriptError2(ErrCouldNotLocate, QStringLiteral("element"), name);
            return false;
        }
    }
    return true;
}

// Turns "(metric target maximum)" into conditional expressions built as script text. Both numbers
// may be left out and then count as 0.
bool PropertyBag::parseTargetCondition(int attributeId, const QString &value, QList<ScriptExpression> &branches)
{
    int open = -1;
    int close = -1;
    if (!findEnclosing(this, value, 0, QLatin1Char('('), QLatin1Char(')'), open, close))
        return false;
    QString metric;
    int p = nextToken(value, open + 1, metric);
    // p is captured by reference, so each call moves it on: the first call reads the target, the
    // second the maximum. Their order in the code is therefore the order in the script.
    const auto readOptional = [&value, &p]() {
        p = skipSeparators(value, p);
        const int from = p;
        double number = -1;
        p = readReal(value, from, number);
        return hasDigits(value, from, p) ? number : 0.0;
    };
    const double target = readOptional();
    // A latency target is met by a larger metric, other targets by a smaller one: with target 500
    // the test is metric > 500 for MEM_LATENCYTARGET and metric < 500 otherwise.
    const QLatin1String comparison(attributeId == MEM_LATENCYTARGET ? ">" : "<");
    static const QString form = QStringLiteral("if ( %1 %2 %3 ) %4");
    ScriptExpression condition;
    // The four arguments go in with one arg call, so a % sign in the metric is not taken for a
    // placeholder. The 'f' format keeps large numbers out of exponent form.
    if (!condition.parse(this, form.arg(metric, comparison, QString::number(target, 'f', -1), qualifiedName())))
        return false;
    const double maximum = readOptional();
    // A maximum of 0, written or missing, means no limit. Otherwise the count branch, which leads
    // to noblock, is placed before the metric's branch, so a reader that goes through branches in
    // order meets the limit first.
    if (maximum != 0) {
        ScriptExpression count;
        if (!count.parse(this, form.arg(QStringLiteral("totalcount"), QStringLiteral(">="),
                                        QString::number(maximum, 'f', -1), QStringLiteral("noblock"))))
            return false;
        branches.append(count);
    }
    branches.append(condition);
    return restIsBlank(this, value, close + 1, -1);
}

} // namespace zentrel
