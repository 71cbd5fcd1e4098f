// The attribute-value readers, one table per family, each row a value and what it leaves: the
// stored setting and the messages the owner collected («E24:...» errors, «W22:...» warnings).
#include "model/AttributeReading.h"
#include "model/AttributeSyntax.h"
#include "flow/Batch.h"
#include "stimuli/Clock.h"
#include "flow/Counter.h"
#include "data/DataManager.h"
#include "questions/survey/DropdownItem.h"
#include "questions/survey/ImageItem.h"
#include "questions/Instruct.h"
#include "questions/OpenEnded.h"
#include "model/PairSettings.h"
#include "questions/SliderTrial.h"
#include "questions/survey/Survey.h"
#include "questions/survey/SurveyPage.h"
#include "flow/Item.h"
#include "data/DataStream.h"
#include "model/Element.h"
#include "flow/Event.h"
#include "questions/Likert.h"
#include "flow/List.h"
#include "script/Notification.h"
#include "net/Path.h"
#include "stimuli/Picture.h"
#include "stimuli/Port.h"
#include "input/ResponseValues.h"
#include "model/ResponseFeedback.h"
#include "script/Script.h"
#include "values/ScriptExpression.h"
#include "script/ScriptLoad.h"
#include "script/ScriptSupport.h"
#include "values/Selector.h"
#include "questions/survey/SliderItem.h"
#include "stimuli/Stimulus.h"
#include "questions/survey/TextboxItem.h"
#include "flow/Trial.h"
#include "app/ZTEvent.h"
#include "questions/survey/ButtonsItem.h"
#include "questions/survey/SurveyItem.h"
#include "model/ZTEngineTables.h"
#include "platform/ParallelPort.h"

#include "support/FakeParallelPort.h"
#include "support/NotificationRecorder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QKeyEvent>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <memory>

using namespace zentrel;
using namespace zentrel::survey;

namespace {

// Feeds attribute texts to their readers and compares two things for each: the value the reader
// leaves and the messages it posts on the owner element. Many tests build this fixture script
// through Targets, find an element, wrap one reader in a lambda that prints the outcome as text,
// and pass it with a table of rows to runTable. Row order can matter, because some lambdas work on
// an element or list that keeps its state from row to row. Other tests give attribute text to a
// new element, or build a whole script and compare its members, its messages by element, or a
// golden report.
const QString kTargets = QStringLiteral(ZT_FIXTURES_DIR "/attributes/targets.ztx");

// The fixture script, built; afterwards messages are collected on their elements again.
struct Targets
{
    Targets()
    {
        // The root script path is kept outside the Script object, so a path left by an earlier
        // test could change how this one is read.
        clearRootScriptPath();
        QString text;
        EXPECT_TRUE(Path::readScriptText(text, kTargets, QString()));
        script.setScriptPath(kTargets);
        script.createBuiltInObjects();
        // Only stored, since a constructor cannot use ASSERT; TheFixtureBuilds is the test that
        // looks at it. The script path and the built-in objects have to be in place before the
        // build.
        built = script.build(kTargets, text);
        script.setBuilding(true);
    }
    // Takes a qualified name such as "text.greeting". A name that is not found gives null, which
    // runTable and the tests check before use.
    Element *element(const QString &qualified) { return script.findElement(qualified); }

    // Declared before the script, so it is listening when the script is made and is destroyed
    // after it.
    NotificationRecorder recorder;
    Script script;
    bool built = false;
};

// Prints the messages from index from onwards, joined by " | ". Passing the count taken before a
// reading gives only what that reading posted; passing 0 gives everything the element holds.
QString describeMessages(const Element *owner, int from)
{
    QStringList parts;
    const QList<NotificationRef> &all = owner->notifications();
    for (int i = from; i < all.size(); ++i) {
        const NotificationRef &n = all.at(i);
        // Everything that is not a script warning is shown as E, so the letter alone does not
        // prove that a message is a script error.
        const QChar kind = n->type() == NotificationType::ScriptWarning ? QLatin1Char('W') : QLatin1Char('E');
        // The text is filled in last, so a "%1" inside a message is not taken for a place to fill.
        parts << QStringLiteral("%1%2:%3").arg(kind).arg(n->code()).arg(n->text());
    }
    return parts.join(QLatin1String(" | "));
}

using Reader = std::function<QString(Element *owner, const QString &value)>;

struct Row {
    const char *value;
    const char *expected;  // "setting" or "setting || messages" or "|| messages"
};

// Runs every row through the reader with owner, comparing "setting || messages".
void runTable(Element *owner, const Reader &reader, const std::initializer_list<Row> &rows)
{
    // ASSERT leaves this helper only; the calling test goes on with its next table.
    ASSERT_NE(owner, nullptr);
    for (const Row &row : rows) {
        // Messages stay on the element from row to row and from table to table, so each row counts
        // from here.
        const int before = owner->notifications().size();
        const QString setting = reader(owner, QString::fromUtf8(row.value));
        const QString messages = describeMessages(owner, before);
        // Blanks are significant. A result of 0 with two empty values prints as "0" and two
        // blanks, and the separator brings a blank of its own, which gives the three blanks before
        // the bars in some rows.
        const QString actual = messages.isEmpty() ? setting : setting + QStringLiteral(" || ") + messages;
        EXPECT_EQ(actual.toStdString(), std::string(row.expected)) << "value: " << row.value;
    }
}

// Prints a setting for comparison. One that is still an expression with a tree comes out in square
// brackets, so it cannot pass for a constant of the same text; a measure comes with its unit, such
// as "50pct".
QString constantText(const ScriptExpression &e)
{
    if (e.hasTree())
        return QStringLiteral("[%1]").arg(e.text());
    const ScriptValue &v = e.value();
    if (v.kind() == SV_MEASURE)
        return v.toMeasure().toString();
    return v.toString();
}

} // namespace

TEST(AttributeReading, TheFixtureBuilds)
{
    Targets t;
    EXPECT_TRUE(t.built);
    // Names each error or warning of the fixture itself, which is more telling than the failures a
    // broken fixture would cause in the tables.
    for (const NotificationRef &n : t.recorder.all())
        if (n->type() == NotificationType::ScriptError || n->type() == NotificationType::ScriptWarning)
            ADD_FAILURE() << n->text().toStdString();
    EXPECT_NE(t.element(QStringLiteral("trial.t1")), nullptr);
    // Stimuli can also be found by their bare name, which the rows with "greeting" rely on.
    EXPECT_NE(t.script.findStimulus(QStringLiteral("greeting")), nullptr);
}

TEST(AttributeReading, NumberReadersReportOverflowInsteadOfWrapping)
{
    struct NumberRow {
        const char *text;
        qint64 value;
        bool overflow;
    };
    // The two ends of the 64-bit range are read without overflow. One step beyond, the value is
    // clamped to the nearer end and the flag is set, so 9223372036854775808 gives the maximum.
    // Text without a number gives -1 and no overflow.
    const NumberRow rows[] = {
        {"4294967297", 4294967297LL, false},
        {"-9223372036854775808", std::numeric_limits<qint64>::min(), false},
        {"9223372036854775807", std::numeric_limits<qint64>::max(), false},
        {"9223372036854775808", std::numeric_limits<qint64>::max(), true},
        {"-99999999999999999999", std::numeric_limits<qint64>::min(), true},
        {"x", -1, false},
    };
    for (const NumberRow &row : rows) {
        qint64 value = 0;
        bool overflow = false;
        readInteger64(QString::fromLatin1(row.text), 0, value, overflow);
        EXPECT_EQ(value, row.value) << row.text;
        EXPECT_EQ(overflow, row.overflow) << row.text;
    }
    // readInteger keeps its 32-bit reading for the callers that still use it.
    int wrapped = 0;
    readInteger(QStringLiteral("4294967297"), 0, wrapped);
    // 4294967297 is 2^32 + 1, and its low 32 bits are 1.
    EXPECT_EQ(wrapped, 1);
}

TEST(AttributeReading, KeywordNumberAndPairValues)
{
    Targets t;
    Element *owner = t.element(QStringLiteral("text.greeting"));
    const auto keyword = [](Element *o, const QString &v) {
        // 99 shows whether the reader wrote anything: an unknown word leaves -1, not 99. In the
        // "left center" row the value is already set to 1 when the surplus word makes the reader
        // return false.
        int out = 99;
        const bool ok = o->parseKeywordAttribute(v, horizontalAlignmentNames, kHorizontalAlignmentCount, out);
        return QStringLiteral("%1 %2").arg(ok).arg(out);
    };
    runTable(owner, keyword, {
        {"Left", "1 1"},
        {"right", "1 2"},
        {"leftish", "0 -1 || E24:'leftish' is not a valid setting."},
        {"left center", "0 1 || W22:Setting has invalid text 'center'."},
    });
    // The inner lambda captures the bounds by value, since it is called after this outer call has
    // returned.
    const auto integer = [](int minimum, int maximum) {
        return [minimum, maximum](Element *o, const QString &v) {
            int out = 99;
            const bool ok = o->parseIntegerAttribute(v, minimum, maximum, out);
            return QStringLiteral("%1 %2").arg(ok).arg(out);
        };
    };
    // With the largest int as maximum the message names only the lower bound (E6); with a smaller
    // maximum it names the range (E7). A refused number is still written to the output: 0 stays 0,
    // and empty text gives -1.
    runTable(owner, integer(1, 2147483647), {
        {"5", "1 5"},
        {"0", "0 0 || E6:0 is invalid. Value must greater than 1."},
        {"", "0 -1 || E6:-1 is invalid. Value must greater than 1."},
        // Beyond int: refused and quoted as written, never wrapped to 1.
        {"4294967297", "0 2147483647 || E6:4294967297 is invalid. Value must greater than 1."},
    });
    // Below the int range the value is clamped to -2147483648, while the message quotes the number
    // as it was written.
    runTable(owner, integer(1, 256), {
        {"256", "1 256"},
        {"300", "0 300 || E7:300 is invalid. Value must be an integer from 1 to 256."},
        {"-4294967297", "0 -2147483648 || E7:-4294967297 is invalid. Value must be an integer from 1 to 256."},
    });
    const auto aspect = [](Element *o, const QString &v) {
        double w = 0, h = 0;
        const bool ok = o->parseAspectRatio(v, w, h);
        return QStringLiteral("%1 %2 %3").arg(ok).arg(w).arg(h);
    };
    // The opening bracket is checked first, so without it both numbers keep their 0. With one
    // number missing the first is already stored and the second becomes -1.
    runTable(owner, aspect, {
        {"(4, 3)", "1 4 3"},
        {"(4)", "0 4 -1 || E25:Invalid syntax '(4)'."},
        {"4, 3)", "0 0 0 || E1:Missing '('"},
    });
    // The unit is what a bare number takes; a unit written in the text wins, so "(50%, 100px)"
    // keeps both of its own.
    const auto size = [](int unit) {
        return [unit](Element *o, const QString &v) {
            ScriptExpression w, h;
            const bool ok = o->parseSizeAttribute(v, w, h, unit);
            return QStringLiteral("%1 %2 %3").arg(ok).arg(constantText(w), constantText(h));
        };
    };
    // With one argument neither expression is set, and both print as empty.
    runTable(owner, size(UNIT_PX), {
        {"(50%, 100px)", "1 50pct 100px"},
        {"(100, 20)", "1 100px 20px"},
        {"(10%)", "0   || E3:The arguments '(10%)' are incorrect."},
    });
    // The same text as above, with only the default unit changed.
    runTable(owner, size(UNIT_PCT), {{"(100, 20)", "1 100pct 20pct"}});
    const auto position = [](Element *o, const QString &v) {
        ScriptExpression x, y;
        const bool ok = o->parsePositionAttribute(v, x, y);
        return QStringLiteral("%1 %2 %3").arg(ok).arg(constantText(x), constantText(y));
    };
    // Bare numbers of a position stay without a unit. The surplus text gives W22 but the result
    // remains 1, unlike the keyword reader, which returns false with the same warning.
    runTable(owner, position, {
        {"(10%)", "0   || E3:The arguments '(10%)' are incorrect."},
        // Text behind a pair is named, and the pair is taken.
        {"(1, 2) trailing", "1 1 2 || W22:Setting has invalid text 'trailing'."},
    });
}

