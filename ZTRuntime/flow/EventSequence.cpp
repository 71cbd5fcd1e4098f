// The sequence attributes of events ("[positions = selection; ...]") and the instruction pages.
#include "flow/Event.h"

#include "model/AttributeReading.h"
#include "model/AttributeSyntax.h"
#include "script/ErrorTable.h"
#include "graphics/GraphicsBase.h"
#include "script/Script.h"
#include "model/ZTEngineTables.h"
#include "model/ZTSchemaRegistry.h"
#include "values/Selector.h"

namespace zentrel {

namespace {

// The kinds that addMember lets a block or a survey hold directly, besides lists.
bool isTrialLike(int type)
{
    return type == IT_TRIAL || type == IT_LIKERT || type == IT_OPENENDED || type == IT_SLIDERTRIAL
        || type == IT_SURVEYPAGE;
}

// Drops empty pieces, so doubled or trailing separators do no harm: "1=a;;2=b;" split at ';' gives
// two parts. A piece made of blanks is not empty and stays, which is why parseEventSequence looks
// at its last entry separately.
QStringList nonEmptyParts(const QString &text, QChar separator)
{
    QStringList parts;
    for (const QString &part : text.split(separator)) {
        if (!part.isEmpty())
            parts << part;
    }
    return parts;
}

// The names from..to: each looked up, tested by the event and appended.
bool readMemberNames(Event *event, ZTSet &set, const QString &text, int from, int to,
                     const QHash<QString, Element *> &index, bool countsAsSequence)
{
    // The first callable resolves a name by its lower-cased form, so index must be keyed in lower
    // case. The second accepts or refuses each element that was found.
    return readNames(
        event, text, from, to, QStringLiteral("element"),
        [&index](const QString &name) { return index.value(name.toLower(), nullptr); },
        [event, &set, countsAsSequence](Element *element, const QString &) {
            if (!event->addMember(element)) {
                event->reportScriptError2(ErrCouldNotAddToEventList, QString(), element->name());
                return false;
            }
            set.add(element);
            // A plain list of names starts as Constant and turns into Sequence once its second
            // member is in. One test at size two is enough, because nothing in this reading sets
            // the mode back.
            if (countsAsSequence && set.members.size() == 2)
                set.mode = Selector::Sequence;
            return true;
        });
}

// Reports and answers false for a position beyond the entry limit.
bool positionWithinLimit(Event *event, const CheckedInteger &position)
{
    // A number that did not fit is refused whatever its value holds. Only the upper bound is
    // tested here; addToSequence reports a position below 1.
    if (position.fits && position.value <= kMaxExpandedEntries)
        return true;
    event->report(errorText(ErrIntegerOutOfRange).arg(numberArgument(position), QStringLiteral("1"),
                                   QString::number(kMaxExpandedEntries)),
                  NotificationType::ScriptError, ErrIntegerOutOfRange);
    return false;
}

} // namespace

// Judges by type alone whether this event may hold the element. This base version stores nothing,
// so the caller adds the element to its set itself; a null element is refused for every event
// type.
bool Event::addMember(Element *element)
{
    if (!element)
        return false;
    const int kind = element->type();
    switch (type()) {
    case IT_BLOCK:
    case IT_SURVEY:
        return isTrialLike(kind) || kind == IT_LIST;
    case IT_EXPT:
        return kind == IT_BLOCK || kind == IT_SURVEY || kind == IT_LIST;
    case IT_TRIAL:
        return ZTSchemaRegistry::isStimulusType(kind) || kind == IT_LIST;
    default:
        return true;
    }
}

// Only lengthens: filled positions keep their sets, and new ones are null until addToSequence
// fills them. Growing a sequence of 3 to 5 adds two empty positions, while an n of 2 leaves it at
// 3 and still answers true.
bool Event::growSequence(EventSequence &sequence, int n)
{
    if (n < 1 || n > kMaxExpandedEntries)
        return false;
    while (sequence.size() < n)
        sequence.append(nullptr);
    return true;
}

// Finds the highest position named between the brackets and reports nothing. "[1-4 = a; 7 = b]"
// gives 7. Text without a '[' followed by a ']', or without a usable number, gives 1.
int Event::sequenceLength(const QString &value)
{
    qint64 highest = 1;
    const int open = value.indexOf(QLatin1Char('['));
    const int close = value.indexOf(QLatin1Char(']'));
    if (open < 0 || close < open)
        return 1;
    for (const QString &entry : nonEmptyParts(value.mid(open + 1, close - open - 1), QLatin1Char(';'))) {
        // Only the part before '=' is read, so a digit in an element's name, as in "2 = item9",
        // does not count as a position.
        const int equals = entry.indexOf(QLatin1Char('='));
        // A '-' joins a range; read both ends as positions.
        const QString positions = QString(equals < 0 ? entry : entry.left(equals)).replace(QLatin1Char('-'), QLatin1Char(' '));
        int p = 0;
        while (p < positions.size()) {
            CheckedInteger number;
            const int end = readCheckedInteger(positions, p, number);
            // A position beyond the limit is refused by the reading; it never sizes anything.
            if (number.present && number.fits && number.value <= kMaxExpandedEntries)
                highest = qMax(highest, number.value);
            // Where the reading makes no progress, as it may at a comma, one character is stepped
            // over so that the loop comes to its end.
            p = end > p ? end : p + 1;
        }
    }
    return int(highest);
}

// Unlike the form with one argument, this one reports a missing bracket and answers 0 for it. An
// empty value also gives 0 but without a report, so 0 means there is no sequence to size.
int Event::sequenceLength(const QString &value, int attributeId)
{
    if (value.isEmpty())
        return 0;
    if (value.indexOf(QLatin1Char(']')) < 0) {
        reportScriptError(ErrMissing, QStringLiteral("]"));
        return 0;
    }
    if (value.indexOf(QLatin1Char('[')) < 0) {
        reportScriptError(ErrMissing, QStringLiteral("["));
        return 0;
    }
    qint64 highest = sequenceLength(value);
    if (attributeId == MEM_STIMULUSTIMES) {
        // The highest time in ms names the last frame; without a display no frame period is known.
        const GraphicsBase *graphics = GraphicsBase::existingInstance();
        // Frames count from 0, so the length is one more than the last frame: if the highest time
        // falls on frame 10, 11 positions are needed. Without a display the length is 1.
        highest = (graphics ? graphics->msToFrames(highest) : 0) + 1;
    }
    // Brings the result back into the range that initSequence and growSequence accept, since the
    // frame count was not held to it.
    return int(qBound<qint64>(1, highest, kMaxExpandedEntries));
}

// Starts afresh with n empty positions, where growSequence would keep the filled ones. The range
// is tested before the clear, so a refused n leaves the old content in place.
bool Event::initSequence(EventSequence &sequence, int n)
{
    if (n < 1 || n > kMaxExpandedEntries)
        return false;
    sequence.clear();
    while (sequence.size() < n)
        sequence.append(nullptr);
    return true;
}

// Places a set at a position counted from 1. The sequence must already be long enough, because it
// is not grown here; a position past its end is reported and refused.
bool Event::addToSequence(EventSequence &sequence, const std::shared_ptr<ZTSet> &set, int position)
{
    if (position < 1) {
        reportError(ErrEventNumberNotPositive);
        return false;
    }
    if (position > sequence.size()) {
        reportErrorText(QStringLiteral("Invalid reference to event %1: Element has only %2 events.")
                            .arg(position)
                            .arg(sequence.size()));
        return false;
    }
    std::shared_ptr<ZTSet> &slot = sequence[position - 1];
    if (!slot) {
        slot = set;
        // Each position the set stands at is one more selection it makes.
        ++set->orderLength;
        return true;
    }
    // "1-3, 2 = a" names position 2 twice and meets its own set here the second time. Returning
    // early keeps orderLength at 3 and avoids merging the set into itself.
    if (slot == set)
        return true;
    const auto mergeable = [](int mode) { return mode == Selector::Constant || mode == Selector::Sequence; };
    // Fixed selections can be joined: "[1 = a; 1 = b]" leaves one Sequence set at position 1 with
    // the members of both entries. If either set has another mode, the position counts as
    // redefined.
    if (mergeable(slot->mode) && mergeable(set->mode)) {
        slot->mode = Selector::Sequence;
        slot->addAll(*set);
        return true;
    }
    reportErrorNumber(ErrEventRedefined, position);
    return false;
}

// Works entry by entry: the right side is read into one set first, and that set is then placed at
// the positions the left side names. The sequence must be sized beforehand. After a failure the
// entries already placed stay in it, and an empty value answers false without a report.
bool Event::parseEventSequence(EventSequence &sequence, const QString &value,
                               const QHash<QString, Element *> &index)
{
    if (value.isEmpty())
        return false;
    const int open = value.indexOf(QLatin1Char('['));
    if (open < 0) {
        reportScriptError(ErrMissing, QStringLiteral("["));
        return false;
    }
    const int close = value.indexOf(QLatin1Char(']'));
    if (close < 0) {
        reportScriptError(ErrMissing, QStringLiteral("]"));
        return false;
    }
    const QStringList entries = nonEmptyParts(value.mid(open + 1, close - open - 1), QLatin1Char(';'));
    const KeywordTable selectionKeywords{selectionModeNames, kSelectionModeCount - 1};
    for (int e = 0; e < entries.size(); ++e) {
        const QString &entry = entries.at(e);
        const QStringList parts = nonEmptyParts(entry, QLatin1Char('='));
        if (parts.size() != 2) {
            // Blanks after the final ';', as in "[1 = a; ]", form a last entry without content,
            // which ends the loop quietly. Any other entry that does not split into exactly two
            // parts at '=' is an error.
            if (e == entries.size() - 1 && skipSeparators(entry, 0) >= entry.size())
                break;
            reportScriptError(ErrMissingSeparator, entry);
            return false;
        }
        const QString &positions = parts.at(0);
        const QString &selection = parts.at(1);
        // One set serves all positions of the entry, so they share its members and its selection
        // mode.
        std::shared_ptr<ZTSet> set = createSequenceEntry();
        QString word;
        const int wordEnd = nextToken(selection, 0, word);
        const int keyword = keywordIndex(word, selectionKeywords);
        const QString lowered = word.toLower();
        bool read = false;
        // The first word decides the reading: a selection mode with members in parentheses, the
        // name of a list, or otherwise plain element names.
        if (lowered == QLatin1String("random") || lowered == QLatin1String("serial")
            || lowered == QLatin1String("noreplace") || lowered == QLatin1String("noreplacenorepeat")
            || lowered == QLatin1String("replace") || lowered == QLatin1String("replacenorepeat")
            || lowered == QLatin1String("sequence")) {
            // "random" and "serial" are further words for NoReplace and Sequence. The others use
            // their index in the keyword table, so the order of that table must agree with the
            // Selector modes.
            set->mode = lowered == QLatin1String("random") ? Selector::NoReplace
                : lowered == QLatin1String("serial")       ? Selector::Sequence
                                                           : keyword;
            const int closeParen = selection.indexOf(QLatin1Char(')'));
            if (closeParen < 0) {
                reportScriptError(ErrMissing, QStringLiteral(")"));
                return false;
            }
            const int openParen = selection.indexOf(QLatin1Char('('));
            if (openParen < 0 || openParen == selection.size() - 1) {
                reportScriptError(ErrMissing, QStringLiteral("("));
                return false;
            }
            // The false keeps the mode given by the keyword, however many members are read.
            if (!readMemberNames(this, *set, selection, openParen + 1, closeParen, index, false))
                return false;
            read = true;
        } else if (keyword < 0) {
            Script *script = Script::current();
            PropertyBag *found = script ? script->findTrial(word) : nullptr;
            // The word may name something other than a list. Then list stays null, and the
            // selection is read as element names further down.
            Element *list = found && found->type() == IT_LIST ? dynamic_cast<Element *>(found) : nullptr;
            if (list) {
                if (!addMember(list)) {
                    reportScriptError2(ErrCouldNotAddToEventList, QString(), list->name());
                    return false;
                }
                set->mode = Selector::SelectorMode;
                // The list becomes the set's selector and is not added as a member.
                set->selector = list;
                read = true;
            }
        }
        Q_UNUSED(wordEnd)
        if (!read) {
            set->mode = Selector::Constant;
            if (!readMemberNames(this, *set, selection, 0, selection.size(), index, true))
                return false;
        }
        // The positions: numbers and ranges separated by commas.
        int p = 0;
        // "1, 3-5" runs as follows: 1 is read and placed at the comma, 3 is read and the '-' leads
        // on to 5, the set goes to 3, 4 and 5, and the next round finds nothing left and stops.
        for (;;) {
            CheckedInteger first;
            p = readCheckedInteger(positions, p, first);
            if (!first.present && skipBlanks(positions, p) >= positions.size())
                break;
            if (!positionWithinLimit(this, first))
                return false;
            p = skipBlanks(positions, p);
            if (p >= positions.size()) {
                addToSequence(sequence, set, int(first.value));
                break;
            }
            const QChar c = positions.at(p);
            if (c == QLatin1Char(',')) {
                addToSequence(sequence, set, int(first.value));
                ++p;
                continue;
            }
            if (c == QLatin1Char('-')) {
                const int rangeStart = skipBlanks(positions, 0);
                CheckedInteger last;
                p = readCheckedInteger(positions, p + 1, last);
                if (!last.present) {
                    reportScriptError(ErrNotValidSetting, value);
                    return false;
                }
                if (!last.fits || last.value > kMaxExpandedEntries) {
                    reportScriptError(ErrNotValidSetting, trimBlanks(positions.mid(rangeStart, p - rangeStart)));
                    return false;
                }
                // Both ends belong to the range and both have passed the entry limit, which bounds
                // this loop.
                for (qint64 n = first.value; n <= last.value; ++n)
                    addToSequence(sequence, set, int(n));
                p = skipBlanks(positions, p);
                if (p < positions.size() && positions.at(p) == QLatin1Char(','))
                    ++p;
                continue;
            }
            reportScriptError(ErrMissingSeparator, positions);
            return false;
        }
    }
    return checkValueRest(this, value, close + 1, -1);
}

// Appends the pages named between the parentheses in the order written. The list is not cleared
// first, so pages it already holds stay in front.
bool Event::parseInstructionPages(const QString &value, QList<Element *> &pages)
{
    int open = -1;
    int close = -1;
    if (!findEnclosing(this, value, 0, QLatin1Char('('), QLatin1Char(')'), open, close))
        return false;
    Script *script = Script::current();
    const bool read = readNames(
        this, value, open + 1, close, QStringLiteral("page"),
        [script](const QString &name) { return script ? script->findPage(name) : nullptr; },
        [&pages](Element *page, const QString &) {
            pages.append(page);
            return true;
        });
    return read && checkValueRest(this, value, close, close);
}

} // namespace zentrel
