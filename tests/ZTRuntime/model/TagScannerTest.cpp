/*
 * Checks the two scans that cut a script text into elements, and the header an element writes
 * ahead of its notifications. In extract the open tag scan gives type, name and the start of the
 * body, the close tag scan gives its end, and the next search resumes there. The fixture test
 * compares the summary lines of extract with expected lists, while the edge tables call each scan
 * directly and pin exact offsets. The header test counts what reaches a NotificationRecorder, so
 * the recorder has to exist before the elements report.
 */
#include "model/AttributeSyntax.h"
#include "script/Notification.h"
#include "script/Script.h"
#include "model/TagScanner.h"
#include "model/ZTKeywords.h"

#include "support/NotificationRecorder.h"
#include "support/RecordingElement.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace zentrel;

// Its own namespace: the sources of a test executable are compiled in batches.
namespace tag_scanner_test {

namespace {

QString fixture(const char *name)
{
    QFile file(QStringLiteral(ZT_FIXTURES_DIR "/scripts/") + QLatin1String(name));
    // An unreadable file gives an empty text instead of a failure; FixtureScripts turns that into
    // one by asserting that the text is not empty.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The extraction of a script text as the build runs it, reduced to what the scans decide:
// "type|name|attribute text" per element, and why it stopped early.
QStringList extract(const QString &text, QList<RecordingElement *> *made = nullptr)
{
    QStringList found;
    int position = 0;
    for (;;) {
        int type = -1;
        QString name;
        // The result is the index just behind the '>', so it is also where the body starts. The
        // open tag of trial a at the start of a text is 9 characters long and gives 9.
        const int behind = findElementOpenTag(text, position, type, name);
        if (behind < 0) {
            // A negative result has two meanings. With a type set, the keyword was read but its
            // '>' never came, which is reported; with type -1 there is no further element, the
            // normal end of a text.
            if (type >= 0)
                found << QStringLiteral("no '>' behind <%1").arg(typeKeyword(type));
            break;
        }
        auto *element = new RecordingElement(type, name);
        if (made)
            made->append(element);
        int tagStart = -1;
        // Unlike the open tag scan, this one returns the index of the '>' itself. The body is
        // therefore the range from behind up to, but not including, tagStart.
        const int close = findElementCloseTag(text, behind, type, tagStart);
        if (close < 0) {
            found << QStringLiteral("missing close tag of <%1 %2>").arg(typeKeyword(type), name);
            break;
        }
        EXPECT_EQ(text.at(close), QLatin1Char('>'));
        EXPECT_EQ(text.at(tagStart), QLatin1Char('<'));
        element->parseAttributeText(text, behind, tagStart);
        found << QStringLiteral("%1|%2|%3").arg(typeKeyword(type), name, trimBlanks(text.mid(behind, tagStart - behind)));
        // Going on from the end of the close tag skips the whole body, so an open tag of another
        // type inside it stays body text and never becomes an element of its own.
        position = close;
    }
    return found;
}

} // namespace

TEST(TagScanner, FixtureScripts)
{
    struct Row {
        const char *file;
        QStringList elements;
    };
    // An open tag of the same type inside a body ends the extraction with a missing close tag,
    // while one of another type is kept as text. Open tags in quotes do not count as nested, even
    // when they name the type being closed.
    const Row rows[] = {
        {"basic.ztx", {"trial|a|/ stimulusframes = [1 = t]", "text|t|/ items = (\"x\")", "expt||/ blocks = [1 = b]"}},
        {"nested_same_type.ztx", {"missing close tag of <trial a>"}},
        {"other_type_inside.ztx", {"trial|a|/ stimulusframes = [1 = b] <block b>", "block|b|"}},
        {"quoted_lt.ztx", {"text|t|/ items = (\"<b>\")", "text|u|/ items = (\"<text>\")"}},
        // A close tag in quotes closes; the rest of the file then reads as quoted text.
        {"close_in_quotes.ztx", {"text|t|/ items = (\"a"}},
        {"escaped_lt.ztx", {"text|t|/ items = (\"~</text>\")"}},
        {"unknown_keyword.ztx", {"text|t|"}},
        {"missing_gt.ztx", {"text|t|/ items = 1", "no '>' behind <trial"}},
        {"name_with_blanks.ztx", {"text|my text|/ items = (\"a\")"}},
    };
    for (const Row &row : rows) {
        const QString text = fixture(row.file);
        ASSERT_FALSE(text.isEmpty()) << row.file;
        Script script;
        script.setBuilding(true);
        EXPECT_EQ(extract(text), row.elements) << row.file;
    }
}

TEST(TagScanner, NameWithBlanksIsRejectedByTheNamingRule)
{
    Script script;
    script.setBuilding(true);
    QList<RecordingElement *> made;
    extract(fixture("name_with_blanks.ztx"), &made);
    // The scan accepts a name with blanks and still makes the element; the complaint comes from
    // the element itself. The size has to be asserted before first() is used.
    ASSERT_EQ(made.size(), 1);
    ASSERT_FALSE(made.first()->notifications().isEmpty());
    EXPECT_EQ(made.first()->notifications().first()->text(),
              QStringLiteral("<text my text> element name contains invalid characters."));
}

TEST(TagScanner, OpenTagEdges)
{
    struct Row {
        const char *text;
        int start;
        int result;
        int type;
        const char *name;
    };
    // Blanks and upper case are tolerated inside a tag, and quoted tags, close tags, unknown
    // keywords and percent blocks are passed over. In the quoted row the quotes fill indexes 0 to
    // 9, the real tag runs from 11 to 18, and the result is 19.
    const Row rows[] = {
        {"<trial a>/ stimulusframes = [1 = t]</trial>", 0, 9, IT_TRIAL, "a"},
        {"< TRIAL  a b >", 0, 14, IT_TRIAL, "a b"},
        {"<expt>", 0, 6, IT_EXPT, ""},
        {"<%x%> <text t>", 0, 14, IT_TEXT, "t"},
        {"\"<text a>\" <text b>", 0, 19, IT_TEXT, "b"},
        {"<foo x> <page p>", 0, 16, IT_PAGE, "p"},
        {"</trial> <trial", 0, -1, IT_TRIAL, ""},
        {"no tags", 0, -1, -1, ""},
        {"<text t>", -1, -1, -1, ""},
    };
    for (const Row &row : rows) {
        // The old values show that the scan resets type to -1 even when it finds nothing or gets a
        // negative start.
        int type = 99;
        QString name = QStringLiteral("old");
        EXPECT_EQ(findElementOpenTag(QString::fromUtf8(row.text), row.start, type, name), row.result) << row.text;
        EXPECT_EQ(type, row.type) << row.text;
        if (row.result >= 0) {
            EXPECT_EQ(name, QString::fromUtf8(row.name)) << row.text;
        }
    }
}

TEST(TagScanner, CloseTagEdges)
{
    struct Row {
        const char *text;
        int start;
        int type;
        int result;
        int tagStart;
    };
    // A failed search sets tagStart to -1 as well. In the trialx row the longer word is no match,
    // so the tag from 10 to 17 is taken. An unquoted open tag of the same type stops the search,
    // although a close tag follows.
    const Row rows[] = {
        {"x< / TRIAL >", 0, IT_TRIAL, 11, 1},
        {"x</trial >", 0, IT_TRIAL, 9, 1},
        {"x</trialx></trial>", 0, IT_TRIAL, 17, 10},
        {"x<trial b></trial>", 0, IT_TRIAL, -1, -1},
        {"x\"<trial b>\"</trial>", 0, IT_TRIAL, 19, 12},
        {"x<block b></trial>", 0, IT_TRIAL, 17, 10},
        {"x<1 <% x %> </trial>", 0, IT_TRIAL, 19, 12},
        {"x</", 0, IT_TRIAL, -1, -1},
        {"x</trial", 0, IT_TRIAL, -1, -1},
        {"</trial>", 0, -1, -1, -1},
        {"</trial>", -1, IT_TRIAL, -1, -1},
        {"</trial>", 8, IT_TRIAL, -1, -1},
    };
    for (const Row &row : rows) {
        int tagStart = 99;
        EXPECT_EQ(findElementCloseTag(QString::fromUtf8(row.text), row.start, row.type, tagStart), row.result) << row.text;
        EXPECT_EQ(tagStart, row.tagStart) << row.text;
    }
}

TEST(TagScanner, DefinitionHeader)
{
    NotificationRecorder recorder;
    Script script;
    script.setBuilding(true);

    RecordingElement named(IT_TEXT, QStringLiteral("t1"));
    for (int i = 0; i < 3; ++i)
        named.reportWarningText(QStringLiteral("same"));
    EXPECT_EQ(named.writeDefinitionHeader(), 0);
    // Three equal warnings in a row arrive as one, so the recorder holds the header and a single
    // warning. The return value counts errors only and is 0 here.
    ASSERT_EQ(recorder.count(), 2);
    const NotificationRef &header = recorder.all().first();
    EXPECT_EQ(header->type(), NotificationType::Text);
    EXPECT_EQ(header->text(), QStringLiteral("<text t1> ")) << "a notification's line feeds become blanks";
    EXPECT_EQ(header->code(), 0);
    EXPECT_EQ(header->elementType(), -1);
    EXPECT_EQ(header->elementName(), QString());
    EXPECT_EQ(header->attributeName(), QString());
    EXPECT_EQ(recorder.all().at(1)->type(), NotificationType::ScriptWarning);

    recorder.clear();
    RecordingElement unnamed(IT_PICTURE, QString());  // error 35 first
    unnamed.reportErrorText(QStringLiteral("a"));
    unnamed.reportErrorText(QStringLiteral("a"));
    unnamed.reportErrorText(QStringLiteral("b"));
    unnamed.reportErrorText(QStringLiteral("a"));
    // Only neighbouring repeats are merged: error 35, a, b and the later a make 4 errors, and with
    // the header the recorder holds 5.
    EXPECT_EQ(unnamed.writeDefinitionHeader(), 4);
    ASSERT_EQ(recorder.count(), 5);
    EXPECT_EQ(recorder.all().first()->text(), QStringLiteral("<picture> "));

    recorder.clear();
    RecordingElement owned(IT_COUNTER, &named, QStringLiteral("c"), true);
    EXPECT_EQ(owned.writeDefinitionHeader(), 0);
    EXPECT_EQ(recorder.count(), 0) << "owned objects report into their outermost owner";
}

} // namespace tag_scanner_test