TEST(AttributeReading, TheAttributeTablesDriveOneDispatch)
{
    // Tables are looked up by element type and attribute together: the mode attribute has one for
    // a clock and none for a response. A null result means that the shared keyword path does not
    // handle the pair.
    EXPECT_NE(Element::keywordTableFor(IT_TEXT, MEM_HALIGN), nullptr);
    EXPECT_NE(Element::keywordTableFor(IT_CLOCK, MEM_MODE), nullptr);
    EXPECT_EQ(Element::keywordTableFor(IT_RESPONSE, MEM_MODE), nullptr);  // its own reader
    const KeywordTable *order = Element::keywordTableFor(IT_DROPDOWN, MEM_ORDER);
    ASSERT_NE(order, nullptr);
    // Unknown words give -1, and which words are known depends on the table: "selector" is not one
    // of them for a dropdown's order.
    EXPECT_EQ(keywordIndex(QStringLiteral("serial"), *order), 16);
    EXPECT_EQ(keywordIndex(QStringLiteral("selector"), *order), -1);
    int minimum = 0, maximum = 0;
    // The bounds come back through the last two arguments and mean something only when the call
    // returns true, hence the assertion.
    ASSERT_TRUE(Element::integerBoundsFor(IT_LIKERT, MEM_NUMPOINTS, minimum, maximum));
    EXPECT_EQ(minimum, 1);
    EXPECT_EQ(maximum, 256);
    EXPECT_EQ(Element::sizeDefaultUnitFor(IT_TEXT, MEM_SIZE), int(UNIT_PX));
    EXPECT_EQ(Element::sizeDefaultUnitFor(IT_OPENENDED, MEM_SIZE), int(UNIT_PX));
    EXPECT_EQ(Element::sizeDefaultUnitFor(IT_LIKERT, MEM_SIZE), int(UNIT_PCT));
    // The default unit depends on the element type as well as on the attribute: the same window
    // size is in pixels for an instruct element and in percent for defaults.
    EXPECT_EQ(Element::sizeDefaultUnitFor(IT_INSTRUCT, MEM_WINDOWSIZE), int(UNIT_PX));
    EXPECT_EQ(Element::sizeDefaultUnitFor(IT_DEFAULTS, MEM_WINDOWSIZE), int(UNIT_PCT));
    // The mouse-event table is not alphabetical; its last entry is still found.
    EXPECT_EQ(keywordIndex(QStringLiteral("DragDrop"), KeywordTable{mouseEventNames, kMouseEventCount}), 20);
}

TEST(AttributeReading, TextListAndKeyValues)
{
    Targets t;
    Element *owner = t.element(QStringLiteral("trial.t1"));
    const auto quoted = [](Element *o, const QString &v) {
        // The dash shows that a refused text leaves the output untouched.
        QString out = QStringLiteral("-");
        const bool ok = o->parseQuotedString(v, out);
        return QStringLiteral("%1 %2").arg(ok).arg(out);
    };
    // This reader takes the quotes off but keeps the escape "~n" as two characters; the caption
    // reader below turns it into a line break.
    runTable(owner, quoted, {
        {"\"a~nb\"", "1 a~nb"},
        {"abc", "0 - || E4:Missing double quotes."},
    });
    const auto caption = [](Element *o, const QString &v) {
        QString out;
        const bool ok = o->parseCaptionAttribute(v, out);
        // Writes a line break back as a backslash and n, so the expected text fits on one line.
        return QStringLiteral("%1 %2").arg(ok).arg(out.replace(QLatin1Char('\n'), QLatin1String("\\n")));
    };
    runTable(owner, caption, {{"\"a~nb\"", "1 a\\nb"}});
    const auto words = [](Element *o, const QString &v) {
        QStringList out;
        const bool ok = parseWordList(o, v, out);
        return QStringLiteral("%1 %2").arg(ok).arg(out.join(QLatin1Char('|')));
    };
    // Blanks and commas both separate words, and several in a row count as one. Inside inner
    // brackets or quotes they do not: "f(x y)" stays one word, and quoted words keep their quotes.
    // An empty pair of brackets is valid, and a missing bracket leaves the list empty.
    runTable(owner, words, {
        {"( a  b,c )", "1 a|b|c"},
        {"(f(x y) z)", "1 f(x y)|z"},
        {"(\"a b\" c)", "1 \"a b\"|c"},
        {"()", "1 "},
        {"(a", "0  || E1:Missing ')'"},
        {"a)", "0  || E1:Missing '('"},
    });
    const auto hotKey = [](Element *o, const QString &v) {
        HotKey key;
        const bool ok = o->parseHotKey(v, key);
        return QStringLiteral("%1 %2 %3 %4").arg(ok).arg(key.modifiers).arg(key.keyCharacter).arg(key.scanCode);
    };
    // The output is result, modifiers, character and scan code. "ctrl" gives 2 and "ctrl+shift" 6;
    // 'q' is stored as 81, the code of the capital letter, together with scan code 16. A number
    // gives the scan code alone and leaves the character at 0. Blanks around the plus are refused,
    // and so is a key without a modifier.
    runTable(owner, hotKey, {
        {"(ctrl+'q')", "1 2 81 16"},
        {"(ctrl+shift+16)", "1 6 0 16"},
        {"(ctrl + 'q')", "0 0 0 0 || E24:'ctrl ' is not a valid setting."},
        {"('q')", "0 0 0 0 || E24:''q'' is not a valid setting."},
        {"(alt+300)", "0 0 0 0 || E24:'300' is not a valid setting."},
    });
    const auto trialData = [](Element *o, const QString &v) {
        QStringList out;
        const bool ok = o->parseTrialData(v, out);
        return QStringLiteral("%1 %2").arg(ok).arg(out.join(QLatin1Char('|')));
    };
    // Names have to belong to existing stimuli, and what was read before a bad name stays in the
    // list. Quotes are taken off a quoted entry.
    runTable(owner, trialData, {
        {"[greeting \"label\" photo]", "1 greeting|label|photo"},
        {"[greeting nothere]", "0 greeting || E15:Could not locate stimulus 'nothere'."},
        {"greeting]", "0  || E1:Missing '['"},
    });
    // The reader returns its success directly and has no output to show, so the rows compare just
    // that and the messages.
    const auto permissions = [](Element *o, const QString &v) { return QString::number(o->parseRequiredPermissions(v)); };
    runTable(owner, permissions, {
        {"(speech mouse voicekey)", "1"},
        {"(speech webcam)", "0 || E24:'webcam' is not a valid setting."},
    });
}

TEST(AttributeReading, ListExpressionsExpandRangesWithinTheLimit)
{
    Targets t;
    auto *list = dynamic_cast<List *>(t.element(QStringLiteral("list.order")));
    ASSERT_NE(list, nullptr);
    const auto values = [list](Element *, const QString &v) {
        // parseExpressionList appends to the list element, which keeps its items between rows, so
        // only the items behind this mark belong to the row.
        const int before = list->itemValues().size();
        const bool ok = list->parseExpressionList(v, 0);
        QStringList out;
        for (int i = before; i < list->itemValues().size(); ++i) {
            // Evaluates a copy, so the items in the list stay as they were parsed.
            ScriptExpression e = list->itemValues().at(i);
            out << e.evaluate().toString();
        }
        return QStringLiteral("%1 %2").arg(ok).arg(out.join(QLatin1Char(',')));
    };
    // A leading minus is a sign and not a range, so "(-3)" is one item. A range that runs
    // backwards is valid and yields nothing, and "1+1" is evaluated to 2. The huge range is
    // refused as a whole and leaves no items.
    runTable(list, values, {
        {"(1-5)", "1 1,2,3,4,5"},
        {"(5-1)", "1 "},
        {"(-3)", "1 -3"},
        {"(2 1+1)", "1 2,2"},
        {"(1-100000000)", "0  || E24:'1-100000000' is not a valid setting."},
    });
}

TEST(AttributeReading, EventSequences)
{
    Targets t;
    auto *block = dynamic_cast<Event *>(t.element(QStringLiteral("block.b1")));
    ASSERT_NE(block, nullptr);
    const auto sequence = [&t, block](Element *, const QString &v) {
        EventSequence seq;
        // The sequence is sized from the highest position named before it is filled. "[5-3 = t1]"
        // therefore has five entries, and as its range runs backwards all five stay empty and
        // print as dashes.
        Event::growSequence(seq, Event::sequenceLength(v));
        const bool ok = block->parseEventSequence(seq, v, t.script.trialIndex());
        QStringList out;
        for (int i = 0; i < seq.size(); ++i) {
            const std::shared_ptr<ZTSet> &set = seq.at(i);
            if (!set) {
                out << QStringLiteral("-");
                continue;
            }
            QStringList names;
            for (Element *e : set->members)
                names << e->name();
            if (set->selector)
                names << QStringLiteral("@") + set->selector->name();
            // The same set at an earlier position is marked with '='.
            const bool shared = i > 0 && seq.at(i - 1) == set;
            out << QStringLiteral("%1%2:%3").arg(shared ? QStringLiteral("=") : QString()).arg(set->mode).arg(names.join(QLatin1Char(' ')));
        }
        return QStringLiteral("%1 %2").arg(ok).arg(out.join(QLatin1Char(',')));
    };
    // The number before the colon is the set's mode: 0 for a single element, 15 for serial and for
    // a plain list of names, 5 for noreplace and random alike, and 17 when a list element does the
    // choosing. "constant" is no keyword here and is looked up as an element. When a later part is
    // bad, the parts before it keep their sets, as in "[1 = t1; t2]".
    runTable(block, sequence, {
        {"[1-3 = t1; 4 = t2, t3]", "1 0:t1,=0:t1,=0:t1,15:t2 t3"},
        {"[1, 2 = noreplace(t1, t2)]", "1 5:t1 t2,=5:t1 t2"},
        {"[1 = random(t1, t2)]", "1 5:t1 t2"},
        {"[1 = serial(t1, t2)]", "1 15:t1 t2"},
        {"[1 = list.order]", "1 17:@order"},
        {"[1 = constant(t1)]", "0 - || E15:Could not locate element 'constant'."},
        {"[1 = t1;]", "1 0:t1"},
        {"[1 = t1; t2]", "0 0:t1,- || E10:Missing ',' or '-' before ' t2'."},
        {"[5-3 = t1]", "1 -,-,-,-,-"},
        {"[2- = t1]", "0 -,- || E24:'[2- = t1]' is not a valid setting."},
        {"[2x = t1]", "0 -,- || E10:Missing ',' or '-' before '2x '."},
        {"[1 = noreplace t1, t2)]", "0 - || E1:Missing '('"},
        {"[1 = t1", "0 - || E1:Missing ']'"},
        // Ranges and positions beyond the entry limit are refused before anything is sized.
        {"[1-2000000000 = t1]", "0 - || E24:'1-2000000000' is not a valid setting."},
        {"[4294967297 = t1]", "0 - || E7:4294967297 is invalid. Value must be an integer from 1 to 1000000."},
    });
    // An oversized range does not raise the length, so nothing is allocated for it before the
    // parser refuses it.
    EXPECT_EQ(Event::sequenceLength(QStringLiteral("[1-2000000000 = t1]")), 1);
    // The length is the highest position and not the last one: 7 from the range, not 3.
    EXPECT_EQ(Event::sequenceLength(QStringLiteral("[3 = a; 1-7 = b]")), 7);
    EventSequence tooLong;
    // One entry above the limit is refused and the sequence stays empty.
    EXPECT_FALSE(Event::growSequence(tooLong, kMaxExpandedEntries + 1));
    EXPECT_TRUE(tooLong.isEmpty());
}

