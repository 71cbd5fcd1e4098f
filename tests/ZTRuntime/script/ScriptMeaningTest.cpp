// Scripts with a typical mistake are built as the loader builds them: each either fails the build
// or gives the message that names the mistake, never a different experiment without a word.
#include "flow/Trial.h"
#include "model/ZTKeywords.h"
#include "script/ErrorReport.h"
#include "script/Notification.h"
#include "script/Runtime.h"
#include "script/Script.h"

#include "support/BuiltScript.h"
#include "support/CapturedStream.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace zentrel;

// Its own namespace: the sources of a test executable are compiled in batches.
namespace script_meaning_test {

namespace {

// The errors and warnings of a build, as "E:" or "W:" and the text, in the order posted.
QStringList messagesOf(const BuiltScript &built)
{
    QStringList messages;
    // Notifications of other types are dropped, so an empty result means no error and no warning,
    // not that nothing was posted. Execution errors share the "E:" prefix with script errors, so
    // the tests cannot tell these two apart.
    for (const NotificationRef &n : built.recorder.all()) {
        if (n->type() == NotificationType::ScriptError || n->type() == NotificationType::ExecutionError)
            messages << QStringLiteral("E:") + n->text();
        else if (n->type() == NotificationType::ScriptWarning)
            messages << QStringLiteral("W:") + n->text();
    }
    return messages;
}

// The rows refer to this element by its name, in the frame [1 = word] and in the trialdata lists,
// so renaming it here would turn good rows into ones with an unknown stimulus.
const char kStimulus[] = "<text word>\n/items = (\"red\")\n</text>\n";

} // namespace

// A misspelt attribute leaves the build successful and shows up as a warning, while an unclosed
// bracket fails the build. The rows differ in the kind of value that stands before the misspelt
// line, because the reader has to find the end of that value before it can see the next command.
TEST(ScriptMeaning, MistakesFailTheBuildOrAreNamed)
{
    const struct {
        const char *name;
        const char *trialBody;  // of trial t, behind its frame of the text element word
        bool built;
        QStringList messages;
    } rows[] = {
        {"misspelt after a list", "/timeout = 2000\n/validresponse = (\"r\", \"g\")\n/corectresponse = (\"r\")\n", true,
         {"W:corectresponse is not a valid attribute."}},
        {"misspelt after a number", "/validresponse = (\"r\", \"g\")\n/timeout = 1000\n/corectresponse = (\"r\")\n", true,
         {"W:corectresponse is not a valid attribute."}},
        {"misspelt after a text", "/timeout = 2000\n/trialcode = \"colour\"\n/corectresponse = (\"r\")\n", true,
         {"W:corectresponse is not a valid attribute."}},
        {"misspelt after an expression", "/timeout = 2000\n/ontrialbegin = [values.n = 1]\n/corectresponse = (\"r\")\n",
         true, {"W:corectresponse is not a valid attribute."}},
        {"two misspelt after a list", "/timeout = 2000\n/validresponse = (\"r\")\n/corectresponse = (\"r\")\n/pretrialpaus = 5\n",
         true, {"W:corectresponse is not a valid attribute.", "W:pretrialpaus is not a valid attribute."}},
        {"misspelt after an event sequence", "/corectresponse = (\"r\")\n/timeout = 2000\n/validresponse = (\"r\")\n",
         true, {"W:corectresponse is not a valid attribute."}},
        // Slashes inside brackets, quotes and a comparison are no commands.
        {"divisions stay in their values",
         "/timeout = 2000\n/ontrialbegin = [values.n = values.n / 2; if (values.n / 2 == 1) values.n = 0]\n"
         "/trialcode = \"a/b = c\"\n",
         true, {}},
        {"an operand missing is no parse error", "/timeout = 2000\n/ontrialbegin = [values.n = values.n + ;]\n", true,
         {}},
        {"a bracket missing", "/timeout = 2000\n/ontrialbegin = [values.n = 1\n", false, {"E:Missing ']'"}},
    };
    for (const auto &row : rows) {
        // The values element declares n, so the expressions of the rows work on a property that
        // exists and add no message of their own.
        const QByteArray text = QByteArray("<values>\n/n = 0\n</values>\n") + kStimulus + "<trial t>\n/stimulusframes = [1 = word]\n"
                                + row.trialBody + "</trial>\n";
        BuiltScript built(text.constData());
        EXPECT_EQ(built.built, row.built) << row.name;
        // Joining both lists checks text, number and order in one comparison: two warnings become
        // "W:a|W:b", and a surplus, missing or swapped message fails the row. An empty list joins
        // to an empty string.
        EXPECT_EQ(messagesOf(built).join(QLatin1Char('|')).toStdString(), row.messages.join(QLatin1Char('|')).toStdString()) << row.name;
    }
}

// Text left over behind a complete value does not fail the build; it is quoted in a warning. The
// row for fontstyle expects a blank behind the percent sign, the others do not, so the messages
// have to be compared exactly.
TEST(ScriptMeaning, TextBehindAPairAFontAColourOrAnEraseIsNamed)
{
    // The rest is quoted up to the end of the value, which some readers are given untrimmed.
    const struct {
        const char *setting;
        const char *message;
    } rows[] = {
        {"/position = (50%, 50%) 20%", "W:Setting has invalid text '20%'."},
        {"/size = (10%, 10%) 20%", "W:Setting has invalid text '20%'."},
        {"/fontstyle = (\"Arial\", 5%) 20%", "W:Setting has invalid text '20% '."},
        {"/txcolor = (255, 0, 0) 20%", "W:Setting has invalid text '20%'."},
        {"/erase = false 20%", "W:Setting has invalid text '20%'."},
    };
    for (const auto &row : rows) {
        // The setting goes last in the element, with a line break and the closing tag behind it,
        // so the leftover text ends where the value ends.
        const QByteArray text = QByteArray("<text word>\n/items = (\"red\")\n") + row.setting + "\n</text>\n";
        BuiltScript built(text.constData());
        EXPECT_TRUE(built.built) << row.setting;
        EXPECT_EQ(messagesOf(built).join(QLatin1Char('|')).toStdString(), row.message) << row.setting;
    }
}

// The misspelt line comes directly after /timeout = 1500. The test reads the timeout back from the
// built trial, which shows that the value ended before the next slash and was stored, beyond the
// mere presence of the warning.
TEST(ScriptMeaning, TheValueBeforeAMisspeltCommandIsTaken)
{
    BuiltScript built("<text word>\n/items = (\"red\")\n</text>\n"
                      "<trial t>\n/validresponse = (\"r\", \"g\")\n/correctresponse = (\"g\")\n/timeout = 1500\n"
                      "/corectresponse = (\"r\")\n</trial>\n");
    ASSERT_TRUE(built.built) << messagesOf(built).join(QLatin1Char('\n')).toStdString();
    auto *trial = dynamic_cast<Trial *>(built.event("t"));
    // An assertion, since the next lines use the pointer: a missing event or one of another class
    // ends the test here.
    ASSERT_NE(trial, nullptr);
    ScriptValue timeout;
    // The value is compared after the call has reported success, so an unread property cannot pass
    // for a number.
    ASSERT_TRUE(trial->getProperty(PROP_TIMEOUT, timeout, -1));
    EXPECT_EQ(timeout.toInteger(), 1500);
    // The warning names the misspelt attribute, as its message context.
    ASSERT_EQ(messagesOf(built).join(QLatin1Char('|')).toStdString(), "W:corectresponse is not a valid attribute.");
    // The loop alone would pass if there were no warning; the assertion above has already settled
    // that there is exactly one.
    for (const NotificationRef &n : built.recorder.all()) {
        if (n->type() == NotificationType::ScriptWarning)
            EXPECT_EQ(n->attributeName(), QStringLiteral("corectresponse"));
    }
}

// The two quotation marks stand on different comment lines. If the first one opened a string, that
// string would run over the line end and the elements behind the comment would be at risk, so the
// test asks for a silent build and for both elements by name.
TEST(ScriptMeaning, AQuoteInACommentOpensNoString)
{
    // The header quotes a message over two comment lines.
    BuiltScript built("// it says \"Unable to open\n// file\".\n"
                      "<text word>\n/items = (\"red\")\n</text>\n"
                      "<trial t>\n/stimulusframes = [1 = word]\n/validresponse = (\"r\")\n/timeout = 2000\n</trial>\n");
    ASSERT_TRUE(built.built) << messagesOf(built).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(messagesOf(built).isEmpty()) << messagesOf(built).join(QLatin1Char('\n')).toStdString();
    EXPECT_NE(built.event("t"), nullptr);
    EXPECT_NE(built.script.findStimulus(QStringLiteral("word")), nullptr);
}

// Names and quoted texts may be separated by blanks, commas or semicolons, and the quotation marks
// do not become part of an entry: [word, "a b"; photo] gives the three entries word, a b and
// photo. An unquoted name has to belong to a stimulus, which is why the rows get a second text
// element, photo.
TEST(ScriptMeaning, TrialDataTakesNamesAndTextsInBrackets)
{
    const struct {
        const char *value;
        bool built;
        QStringList entries;
        QStringList messages;
    } rows[] = {
        {"[word \"note\"]", true, {"word", "note"}, {}},
        {"[text.word text.photo]", true, {"text.word", "text.photo"}, {}},
        {"[word, \"a b\"; photo]", true, {"word", "a b", "photo"}, {}},
        {"[]", true, {}, {}},
        {"[word nosuch]", false, {}, {"E:Could not locate stimulus 'nosuch'."}},
        {"(word photo)", false, {}, {"E:Missing '['"}},
        {"[word", false, {}, {"E:Missing ']'"}},
        {"[word] extra", true, {"word"}, {"W:Setting has invalid text 'extra '."}},
    };
    for (const auto &row : rows) {
        const QByteArray text = QByteArray(kStimulus)
                                + "<text photo>\n/items = (\"blue\")\n</text>\n"
                                  "<trial t>\n/stimulusframes = [1 = word]\n/validresponse = (\"r\")\n/trialdata = "
                                + row.value + "\n</trial>\n";
        BuiltScript built(text.constData());
        EXPECT_EQ(built.built, row.built) << row.value;
        EXPECT_EQ(messagesOf(built).join(QLatin1Char('|')).toStdString(), row.messages.join(QLatin1Char('|')).toStdString()) << row.value;
        // The trial is expected from a failed build as well, so this lookup stands before the test
        // of row.built.
        auto *trial = dynamic_cast<Trial *>(built.event("t"));
        ASSERT_NE(trial, nullptr) << row.value;
        // Entries are compared for successful builds alone; what a failed build leaves in the list
        // is not laid down here.
        if (row.built)
            EXPECT_EQ(trial->trialData().join(QLatin1Char('|')).toStdString(), row.entries.join(QLatin1Char('|')).toStdString())
                << row.value;
    }
}

// The counterpart of the row above that builds without a message: the same expression is now run,
// and the error has to appear in three places, the console, the collected texts and the body of
// the error report.
TEST(ScriptMeaning, AnOperandMissingInAnEventAttributeIsReportedAtTheRun)
{
    QTemporaryDir dir;
    const QString script = QDir(dir.path()).filePath(QStringLiteral("missing.ztx"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<values>\n/n = 5\n</values>\n<text word>\n/items = (\"red\")\n</text>\n"
               "<trial t>\n/ontrialbegin = [values.n = values.n + ;]\n/stimulusframes = [1 = word]\n"
               "/validresponse = (\"r\")\n/timeout = 100\n/trialdata = [word]\n</trial>\n");
    // Closing flushes the text to disk, because the run opens the file by its path.
    file.close();
    // The message quotes the expression without its blanks and without the semicolon: "values.n =
    // values.n + ;" is reported as 'values.n=values.n+'.
    const QString expected = QStringLiteral("'values.n=values.n+' Expression contains the wrong number of arguments in a function call.");
    // The player's handler: the runtime's own, which collects errors for the report.
    setNotificationHandler(nullptr);
    // The capture has to stand before the run starts, or what the run writes to the console would
    // be missed.
    CapturedStream console(stderr);
    QString finishPage;
    runScriptFile(0, QString(), QStringLiteral("missing"), script, QString(), QString(), QString(),
                  QStringLiteral("monkey"), QString(), finishPage, QString(), QString(), QString(), true);
    const QString echoed = console.take();
    // On the console, and in what the error report is made of.
    EXPECT_TRUE(echoed.contains(expected)) << echoed.toStdString();
    EXPECT_TRUE(collectedErrorTexts().contains(expected)) << collectedErrorTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(QString::fromUtf8(errorReportBody(collectedNotifications())).contains(expected));
}

} // namespace script_meaning_test