TEST(AttributeReading, TypedSettings)
{
    Targets t;
    Element *owner = t.element(QStringLiteral("trial.t1"));
    const auto boolean = [](Element *o, const QString &v) {
        bool flag = false;
        const bool ok = o->parseBoolAttribute(v, flag);
        return QStringLiteral("%1 %2").arg(ok).arg(flag);
    };
    // Case is ignored and only true and false are known. With a surplus word the flag is already
    // set when the reader returns false.
    runTable(owner, boolean, {
        {"TRUE", "1 1"},
        {"yes", "0 0 || E24:'yes' is not a valid setting."},
        {"true false", "0 1 || W22:Setting has invalid text 'false'."},
    });
    const auto feedback = [](Element *o, const QString &v) {
        bool mean = false, median = false, correct = false, window = false;
        const bool ok = o->parseFeedbackAttribute(v, mean, median, correct, window);
        // The four digits stand for mean, median, correct and window in this order. "latency" sets
        // the first, so "(latency, window)" gives 1001.
        return QStringLiteral("%1 %2%3%4%5").arg(ok).arg(mean).arg(median).arg(correct).arg(window);
    };
    runTable(owner, feedback, {
        {"(latency, window)", "1 1001"},
        {"(medianlatency correct)", "1 0110"},
        {"(speed)", "0 0000 || E24:'speed' is not a valid setting."},
    });
    const auto encrypt = [](Element *o, const QString &v) {
        bool flag = false;
        // A recognisable start value that shows which texts leave the pass phrase alone.
        QString phrase = QStringLiteral("old");
        const bool ok = o->parseEncryptAttribute(v, flag, phrase);
        // Replaced by a mark, so the rows need not repeat the default phrase.
        if (phrase == defaultEncryptionPassPhrase())
            phrase = QStringLiteral("<default>");
        return QStringLiteral("%1 %2 %3").arg(ok).arg(flag).arg(phrase);
    };
    // Plain "true" takes the default phrase and "false" empties it, while an empty quoted phrase
    // keeps the one that was there. In "true()" the flag is already on when the missing quotes are
    // reported.
    runTable(owner, encrypt, {
        {"true", "1 1 <default>"},
        {"false", "1 0 "},
        {"true(\"secret\")", "1 1 secret"},
        {"true(\"\")", "1 1 old"},
        {"true()", "0 1 old || E4:Missing double quotes."},
        {"maybe", "0 0 old || E24:'maybe' is not a valid setting."},
        // The message quotes the first word only: the pass phrase never reaches the log.
        {"secret(\"hunter2\")", "0 0 old || E24:'secret' is not a valid setting."},
    });
    const auto font = [](Element *o, const QString &v) {
        FontExpression f;
        const bool ok = o->parseFontAttribute(v, f);
        return QString::number(ok);
    };
    // The third number must not be below 0, while the second may be negative. Only the result and
    // the messages are compared, not the font that was read.
    runTable(owner, font, {
        {"(\"Arial\", -16, 400, 0, 34)", "1"},
        {"(\"Arial\", -16, -5, 0, 34)", "0 || E6:-5 is invalid. Value must greater than 0."},
        {"(Arial, -16, 400, 0, 34)", "0 || E4:Missing double quotes."},
    });
    const auto mask = [](Element *o, const QString &v) {
        QList<QRegExp> patterns;
        int keyboard = 0;
        const bool ok = o->parseMaskAttribute(v, patterns, keyboard);
        QString cases;
        for (const QRegExp &p : patterns)
            cases += p.caseSensitivity() == Qt::CaseSensitive ? QLatin1Char('S') : QLatin1Char('I');
        return QStringLiteral("%1 %2 %3 %4").arg(ok).arg(patterns.size()).arg(keyboard).arg(cases);
    };
    // A named mask brings its pattern together with a keyboard number; a pattern of the script's
    // own leaves the keyboard at 0. The names match in any case, and the e-mail pattern itself
    // ignores case. An expression that does not compile adds no pattern.
    runTable(owner, mask, {
        {"integer", "1 1 2 S"},
        {"emailaddress", "1 1 7 I"},
        {"EmailAddress", "1 1 7 I"},
        {"positiveinteger", "1 1 4 S"},
        {"^[0-9]{3}$", "1 1 0 S"},
        {"[", "0 0 0  || E77:Invalid regular expression: unexpected end."},
    });
    const auto subjects = [](Element *o, const QString &v) {
        QList<int> numbers;
        int total = 0;
        const bool ok = o->parseSubjectsAttribute(v, numbers, total);
        QStringList out;
        for (int n : numbers)
            out << QString::number(n);
        return QStringLiteral("%1 %2 of %3").arg(ok).arg(out.join(QLatin1Char(','))).arg(total);
    };
    // Subject numbers begin at 1, and "of" with a total is required. The message quotes the text
    // from where reading stopped. A total beyond the int range is refused, and the number read
    // before it stays in the list.
    runTable(owner, subjects, {
        {"(1 2 of 2)", "1 1,2 of 2"},
        {"(1, 3 of 4)", "1 1,3 of 4"},
        {"(0 of 2)", "0  of 0 || E25:Invalid syntax '0 of 2)'."},
        {"(1 2)", "0  of 0 || E25:Invalid syntax '1 2)'."},
        {"(1 of 4294967297)", "0 1 of 0 || E25:Invalid syntax ' 4294967297)'."},
    });
    const auto latency = [](Element *o, const QString &v) {
        // The nines show which slots a form fills: slot 0 holds the kind, constant and normal use
        // slots 1 and 2, and uniform uses 3 and 4. The refused "poisson" still writes its kind, 3.
        int d[5] = {9, 9, 9, 9, 9};
        const bool ok = o->parseLatencyDistribution(v, d);
        return QStringLiteral("%1 %2 %3 %4 %5 %6").arg(ok).arg(d[0]).arg(d[1]).arg(d[2]).arg(d[3]).arg(d[4]);
    };
    runTable(owner, latency, {
        {"constant(300)", "1 0 300 9 9 9"},
        {"normal(500, 100)", "1 2 500 100 9 9"},
        {"uniform(200, 800)", "1 4 9 9 200 800"},
        {"poisson(3)", "0 3 9 9 9 9 || E24:'poisson(3)' is not a valid setting."},
    });
    const auto label = [](Element *o, const QString &v) {
        QString out;
        const bool ok = o->parseNavigationLabel(v, out);
        return QStringLiteral("%1 %2").arg(ok).arg(out);
    };
    // A 0 does not mean refusal here: "Next" alone is stored without any message and gives 0,
    // while 1 comes back when more text follows the label. A real refusal is seen by its message
    // and the empty label.
    runTable(owner, label, {
        {"\"Next\" (x)", "1 Next"},
        {"\"Next\"", "0 Next"},
        {"Next", "0  || E4:Missing double quotes."},
    });
}

TEST(AttributeReading, DevicesAndPorts)
{
    Targets t;
    Element *owner = t.element(QStringLiteral("trial.t1"));
    const auto device = [](Element *o, const QString &v) {
        InputDeviceRef ref;
        const bool ok = o->parseInputDevice(v, ref);
        return QStringLiteral("%1 %2 %3 %4").arg(ok).arg(ref._device).arg(ref._number).arg(ref._portName);
    };
    // A numbered com port gets its name in capitals, and a quoted path becomes the name and leaves
    // the number at 0. "com" needs one or the other, while "xid" may stand alone. "voice" and
    // "speech" are the same device.
    runTable(owner, device, {
        {"com3", "1 0 3 COM3"},
        {"COM3", "1 0 3 COM3"},
        {"com(\"/dev/ttyUSB0\")", "1 0 0 /dev/ttyUSB0"},
        {"com", "0 0 0  || E1:Missing '('"},
        {"xid", "1 20 0 "},
        {"xid2", "1 20 2 COM2"},
        {"voice", "1 14 0 "},
        {"speech", "1 14 0 "},
        {"Keyboard", "1 5 0 "},
        {"usb", "0 -1 0  || E24:'usb' is not a valid setting."},
    });
    const auto rates = [](Element *o, const QString &v) {
        int r[256] = {};
        const bool ok = o->parseComBaudRates(v, r);
        // Port n is kept at index n - 1, so com1 is r[0] and com3 is r[2]. Port 300 would lie
        // beyond the 256 entries and is refused.
        return QStringLiteral("%1 %2 %3").arg(ok).arg(r[0]).arg(r[2]);
    };
    runTable(owner, rates, {
        {"(com1 = 9600, com3 = 19200)", "1 9600 19200"},
        {"(com300 = 9600)", "0 0 0 || E24:'(com300 = 9600)' is not a valid setting."},
        {"(com1 9600)", "0 0 0 || E1:Missing '='"},
    });
    // A given address selects the parport that has it as its base.
    FakeParallelPortScope fakePorts(QMap<int, quint16>{{0, 0x3bc}, {1, 0xffff}});
    const auto addresses = [](Element *o, const QString &v) {
        const bool ok = o->parseLptAddresses(v);
        return QStringLiteral("%1 %2").arg(ok).arg(ParallelPort::portAddress(1));
    };
    // Addresses are hexadecimal even without a prefix: 3BC is 956. The last row still shows 65535,
    // the port chosen by the row before, because a refused text changes nothing.
    runTable(owner, addresses, {
        {"(lpt1 = 3BC)", "1 956"},
        {"(lpt1 = 1FFFF)", "1 65535"},  // the low 16 bits
        {"(com1 = 378)", "0 65535 || E24:'(com1 = 378)' is not a valid setting."},
    });
    const auto inputMask = [](Element *o, const QString &v) {
        // 7 appears in no expected value, so every row proves that the mask was written, the
        // refused ones included: nine digits still leave 255, and "12" leaves 0. The reader's
        // return value is not part of the comparison.
        quint8 mask = 7;
        o->parseInputMask(v, mask);
        return QString::number(mask);
    };
    runTable(owner, inputMask, {
        {"\"11111111\"", "255"},
        {"\"111111111\"", "255 || E24:'111111111' is not a valid setting."},
        {"\"12\"", "0 || E24:'12' is not a valid setting."},
    });
    const auto mode = [](Element *o, const QString &v) {
        int m = -1;
        const bool ok = parseResponseElementMode(o, v, m);
        return QStringLiteral("%1 %2").arg(ok).arg(m);
    };
    // An unknown word is refused and leaves the mode at its start value of -1.
    runTable(owner, mode, {
        {"anykey", "1 1"},
        {"window", "1 6"},
        {"sometimes", "0 -1 || E24:'sometimes' is not a valid setting."},
    });
}

TEST(AttributeReading, ParallelPortBranchesWithoutAPort)
{
    // 0 stands for no port. The messages below depend on the machine, so this test and the next
    // one split the two situations between them.
    if (ParallelPort::findFirstPort() != 0)
        GTEST_SKIP() << "a parallel port is present; the no-port branches cannot run";
    Targets t;
    Element *owner = t.element(QStringLiteral("trial.t1"));
    const auto inputDevice = [](Element *o, const QString &v) {
        InputDeviceRef ref;
        return QString::number(o->parseInputDevice(v, ref));
    };
    runTable(owner, inputDevice, {{"lpt", "0 || E0:'lpt' settings requires an LPT port!"}});
    // The flag decides how a missing port is treated: with true it is an error and the reading
    // fails, with false a warning and the reading succeeds.
    const auto port = [](bool desktop) {
        return [desktop](Element *o, const QString &v) {
            InputDeviceRef ref;
            const bool ok = parsePortDeviceAttribute(o, v, ref, desktop, true);
            return QStringLiteral("%1 %2 %3").arg(ok).arg(ref._device).arg(ref._number);
        };
    };
    // Even when the port is missing the device is already set to 7, while the number stays at 0.
    // Kinds without a parallel port read the same on any machine.
    runTable(owner, port(true), {
        {"lpt", "0 7 0 || E0:No parallel ports were found on this machine."},
        {"lpt2", "0 7 0 || E0:Parallel port 2 not found on this machine."},
        {"com4", "1 0 4"},
        {"com", "0 0 0 || E1:Missing '('"},
        {"usb1", "0 -1 0 || E24:'usb1' is not a valid setting."},
        {"eyetracker", "1 2 0"},
    });
    // In player mode the missing port is a warning and the reading goes on with port 0.
    runTable(owner, port(false), {
        {"lpt", "1 7 0 || W0:No parallel ports were found on this machine."},
        {"lptdata1", "1 8 1 || W0:Parallel port 1 not found on this machine."},
    });
}

TEST(AttributeReading, ParallelPortBranchesWithAPort)
{
    if (ParallelPort::findFirstPort() == 0)
        GTEST_SKIP() << "no /dev/parport* on this machine";
    Targets t;
    Element *owner = t.element(QStringLiteral("trial.t1"));
    InputDeviceRef ref;
    EXPECT_TRUE(owner->parseInputDevice(QStringLiteral("lpt"), ref));
    // Without a number "lpt" means the first port found, and reading the setting also registers
    // that port.
    EXPECT_EQ(ref._number, ParallelPort::findFirstPort());
    EXPECT_TRUE(ParallelPort::isRegistered(ref._number));
}

TEST(AttributeReading, ResponseAndFeedbackSettings)
{
    Targets t;
    Element *owner = t.element(QStringLiteral("trial.t1"));
    // Shared by all rows, so entries add up: the count grows from 0 to 1 to 2, and the refused
    // last row leaves it at 2.
    QList<ResponseFeedback *> messages;
    const auto feedback = [&messages](Element *o, const QString &v) {
        int flag = -1;
        const bool ok = parseFeedbackMessages(o, v, messages, flag);
        QString last;
        if (!messages.isEmpty())
            last = messages.last()->stimulus().text() + QLatin1Char('/') + messages.last()->duration().text();
        return QStringLiteral("%1 %2 %3 %4").arg(ok).arg(flag).arg(messages.size()).arg(last);
    };
    // "false" turns the flag off and adds nothing; a list in brackets means true even without the
    // word. A bare stimulus name is stored in its qualified form, "text.greeting".
    runTable(owner, feedback, {
        {"false", "1 0 0 "},
        {"(greeting, 300)", "1 1 1 text.greeting/300"},
        {"true(text.target, 500)", "1 1 2 text.target/500"},
        {"(greeting)", "0 1 2 text.target/500 || E3:The arguments '(greeting)' are incorrect."},
    });
    // The reader allocates the entries and leaves them to the caller, who has to delete them.
    qDeleteAll(messages);
    const auto interrupt = [](Element *o, const QString &v) {
        int out = -1;
        const bool ok = parseResponseInterrupt(o, v, out);
        return QStringLiteral("%1 %2").arg(ok).arg(out);
    };
    // "false" gives 1 and not 0, so a 0 in the first column is the failed reading and never a
    // setting.
    runTable(owner, interrupt, {
        {"true", "1 2"},
        {"false", "1 1"},
        {"trial", "1 3"},
        {"never", "0 -1 || E24:'never' is not a valid setting."},
    });
    const auto conditions = [](Element *o, const QString &v) {
        QList<WindowCondition> list;
        const bool ok = o->parseWindowConditions(v, list);
        QStringList out;
        for (const WindowCondition &c : list)
            out << QStringLiteral("%1/%2").arg(c.percent).arg(c.count);
        return QStringLiteral("%1 %2").arg(ok).arg(out.join(QLatin1Char(',')));
    };
    // Each pair is a percentage and a count, and pairs may follow each other without a separator.
    // 101 is above a hundred percent, so the text is refused and nothing is listed.
    runTable(owner, conditions, {
        {"[(80, 10)(50, 5)]", "1 80/10,50/5"},
        {"[(101, 5)]", "0  || E24:'[(101, 5)]' is not a valid setting."},
        {"(80, 10)", "0  || E1:Missing '['"},
    });
    const auto reference = [](Element *o, const QString &v) {
        // Starts as null, which prints as an empty name when the lookup fails.
        Element *stimulus = nullptr;
        const bool ok = parseStimulusReference(o, v, stimulus);
        return QStringLiteral("%1 %2").arg(ok).arg(stimulus ? stimulus->name() : QString());
    };
    runTable(owner, reference, {
        {"target", "1 target"},
        {"nothere", "0  || E15:Could not locate stimulus 'nothere'."},
    });
}

TEST(AttributeReading, InstructionPages)
{
    Targets t;
    auto *block = dynamic_cast<Event *>(t.element(QStringLiteral("block.b1")));
    ASSERT_NE(block, nullptr);
    const auto pages = [block](Element *, const QString &v) {
        QList<Element *> list;
        const bool ok = block->parseInstructionPages(v, list);
        QStringList out;
        for (Element *e : list)
            out << e->name();
        return QStringLiteral("%1 %2").arg(ok).arg(out.join(QLatin1Char(',')));
    };
    // The pages read before an unknown name stay in the list, although the result is 0.
    runTable(block, pages, {
        {"(intro)", "1 intro"},
        {"(intro, nothere)", "0 intro || E15:Could not locate page 'nothere'."},
        {"intro)", "0  || E1:Missing '('"},
    });
}

TEST(AttributeReading, SelectionAndFlowSettings)
{
    Targets t;
    auto *counter = dynamic_cast<Counter *>(t.element(QStringLiteral("counter.c")));
    ASSERT_NE(counter, nullptr);
    const auto pool = [counter]() {
        QStringList out;
        for (int i = 0; i < counter->itemCount(); ++i) {
            ScriptValue v;
            counter->item(i, v);
            // The "r" marks an item stored as a real number. Numbers written one by one are stored
            // so, while those from a range are not, which is why "1-3, 7" prints as "1,2,3,7r".
            out << (v.kind() == SV_REAL ? v.toString() + QLatin1Char('r') : v.toString());
        }
        return out.join(QLatin1Char(','));
    };
    const auto select = [counter, &pool](Element *o, const QString &v) {
        const bool ok = o->parseSelectElement(counter, nullptr, v);
        return QStringLiteral("%1 %2 %3").arg(ok).arg(counter->selectionMode()).arg(pool());
    };
    // The rows build on each other, since the counter keeps its pool and mode. "noreplace" and
    // "random" both give mode 5, and without numbers they keep the pool they find. A refused text
    // can still have changed the counter: after the missing ")" the pool holds 1r,2r, and after
    // "1-" it is empty.
    runTable(counter, select, {
        {"noreplace", "1 5 1,2"},  // no numbers: the pool stays
        {"noreplace(1-3, 7)", "1 5 1,2,3,7r"},
        {"random", "1 5 1,2,3,7r"},
        {"serial(2)", "1 15 2r"},
        {"replace(1, -1, 2)", "1 12 1r"},  // -1 ends the list
        {"sequence(1 2)", "1 15 1r,2r"},
        {"noreplace(1, 2", "0 5 1r,2r || E1:Missing ')'"},
        {"noreplace 1, 2)", "0 5 1r,2r || E1:Missing '('"},
        {"noreplace(1-)", "0 5  || E24:'noreplace(1-)' is not a valid setting."},
        {"noreplace(1, x)", "1 5 1r"},  // a missing number ends the list
        // A range beyond the entry limit is refused before anything is appended.
        {"noreplace(1-2000000)", "0 5  || E24:'1-2000000' is not a valid setting."},
        {"noreplace(1, 2) junk", "0 5  || E1:Missing ')'"},
    });
    const auto mode = [counter](Element *o, const QString &v) {
        const bool ok = o->parseSelectElement(counter, nullptr, v);
        return QStringLiteral("%1 %2").arg(ok).arg(counter->selectionMode());
    };
    // The mode is set before the argument is looked up, so "linked(nothere)" fails but leaves 3.
    // Surplus text behind the bracket fails with a warning, and of two bad words inside it the
    // first is reported. "not" takes more than one name.
    runTable(counter, mode, {
        {"current(order)", "1 1"},
        {"next(greeting)", "1 4"},
        {"linked(nothere)", "0 3 || E15:Could not locate element 'nothere'."},
        {"current(order) extra", "0 1 || W22:Setting has invalid text 'extra'."},
        {"current(order /x)", "0 1 || E24:'/x' is not a valid setting."},
        {"current(order c)", "0 1 || E24:'c' is not a valid setting."},
        {"current(order c /x)", "0 1 || E24:'c' is not a valid setting."},
        {"current order", "0 1 || E1:Missing '('"},
        {"not(greeting, c)", "1 9"},
        {"replacenot(nothere)", "0 14 || E15:Could not locate element 'nothere'."},
        {"expression", "1 2"},
    });
    const auto fixed = [counter](Element *o, const QString &v) {
        const bool ok = o->parseSelectElement(counter, nullptr, v);
        return QStringLiteral("%1 %2").arg(ok).arg(counter->selectedValue().toString());
    };
    // A bare number is a fixed selection, kept as the selected value.
    runTable(counter, fixed, {{"4", "1 4"}});

    // A stimulus's slot takes a named list or counter, or another stimulus's item counter.
    auto *greeting = dynamic_cast<Stimulus *>(t.element(QStringLiteral("text.greeting")));
    auto *target = dynamic_cast<Stimulus *>(t.element(QStringLiteral("text.target")));
    ASSERT_TRUE(greeting && target);
    // Receives the selector that the setting names. The rows above passed null here, as a counter
    // has no such slot to fill.
    Selector *slot = nullptr;
    EXPECT_TRUE(greeting->parseSelectElement(greeting->ownCounter(), &slot, QStringLiteral("order")));
    EXPECT_EQ(slot, dynamic_cast<Selector *>(t.element(QStringLiteral("list.order"))));
    EXPECT_TRUE(greeting->parseSelectElement(greeting->ownCounter(), &slot, QStringLiteral("target")));
    // Naming a stimulus means following its item counter, not the stimulus itself.
    EXPECT_EQ(slot, target->itemCounter());
    // «selector» is no selection keyword here: it becomes the selection expression.
    slot = nullptr;
    EXPECT_TRUE(greeting->parseSelectElement(greeting->ownCounter(), &slot, QStringLiteral("selector")));
    EXPECT_EQ(slot, nullptr);

    auto *block = dynamic_cast<Event *>(t.element(QStringLiteral("block.b1")));
    ASSERT_NE(block, nullptr);
    // The attribute decides how the condition is written: a latency target repeats the block while
    // the value is above the limit, a correct target while it is below.
    const auto target_ = [](int attribute) {
        return [attribute](Element *o, const QString &v) {
            QList<ScriptExpression> branches;
            const bool ok = o->parseTargetCondition(attribute, v, branches);
            QStringList out;
            for (const ScriptExpression &e : branches)
                out << e.text();
            return QStringLiteral("%1 %2").arg(ok).arg(out.join(QLatin1String(" ; ")));
        };
    };
    // A third number adds a branch that leads to noblock once the count is reached. It stands
    // first in the list, before the branch that repeats the block. Numbers are written with six
    // decimals, and each branch text begins with a blank.
    runTable(block, target_(MEM_LATENCYTARGET), {
        {"(meanlatency, 700)", "1  if(meanlatency>700.000000)block.b1"},
        {"(meanlatency, 600.5, 3)", "1  if(totalcount>=3.000000)noblock ;  if(meanlatency>600.500000)block.b1"},
        {"meanlatency, 700)", "0  || E1:Missing '('"},
    });
    runTable(block, target_(MEM_CORRECTTARGET), {
        {"(percentcorrect, 80, 10)", "1  if(totalcount>=10.000000)noblock ;  if(percentcorrect<80.000000)block.b1"},
    });
}

TEST(AttributeReading, ElementReferences)
{
    Targets t;
    Element *owner = t.element(QStringLiteral("trial.t1"));
    const auto background = [](Element *o, const QString &v) {
        QList<Stimulus *> list;
        const bool ok = o->parseBackgroundStimuli(v, list);
        QStringList out;
        for (Stimulus *s : list)
            out << s->name();
        return QStringLiteral("%1 %2").arg(ok).arg(out.join(QLatin1Char(',')));
    };
    // Stimuli found before a bad name, or before surplus text, stay in the list although the
    // result is 0. Without the closing bracket nothing is listed.
    runTable(owner, background, {
        {"(greeting target)", "1 greeting,target"},
        {"(greeting, x)", "0 greeting || E15:Could not locate stimulus 'x'."},
        {"greeting)", "0  || E1:Missing '('"},
        {"(greeting", "0  || E1:Missing ')'"},
        {"(greeting) more", "0 greeting || W22:Setting has invalid text 'more'."},
    });
    const auto streams = [](Element *o, const QString &v) {
        QList<DataStream *> list;
        bool eye = false;
        const bool ok = o->parseDataStreams(v, list, eye);
        return QStringLiteral("%1 %2 %3").arg(ok).arg(list.size()).arg(eye);
    };
    // "eyetracker" only raises the flag and is not counted as a stream, so two names give a size
    // of 1. The word has to be in small letters; written otherwise it is looked up as a stream and
    // not found.
    runTable(owner, streams, {
        {"(gaze, eyetracker)", "1 1 1"},
        {"(EyeTracker)", "0 0 0 || E15:Could not locate datastream 'EyeTracker'."},
        {"gaze", "0 0 0 || E1:Missing '('"},
    });
    const auto sources = [](Element *o, const QString &v) {
        QList<ScriptExpression> list;
        const bool ok = o->parseStimulusList(v, list);
        QStringList out;
        for (const ScriptExpression &e : list)
            out << e.text();
        return QStringLiteral("%1 %2").arg(ok).arg(out.join(QLatin1Char(',')));
    };
    // The sources stay expressions and are compared by their text. Empty brackets are refused
    // here, although the word list reader accepts them.
    runTable(owner, sources, {
        {"(text.greeting, picture.photo)", "1 text.greeting,picture.photo"},
        {"", "0  || E1:Missing '('"},
        {"()", "0  || E3:The arguments '()' are incorrect."},
    });
    auto *shape = dynamic_cast<Stimulus *>(t.element(QStringLiteral("text.target")));
    ASSERT_NE(shape, nullptr);
    const auto items = [](Element *o, const QString &v) {
        auto *s = static_cast<Stimulus *>(o);
        // Items add up on the stimulus from row to row, so each row counts only its own.
        const int before = s->itemCount();
        const bool ok = o->parseImageItemsAttribute(s, v);
        return QStringLiteral("%1 %2").arg(ok).arg(s->itemCount() - before);
    };
    runTable(shape, items, {
        {"(\"a.png\" \"b.png\")", "1 2"},
        {"(\"<% \"x\" %>\")", "1 1"},  // a ')' or quote inside an inline part does not end the list
        {"(\"a.png\") junk", "0 1 || W22:Setting has invalid text 'junk'."},
        {"nothere", "0 0 || E15:Could not locate item 'nothere'."},
    });
    EXPECT_TRUE(shape->parseImageItemsAttribute(shape, QStringLiteral("pictures")));
    // The rows above added four items of the stimulus's own. With a named item element the count
    // is that element's two.
    EXPECT_EQ(shape->itemCount(), 2);

    const auto draw = [](Element *o, const QString &v) {
        Element *drawing = nullptr;
        // Tells whether the drawing was made for this setting or belongs to the script: "true"
        // creates a shape and sets it, while a named stimulus leaves it off.
        bool owned = false;
        const bool ok = Stimulus::parseDrawAttribute(o, v, drawing, owned);
        return QStringLiteral("%1 %2 %3").arg(ok).arg(drawing ? drawing->typeName() : QString()).arg(owned);
    };
    // "beep" and "clip" exist but are of a kind that cannot be drawn, so their message differs
    // from the one for a name that is not found.
    runTable(owner, draw, {
        {"false", "1  0"},
        {"true", "1 shape 1"},
        {"greeting", "1 text 0"},
        {"beep", "0  0 || E0:'beep' is not a valid setting. Only a shape, text, or picture stimulus may be specified."},
        {"clip", "0  0 || E0:'clip' is not a valid setting. Only a shape, text, or picture stimulus may be specified."},
        {"nothere", "0  0 || E15:Could not locate stimulus 'nothere'."},
    });
}

TEST(AttributeReading, TrialSignals)
{
    Targets t;
    Element *owner = t.element(QStringLiteral("trial.t1"));
    const auto signal = [](Element *o, const QString &v) {
        InputDeviceRef ref;
        std::unique_ptr<QEvent> event;
        const bool ok = o->parseTrialSignal(v, ref, event);
        QString what;
        // The two event classes are told apart by the cast. It yields null when no event was made,
        // and the last column then stays empty.
        if (auto *z = dynamic_cast<ZTEvent *>(event.get()))
            what = QStringLiteral("%1/%2").arg(z->wParam()).arg(z->text());
        else if (auto *k = dynamic_cast<QKeyEvent *>(event.get()))
            what = QStringLiteral("key%1/%2").arg(k->nativeScanCode() & 0xffff).arg(k->type() == QEvent::KeyPress);
        return QStringLiteral("%1 %2 %3 %4 %5").arg(ok).arg(ref._device).arg(ref._number).arg(ref._portName, what);
    };
    // Without a number "com" means port 1. A mouse signal may name an event, which gives its
    // number, or a stimulus, which gives 0 and the stimulus name as text. The number that is too
    // large is refused before the device is read, so the device is still -1. Surplus text fails
    // only after the whole signal has been read.
    runTable(owner, signal, {
        {"(com2, 65)", "1 0 2 COM2 65/"},
        {"(com, 10)", "1 0 1 COM1 10/"},
        {"(xid1, 3)", "1 20 1 COM1 3/"},
        {"(keyboard, 57)", "1 5 0  key57/1"},
        {"(mouse, lbuttondown)", "1 9 0  1/"},
        {"(mouse, DragDrop)", "1 9 0  20/"},
        {"(mouse, greeting)", "1 9 0  0/greeting"},
        {"(mouse, beep)", "0 9 0   || E24:'(mouse, beep)' is not a valid setting."},
        {"(mouse, nothere)", "0 9 0   || E24:'(mouse, nothere)' is not a valid setting."},
        {"(usb1, 3)", "0 -1 0   || E24:'(usb1, 3)' is not a valid setting."},
        {"(com2, 4294967297)", "0 -1 0   || E24:'4294967297' is not a valid setting."},
        {"com2, 65", "0 -1 0   || E1:Missing '('"},
        {"(com2, 65) x", "0 0 2 COM2 65/ || W22:Setting has invalid text 'x'."},
    });
    // The warning belongs to a machine without a parallel port, so these rows are left out where
    // one exists.
    if (ParallelPort::findFirstPort() == 0) {
        runTable(owner, signal, {
            {"(lpt, 255)", "1 7 0  255/ || W0:No parallel ports were found on this machine."},
            {"(lptdata1, 128)", "1 8 1  128/"},
        });
    }
}

TEST(AttributeReading, ResponseMessagesAndBranches)
{
    Targets t;
    auto *trial = dynamic_cast<Trial *>(t.element(QStringLiteral("trial.t1")));
    ASSERT_NE(trial, nullptr);
    // Grows over the rows and is emptied at the end. "false" fails without a message and removes
    // nothing.
    QList<ResponseFeedback *> messages;
    const auto message = [trial, &messages](Element *, const QString &v) {
        const bool ok = trial->parseResponseMessage(v, messages);
        QString last;
        if (!messages.isEmpty())
            last = messages.last()->stimulus().text() + QLatin1Char('/') + messages.last()->duration().text();
        return QStringLiteral("%1 %2 %3").arg(ok).arg(messages.size()).arg(last);
    };
    runTable(trial, message, {
        {"(\"a\", greeting, 250)", "1 1 text.greeting/250"},
        {"false", "0 1 text.greeting/250"},
        // The message joins the list before its parts are read.
        {"(\"a\", greeting)", "0 2 /0 || E3:The arguments '(\"a\", greeting)' are incorrect."},
    });
    qDeleteAll(messages);
    const auto branch = [](Element *o, const QString &v) {
        // The record is made anew for each row, so a refused text shows an empty trial and not the
        // one before. A bare name is stored as "trial.t2".
        ResponseBranch record(o);
        const bool ok = parseResponseTrial(o, 5, v, record);
        return QStringLiteral("%1 %2").arg(ok).arg(record.trial.text());
    };
    runTable(trial, branch, {
        {"(\"d\", t2)", "1 trial.t2"},
        {"(\"d\", trial.t3)", "1 trial.t3"},
        {"(d)", "0  || E3:The arguments '(d)' are incorrect."},
    });
}

TEST(AttributeReading, ItemValueAndLabelLists)
{
    Targets t;
    auto *likert = dynamic_cast<Likert *>(t.element(QStringLiteral("likert.rate")));
    ASSERT_NE(likert, nullptr);
    const auto strings = [](Element *o, const QString &v) {
        QStringList list;
        const bool ok = o->parseStringList(v, list);
        return QStringLiteral("%1 %2").arg(ok).arg(list.join(QLatin1Char('|')));
    };
    // Commas and blanks both separate the strings, and each has to be in quotes; "~"" puts a quote
    // inside one. A missing first quote leaves the list empty.
    runTable(likert, strings, {
        {"(\"low\", \"mid\" \"high\")", "1 low|mid|high"},
        {"(low, \"mid\")", "0  || E5:Missing double quotes before 'low,'."},
        {"(\"a~\"b\")", "1 a\"b"},
        {"\"low\"", "0  || E1:Missing '('"},
    });
    const auto anchors = [](Element *o, const QString &v) {
        QStringList list;
        const bool ok = o->parseAnchors(v, list);
        return QStringLiteral("%1 %2").arg(ok).arg(list.join(QLatin1Char('|')));
    };
    // In square brackets each label names its position, counted from 1, and positions passed over
    // are filled with empty labels: "[2 "high"]" gives two entries. Position 0 is refused, and so
    // is a huge one, before the list grows to it. Round brackets give a plain list.
    runTable(likert, anchors, {
        {"[2 \"high\"]", "1 |high"},
        {"[1 \"low\", 3 \"high\"]", "1 low||high"},
        {"(\"a\", \"b\")", "1 a|b"},
        {"[0 \"x\"]", "0  || E24:'0' is not a valid setting."},
        {"[1000000000 \"x\"]", "0  || E24:'1000000000' is not a valid setting."},
        {"2 \"high\"]", "0  || E1:Missing '['"},
        {"[2 \"high\"", "0  || E1:Missing ']'"},
    });
    const auto buttons = [likert](Element *o, const QString &v) {
        const bool ok = o->parseButtonValues(v);
        // The values are kept in the likert itself, so the refused second row still shows what the
        // first one set.
        return QStringLiteral("%1 %2").arg(ok).arg(likert->buttonValues().join(QLatin1Char('|')));
    };
    // The built likert has its five points already; the entries replace the first two.
    runTable(likert, buttons, {
        {"[1 = \"first\", 2 = \"second\"]", "1 first|second|3|4|5"},
        {"[3 = \"third]", "0 first|second|3|4|5 || E1:Missing '\"'"},
    });
    Element *owner = t.element(QStringLiteral("trial.t1"));
    const auto labels = [](Element *o, const QString &v) {
        QStringList list;
        bool flag = false;
        const bool ok = o->parseLabelsAttribute(v, list, flag);
        return QStringLiteral("%1 %2 %3").arg(ok).arg(flag).arg(list.join(QLatin1Char('|')));
    };
    // The bare word sets the flag and leaves the list empty; a list of labels leaves the flag off.
    runTable(owner, labels, {
        {"true", "1 1 "},
        {"(\"Subject\" \"Trial\")", "1 0 Subject|Trial"},
    });
    const auto columns = [](Element *o, const QString &v) {
        QStringList list;
        const bool ok = o->parseColumnsAttribute(v, list);
        return QStringLiteral("%1 %2").arg(ok).arg(list.join(QLatin1Char('|')));
    };
    // Either kind of bracket works, and names are separated by blanks or commas. When no bracket
    // is there at all, the message asks for a round one.
    runTable(owner, columns, {
        {"[date time, subject]", "1 date|time|subject"},
        {"(values.a)", "1 values.a"},
        {"date", "0  || E1:Missing '('"},
    });
    auto *counter = dynamic_cast<Counter *>(t.element(QStringLiteral("counter.c")));
    ASSERT_NE(counter, nullptr);
    const auto counterItems = [counter](Element *o, const QString &v) {
        // Emptied for each row, unlike in the selection table, where the pool is meant to carry
        // over.
        counter->clearItems();
        const bool ok = o->parseCounterItems(v);
        QStringList out;
        for (int i = 0; i < counter->itemCount(); ++i) {
            ScriptValue value;
            counter->item(i, value);
            out << value.toString();
        }
        return QStringLiteral("%1 %2").arg(ok).arg(out.join(QLatin1Char(',')));
    };
    // A comma inside the inner brackets of "max(1, 4)" does not split the item, and items are
    // evaluated before they are printed.
    runTable(counter, counterItems, {
        {"(1, 2, 3)", "1 1,2,3"},
        {"(1 2 3)", "1 1,2,3"},
        {"(1+1, 5)", "1 2,5"},
        {"(1 ,2)", "1 1,2"},  // the empty item between the blank and the comma is skipped
        {"(max(1, 4), 2)", "1 4,2"},
        {"", "0  || E1:Missing '('"},
        {"(1, 2", "0  || E1:Missing ')'"},
    });
    auto *comment = t.element(QStringLiteral("textbox.comment"));
    ASSERT_NE(comment, nullptr);
    List *answers = nullptr;
    EXPECT_TRUE(parseMonkeyResponseAttribute(comment, QStringLiteral("(\"yes\", \"no\")"), answers));
    ASSERT_NE(answers, nullptr);
    EXPECT_EQ(answers->itemCount(), 2);
    // 12 is the mode that "replace" gives in the selection table.
    EXPECT_EQ(answers->selectionMode(), 12);
    EXPECT_EQ(answers->selectionRate(), 0);
    // The list made for the answers hangs below the text box that asked for it.
    EXPECT_EQ(answers->parent(), comment);
}

TEST(AttributeReading, PortItemsAndErase)
{
    Targets t;
    auto *port = dynamic_cast<Stimulus *>(t.element(QStringLiteral("port.signal")));
    ASSERT_NE(port, nullptr);
    const auto items = [port](Element *, const QString &v) {
        port->clearItems();
        const bool ok = port->parsePortItems(v);
        QStringList out;
        for (int i = 0; i < port->itemCount(); ++i) {
            QString text;
            port->item(i, text);
            out << text;
        }
        return QStringLiteral("%1 %2 %3").arg(ok).arg(out.join(QLatin1Char(','))).arg(port->itemKind());
    };
    // A string has to have exactly eight digits, while a number is taken as it is. The items
    // before a bad one stay. A name such as "pictures" takes over the texts of that item element.
    runTable(port, items, {
        {"(1, 2, 255)", "1 1,2,255 2"},
        {"(\"00000001\" \"10\")", "0 00000001 2 || E84:Item values must specificy exactly 8 bits: '10'."},
        {"(3, -1)", "0 3 2 || E6:-1 is invalid. Value must greater than 0."},
        {"(4294967297)", "0  2 || E24:'4294967297' is not a valid setting."},
        {"pictures", "1 a.png,b.png 2"},
    });
    auto *text = dynamic_cast<Stimulus *>(t.element(QStringLiteral("text.target")));
    // A stimulus that is not a port refuses the whole text, even though the same numbers are valid
    // for a port.
    runTable(text, [text](Element *, const QString &v) { return QString::number(text->parsePortItems(v)); },
             {{"(1)", "0 || E24:'(1)' is not a valid setting."}});
    const auto erase = [port](Element *, const QString &v) {
        // Both start at -1, a value that no accepted text stores: "-3" is refused. The rows thus
        // show what was written.
        int flag = -1;
        int value = -1;
        const bool ok = port->parsePortEraseAttribute(v, flag, value);
        return QStringLiteral("%1 %2 %3").arg(ok).arg(flag).arg(value);
    };
    // The flag is already 1 when the value is found to be bad. A value may stand alone or in
    // brackets behind "true", but not behind it without brackets. The bits "00001010" make 10.
    runTable(port, erase, {
        {"false", "1 0 -1"},
        {"5", "1 1 5"},
        {"true(0)", "1 1 0"},
        {"true(\"00001010\")", "1 1 10"},
        {"true(\"1010\")", "0 1 -1 || E84:Item values must specificy exactly 8 bits: '1010'."},
        {"\"00000012\"", "0 1 -1 || E24:'00000012' is not a valid setting."},
        {"true 5", "0 1 -1 || E1:Missing '('"},
        {"-3", "0 1 -1 || E24:'-3' is not a valid setting."},
    });
}

TEST(AttributeReading, OtherOptionOfButtonItems)
{
    Targets t;
    auto *choice = dynamic_cast<survey::ButtonsItem *>(t.element(QStringLiteral("radiobuttons.choice")));
    ASSERT_NE(choice, nullptr);
    // Kept over all rows. The first adds its own text, the second adds "other", and the refused
    // ones add nothing.
    QStringList options;
    const auto other = [&options](Element *o, const QString &v) {
        TextboxItem *box = nullptr;
        int index = -1;
        const bool ok = static_cast<survey::ButtonsItem *>(o)->parseOtherOption(v, box, index, options);
        return QStringLiteral("%1 %2 %3 %4").arg(ok).arg(index).arg(options.join(QLatin1Char('|')),
                                                               box ? box->caption() + QLatin1Char('@') + box->name() : QString());
    };
    // A quoted text creates a text box with that caption and a name derived from the item; a bare
    // name takes an existing one, whose caption is still empty here. The index is the place of the
    // new option. "choice" exists but is no text box, so its message differs from the one for an
    // unknown name.
    runTable(choice, other, {
        {"\"Something else\"", "1 0 Something else Something else@radiobuttons_choice_textbox"},
        {"comment", "1 1 Something else|other @comment"},
        {"nothere", "0 -1 Something else|other  || E15:Could not locate element 'nothere'."},
        {"choice", "0 -1 Something else|other  || E15:Could not locate textbox 'choice'."},
        {"\"open", "0 -1 Something else|other  || E22:Setting has invalid text 'open'."},
    });
}

namespace {

// Builds in the same order as Targets but leaves the script as the build left it. False also
// stands for a file that could not be read, so a test that expects false has to look at the
// messages as well.
bool buildFixture(Script &script, const QString &path)
{
    clearRootScriptPath();
    QString text;
    if (!Path::readScriptText(text, path, QString()))
        return false;
    script.setScriptPath(path);
    script.createBuiltInObjects();
    return script.build(path, text);
}

} // namespace

TEST(AttributeScripts, OneBadValuePerFamilyFailsTheBuildWithTheGoldenReport)
{
    NotificationRecorder recorder;
    Script script;
    EXPECT_FALSE(buildFixture(script, QStringLiteral(ZT_FIXTURES_DIR "/attributes/bad-values.ztx")));
    // Header lines and the messages under them, in posting order, from the build's own first
    // line on: the capability report before it is the machine's.
    QStringList lines;
    bool building = false;
    for (const NotificationRef &n : recorder.all()) {
        // Everything up to and including the first line of the build is skipped.
        if (!building) {
            building = n->text().trimmed() == QLatin1String("Building Experiment...");
            continue;
        }
        // The built-in objects post in hash order; they have no messages here.
        static const QStringList builtIns = {"<display>", "<joystick>", "<zentrel>", "<mouse>", "<computer>"};
        // A built-in header fails this test and, being plain text, also the next one, so it is
        // dropped without a line.
        if (n->type() == NotificationType::Text && !builtIns.contains(n->text().trimmed()))
            lines << n->text().trimmed();
        else if (n->type() == NotificationType::ScriptError || n->type() == NotificationType::ScriptWarning)
            lines << QStringLiteral("  %1 %2: %3")
                         .arg(n->type() == NotificationType::ScriptError ? QLatin1String("error") : QLatin1String("warning"))
                         .arg(n->code())
                         .arg(n->text());
    }
    QFile golden(QStringLiteral(ZT_FIXTURES_DIR "/attributes/bad-values.golden"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString expected = QString::fromUtf8(golden.readAll());
    // The joined lines get a final line break to match the end of the golden file.
    EXPECT_EQ((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toStdString(), expected.toStdString());
}

TEST(AttributeScripts, OneOfEachFormBuildsAndReachesTheMembers)
{
    NotificationRecorder recorder;
    Script script;
    ASSERT_TRUE(buildFixture(script, QStringLiteral(ZT_FIXTURES_DIR "/attributes/good-values.ztx")));
    // Checked before the members, so that a value that was refused is named here and not only seen
    // as a wrong setting below.
    for (const NotificationRef &n : recorder.all()) {
        EXPECT_NE(n->type(), NotificationType::ScriptError) << n->text().toStdString();
        EXPECT_NE(n->type(), NotificationType::ScriptWarning) << n->text().toStdString() << " in " << n->elementName().toStdString();
    }
    auto *t = dynamic_cast<Event *>(script.findElement(QStringLiteral("trial.t")));
    auto *b = dynamic_cast<Event *>(script.findElement(QStringLiteral("block.b")));
    auto *e = dynamic_cast<Event *>(script.findElement(QStringLiteral("expt.e")));
    ASSERT_TRUE(t && b && e);
    EXPECT_EQ(t->_screenCapture, 1);
    // Asserted, because the positions are read with at() afterwards.
    ASSERT_EQ(t->sequence().size(), 2);
    EXPECT_EQ(t->sequence().at(1)->mode, 15);
    ASSERT_EQ(b->sequence().size(), 4);
    // The same set object in both positions, not two equal ones. The modes below are those of the
    // sequence table: 17 for a choosing list and 5 for noreplace.
    EXPECT_EQ(b->sequence().at(0), b->sequence().at(1));
    EXPECT_EQ(b->sequence().at(2)->mode, 17);
    EXPECT_EQ(b->sequence().at(3)->mode, 5);
    ASSERT_EQ(b->preInstructions().size(), 1);
    EXPECT_EQ(b->preInstructions().at(0)->name(), QStringLiteral("intro"));
    EXPECT_EQ(e->postInstructions().size(), 1);
    ASSERT_EQ(e->sequence().size(), 1);
    // value(0) gives null when the set has no members, so the comparison fails instead of reading
    // out of range.
    EXPECT_EQ(e->sequence().at(0)->members.value(0), b);
    EXPECT_TRUE(t->usesEyeTracker());
    EXPECT_TRUE(t->hasDataStreams());

    auto *pick = dynamic_cast<Counter *>(script.findElement(QStringLiteral("counter.pick")));
    auto *picked = dynamic_cast<Counter *>(script.findElement(QStringLiteral("counter.picked")));
    ASSERT_TRUE(pick && picked);
    EXPECT_EQ(pick->selectionMode(), 5);
    EXPECT_EQ(pick->itemCount(), 4);
    EXPECT_FALSE(pick->allowRepeats());
    EXPECT_EQ(picked->selectionMode(), 1);
    // Mode 1 is "current", and it has to point at the very counter that the script names.
    EXPECT_EQ(picked->followedSelector(), pick);
    auto *listed = dynamic_cast<Counter *>(script.findElement(QStringLiteral("counter.listed")));
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->itemCount(), 3);

    auto *rate = dynamic_cast<Likert *>(script.findElement(QStringLiteral("likert.rate")));
    ASSERT_NE(rate, nullptr);
    // /labels and /anchors fill the one anchor list; validation pads both lists to the points.
    EXPECT_EQ(rate->anchors(), QStringList({"", "mid", "", "", "", "", ""}));
    // Only the first two points were given a text; the others show their own number, up to the
    // seven points.
    EXPECT_EQ(rate->buttonValues(), QStringList({"one", "two", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(rate->numPoints(), 7);
    EXPECT_TRUE(rate->usesMouse());
    // The pair settings are kept as expressions, so they are compared through constantText with
    // their unit.
    EXPECT_EQ(constantText(rate->pairs()._x), QStringLiteral("50pct"));
    ZTFont font = rate->responseFont();
    EXPECT_EQ(font.faceName(), QStringLiteral("Courier"));
    EXPECT_EQ(font.weight(), 700);

    auto *port = dynamic_cast<Port *>(script.findElement(QStringLiteral("port.signal")));
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->itemCount(), 3);
    EXPECT_EQ(port->itemKind(), 2);
    EXPECT_TRUE(port->erases());
    // 10 is stored as a number, whichever form the script used for it.
    EXPECT_EQ(port->eraseValue(), 10);

    auto *comment = dynamic_cast<TextboxItem *>(script.findElement(QStringLiteral("textbox.comment")));
    auto *choice = dynamic_cast<survey::ButtonsItem *>(script.findElement(QStringLiteral("radiobuttons.choice")));
    ASSERT_TRUE(comment && choice);
    EXPECT_EQ(comment->caption(), QStringLiteral("Anything else?"));
    ASSERT_NE(comment->monkeyResponses(), nullptr);
    EXPECT_EQ(comment->monkeyResponses()->itemCount(), 1);
    EXPECT_EQ(choice->caption(), QStringLiteral("Pick one"));
    // The script's own text box is used here, and no new one is created.
    EXPECT_EQ(choice->otherTextbox(), comment);
    // The named text box joins the listed options as "other".
    EXPECT_EQ(choice->options(), QStringList({"yes", "no", "other"}));
    // Counted from 0, so 2 is the "other" at the end. The values run from 1 and include it.
    EXPECT_EQ(choice->otherOption(), 2);
    EXPECT_EQ(choice->optionValues(), QStringList({"1", "2", "3"}));
    EXPECT_EQ(constantText(choice->required()), QStringLiteral("0"));
    EXPECT_EQ(constantText(choice->defaultResponse()), QStringLiteral("yes"));
    FontExpression captionFont = choice->captionFont();
    // The caption font is an expression and has to be evaluated before its face name can be asked
    // for.
    EXPECT_EQ(captionFont.evaluate().faceName(), QStringLiteral("Courier New"));
    EXPECT_FALSE(choice->ownTextColor().isUnset());
    EXPECT_EQ(constantText(comment->required()), QStringLiteral("1"));  // required unless set

    auto *gallery = dynamic_cast<ImageItem *>(script.findElement(QStringLiteral("image.gallery")));
    ASSERT_NE(gallery, nullptr);
    EXPECT_EQ(constantText(gallery->imageWidth()), QStringLiteral("100px"));
    // Width and height keep separate units, so one may be in pixels and the other in percent.
    EXPECT_EQ(constantText(gallery->imageHeight()), QStringLiteral("20pct"));
    EXPECT_EQ(constantText(gallery->positionX()), QStringLiteral("50pct"));
    EXPECT_EQ(gallery->caption(), QStringLiteral("Look"));
    EXPECT_EQ(gallery->picture()->itemCount(), 1);

    auto *survey = dynamic_cast<Survey *>(script.findElement(QStringLiteral("survey.study")));
    ASSERT_NE(survey, nullptr);
    EXPECT_EQ(constantText(survey->pairs()._nextButtonX), QStringLiteral("90pct"));
    EXPECT_EQ(constantText(survey->pairs()._buttonHeight), QStringLiteral("5pct"));
    EXPECT_TRUE(survey->isEncryptOn());
    // An on/off setting of the survey is read here as a number by its attribute, with 0 for off.
    EXPECT_EQ(survey->numberSetting(MEM_SHOWBACKBUTTON), 0);

    auto *instruct = dynamic_cast<Instruct *>(script.instructElement());
    // The instruct element is reached through its own accessor and cast like the others, so an
    // element of another class fails here.
    ASSERT_NE(instruct, nullptr);
    EXPECT_EQ(instruct->nextLabel(), QStringLiteral("Next"));
    EXPECT_EQ(instruct->lastLabel(), QStringLiteral("Done"));
    EXPECT_EQ(constantText(instruct->windowWidth()), QStringLiteral("400px"));  // pixels by default
    EXPECT_EQ(constantText(instruct->windowHeight()), QStringLiteral("50pct"));

    Element *watch = script.findElement(QStringLiteral("clock.watch"));
    auto *welcome = dynamic_cast<SurveyPage *>(script.findElement(QStringLiteral("surveypage.welcome")));
    ASSERT_TRUE(watch && welcome);
    // Makes the plain static_cast on the next line valid.
    ASSERT_NE(dynamic_cast<Clock *>(watch), nullptr);
    EXPECT_EQ(static_cast<Clock *>(watch)->format(), QStringLiteral("hh:mm"));
    ScriptValue caption;
    // Read through the property interface that scripts use, with -1 as the index since a caption
    // is not a list.
    ASSERT_TRUE(welcome->getProperty(PROP_CAPTION, caption, -1));
    EXPECT_EQ(caption.toString(), QStringLiteral("Hello \"you\""));  // escapes processed
    EXPECT_EQ(welcome->nextLabel(), QStringLiteral("Go"));
}

TEST(AttributeReading, BatchFilesAndFolders)
{
    Targets t;
    auto *batch = new Batch(QStringLiteral("runs"));  // the script owns it
    // Parsing only takes the text in; the values and their messages come with applyAttributes, so
    // the checks have to follow that call.
    batch->parseAttributeText(QStringLiteral("/file = \"one.ztx\" /directory = \"data\" /subjects = (1 3 of 4)"), 0, 1000);
    batch->applyAttributes();
    EXPECT_EQ(describeMessages(batch, 0), QString());
    ASSERT_EQ(batch->files().size(), 1);
    // Only the end is compared, as the file name may have been joined to a folder.
    EXPECT_TRUE(batch->files().at(0).endsWith(QLatin1String("one.ztx")));
    ASSERT_EQ(batch->folders().size(), 1);
    EXPECT_TRUE(QFileInfo(batch->folders().at(0)).isAbsolute());
    EXPECT_EQ(batch->groupNumbers(), QList<int>({1, 3}));
    EXPECT_EQ(batch->groupCount(), 4);
    const int before = batch->notifications().size();
    batch->parseAttributeText(QStringLiteral("/file = one.ztx"), 0, 1000);
    batch->applyAttributes();
    // A batch posts this as a warning, while the readers above report the same text as an error.
    // The file is still not added, so the count stays 1.
    EXPECT_EQ(describeMessages(batch, before), QStringLiteral("W4:Missing double quotes."));
    EXPECT_EQ(batch->files().size(), 1);
}

TEST(AttributeReading, BatchGroupsAndScriptOrder)
{
    Targets t;
    struct Case {
        // Each body is given to a batch of its own, so no row sees the settings of another.
        const char *body;
        const char *expected;  // numbers, total, assignment, order method and messages
    };
    // The assignment is -1 until an attribute sets it, and the attribute that brings the numbers
    // also implies one: 0 for groups, 2 for sessions and 3 for subjects, unless it was given
    // before. A refused list leaves the numbers empty, the total at 0 and the assignment unset.
    const Case cases[] = {
        // The script list is a sequence unless /selectionmode says otherwise.
        {"/groups = (2 of 3)", "2/3 a0 m1"},
        {"/sessions = (1 2 of 2)", "1,2/2 a2 m1"},
        {"/subjects = (1 3 of 4)", "1,3/4 a3 m1"},
        // An assignment given first stays; the numbers come from the attribute.
        {"/groupassignment = random /groups = (1 of 2)", "1/2 a1 m1"},
        {"/groupassignment = bysubject", "/0 a-1 m1 || E24:' bysubject' is not a valid setting."},
        {"/groups = (0 of 2)", "/0 a-1 m1 || E25:Invalid syntax '0 of 2)'."},
        {"/groups = (1 2)", "/0 a-1 m1 || E25:Invalid syntax '1 2)'."},
        {"/file = one.ztx", "/0 a-1 m1 || W4:Missing double quotes."},
        {"/selectionmode = sequence", "/0 a-1 m1"},
        {"/selectionmode = random", "/0 a-1 m0"},
        {"/selectionmode = 2", "/0 a-1 m2"},
    };
    for (const Case &c : cases) {
        auto *batch = new Batch(QString());  // the script owns it
        batch->parseAttributeText(QString::fromUtf8(c.body), 0, 1000);
        batch->applyAttributes();
        QStringList numbers;
        for (int n : batch->groupNumbers())
            numbers << QString::number(n);
        QString order = QStringLiteral("-");
        // A batch without a script list would print a dash here, so a missing list is told apart
        // from method 0.
        if (List *list = batch->scriptOrder())
            order = QStringLiteral("m%1").arg(list->selectMethod());

        QString actual = QStringLiteral("%1/%2 a%3 %4")
                             .arg(numbers.join(QLatin1Char(',')))
                             .arg(batch->groupCount())
                             .arg(batch->groupAssignment())
                             .arg(order);
        const QString messages = describeMessages(batch, 0);
        if (!messages.isEmpty())
            actual += QStringLiteral(" || ") + messages;
        EXPECT_EQ(actual.toStdString(), std::string(c.expected)) << c.body;
    }
}

TEST(AttributeReading, SurveyQuestionsKeepTheirSettings)
{
    Targets t;
    auto *dropdown = new DropdownItem(QStringLiteral("pickone"));  // the script owns it
    // All attributes are read from one text, so a reader that took too much would spoil the next
    // setting. In the caption, "~"" stands for a quote that does not end the string.
    dropdown->parseAttributeText(QStringLiteral("/options = (\"a\", \"b\") /caption = \"Pick ~\"one~\"\" "
                                                "/subcaption = \"below\" /validresponse = (\"a\", \"b\") "
                                                "/correctresponse = (\"b\") /monkeyresponse = (\"a\", \"b\", \"a\") "
                                                "/position = (10%, 20%) /size = (30, 40) /listsize = (50%, 5%) "
                                                "/order = random /orientation = vertical"),
                                 0, 1000);
    dropdown->applyAttributes();
    EXPECT_EQ(describeMessages(dropdown, 0), QString());
    EXPECT_EQ(dropdown->options(), QStringList({"a", "b"}));
    EXPECT_EQ(dropdown->caption(), QStringLiteral("Pick \"one\""));
    EXPECT_EQ(dropdown->subcaption(), QStringLiteral("below"));
    ASSERT_NE(dropdown->validResponses(), nullptr);
    ASSERT_NE(dropdown->correctResponses(), nullptr);
    // The responses become choice lists of their own and are counted apart from the options.
    EXPECT_EQ(dropdown->validResponses()->choiceCount(), 2);
    EXPECT_EQ(dropdown->correctResponses()->choiceCount(), 1);
    ASSERT_NE(dropdown->monkeyResponses(), nullptr);
    EXPECT_EQ(dropdown->monkeyResponses()->itemCount(), 3);
    EXPECT_EQ(constantText(dropdown->positionX()), QStringLiteral("10pct"));
    EXPECT_EQ(constantText(dropdown->positionY()), QStringLiteral("20pct"));
    // Sizes of survey items default to percent.
    EXPECT_EQ(constantText(dropdown->width()), QStringLiteral("30pct"));
    EXPECT_EQ(constantText(dropdown->partHeight()), QStringLiteral("5pct"));
    // Keyword settings are stored as numbers: 11 for "random" in the dropdown's order and 2 for
    // "vertical".
    EXPECT_EQ(dropdown->numberSetting(MEM_ORDER), 11);
    EXPECT_EQ(dropdown->numberSetting(MEM_ORIENTATION), 2);

    auto *slider = new SliderItem(QStringLiteral("howmuch"));
    slider->parseAttributeText(QStringLiteral("/labels = (\"x\") /labels = (\"low\", \"high\") /range = (1, 10)"), 0, 1000);
    slider->applyAttributes();
    EXPECT_EQ(describeMessages(slider, 0), QString());
    // A second /labels replaces the first.
    EXPECT_EQ(slider->labels(), (QStringList{QStringLiteral("low"), QStringLiteral("high")}));
    // A range has no default unit, unlike sizes, so the numbers stay bare.
    EXPECT_EQ(constantText(slider->rangeMinimum()), QStringLiteral("1"));
    EXPECT_EQ(constantText(slider->rangeMaximum()), QStringLiteral("10"));
}

TEST(AttributeReading, ImageItemsGoToTheItemsPicture)
{
    Targets t;
    auto *image = new ImageItem(QStringLiteral("gallery"));  // the script owns it
    image->parseAttributeText(QStringLiteral("/items = (\"a.png\", \"b.png\")"), 0, 1000);
    image->applyAttributes();
    EXPECT_EQ(describeMessages(image, 0), QString());
    ASSERT_NE(image->picture(), nullptr);
    EXPECT_EQ(image->picture()->itemCount(), 2);
    QString text;
    // Items are counted from 0, so this is the second file and shows that the order is kept.
    ASSERT_TRUE(image->picture()->item(1, text));
    EXPECT_EQ(text, QStringLiteral("b.png"));

    auto *named = new ImageItem(QStringLiteral("named"));
    named->parseAttributeText(QStringLiteral("/items = pictures"), 0, 1000);
    named->applyAttributes();
    EXPECT_EQ(describeMessages(named, 0), QString());
    // The picture refers to the script's item element itself and does not hold a copy of it. The
    // cast brings both sides to the same pointer type.
    EXPECT_EQ(static_cast<Element *>(named->picture()->itemList()), t.element(QStringLiteral("item.pictures")));
    EXPECT_EQ(named->picture()->itemCount(), 2);
}

// A script with a bad value for each attribute that reaches its reader from the element's own
// setAttribute; each message is the reader's, under the element that owns the value.
TEST(AttributeScripts, EachElementsAttributesReachTheirReaders)
{
    NotificationRecorder recorder;
    Script script;
    EXPECT_FALSE(buildFixture(script, QStringLiteral(ZT_FIXTURES_DIR "/attributes/routing.ztx")));
    struct Case {
        const char *element;
        const char *messages;
    };
    // The messages of an element stand in the order in which they were posted, so a change in the
    // order of reading shows up here too. Many of the quoted values have blanks around them
    // because the attribute's text is passed on as it stands between its neighbours.
    const Case cases[] = {
        {"data", "E1:Missing ')' | E5:Missing double quotes before 'x,'."},
        {"picture.shot", "E15:Could not locate item 'nothere'."},
        {"image.pic", "E15:Could not locate item 'nothere'."},
        {"image.pic2", "E1:Missing ')'"},
        {"dropdown.dd", "E4:Missing double quotes. | E1:Missing '(' | E24:' shuffle ' is not a valid setting. | E3:The arguments ' (10%) ' are incorrect."},
        {"listbox.lb", "E1:Missing '(' | E3:The arguments ' (1, 2, 3) ' are incorrect."},
        {"slider.sl", "E5:Missing double quotes before 'low,'. | E3:The arguments ' (1) ' are incorrect. | E1:Missing '(' | E24:' diagonal ' is not a valid setting."},
        {"textbox.tb", "E1:Missing '[' | E3:The arguments ' (1, 2, 3) ' are incorrect. | E4:Missing double quotes."},
        {"checkboxes.cb", "E1:Missing '(' | E3:The arguments ' (1) ' are incorrect."},
        {"caption.cap", "E4:Missing double quotes."},
        {"radiobuttons.rb", "E5:Missing double quotes before '1,'. | E1:Missing '(' | E1:Missing ')' | E1:Missing '(' | E1:Missing ')'"},
        {"image.pic3", "E3:The arguments ' (1) ' are incorrect. | E3:The arguments ' (1, 2, 3) ' are incorrect. | E1:Missing '('"},
        {"likert.lk", "E7:300 is invalid. Value must be an integer from 1 to 256. | E24:' yes ' is not a valid setting. | E3:The arguments ' (1) ' are incorrect."},
        {"openended.oe", "E24:' 2 ' is not a valid setting. | E3:The arguments ' (1) ' are incorrect. | E3:The arguments ' (1, 2, 3) ' are incorrect."},
        {"slidertrial.st", "E3:The arguments ' (1) ' are incorrect. | E24:' maybe ' is not a valid setting. | E24:' sideways ' is not a valid setting."},
        // The /encrypt message quotes the first word, never the pass phrase.
        {"survey.sv", "E3:The arguments ' (1) ' are incorrect. | E1:Missing '(' | E24:'maybe' is not a valid setting. | E24:' perhaps ' is not a valid setting."},
        {"surveypage.sp", "E3:The arguments ' (1, 2, 3) ' are incorrect. | E24:' nope ' is not a valid setting."},
        {"sound.snd", "E24:' sometimes ' is not a valid setting. | E24:' 1 ' is not a valid setting."},
        {"video.vid", "E24:' on ' is not a valid setting."},
        {"html.web", "E24:' thin ' is not a valid setting. | E24:' auto ' is not a valid setting."},
        {"expt.ex", "E24:' bysubject ' is not a valid setting."},
        {"instruct", "E4:Missing double quotes. | E1:Missing ')' | E3:The arguments ' (1) ' are incorrect. | E1:Missing '('"},
        {"eyetracker", "E4:Missing double quotes. | E6:0 is invalid. Value must greater than 1. | W22:Setting has invalid text 'fast '."},
        {"port.pt", "E24:' middle ' is not a valid setting."},
        {"xid.xd", "E24:' gadget ' is not a valid setting. | E0:No XID devices detected. Be sure the device is plugged in, turned on (if necessary), and the appropriate driver installed."},
        // The stimuli whose own settings are still kept read placement and items as every stimulus.
        {"shape.sh", "E3:The arguments '(1, 2, 3)' are incorrect. | E12:Mandatory attribute 'size' is not defined."},
        {"button.bt", "E3:The arguments '(1)' are incorrect."},
        {"clock.ck", "E3:The arguments '(1, 2, 3)' are incorrect."},
        {"sound.snd2", "E15:Could not locate item 'nothere'."},
    };
    for (const Case &c : cases) {
        // Elements of which there is one, such as "data" or "instruct", are found by their bare
        // name, the others by type and name.
        Element *element = script.findElement(QString::fromUtf8(c.element));
        ASSERT_NE(element, nullptr) << c.element;
        // Starts at 0, so every message of the element counts, and one too many fails the row just
        // as a missing one does.
        EXPECT_EQ(describeMessages(element, 0).toStdString(), std::string(c.messages)) << c.element;
    }
}
