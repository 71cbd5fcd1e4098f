// The defaults element: built-in settings, every setting read from a real script's defaults
// element, the refused and obsolete commands, the version check and the finish page.
#include "flow/Defaults.h"

#include "model/Element.h"
#include "script/Notification.h"
#include "net/Path.h"
#include "input/ResponseValues.h"
#include "script/Script.h"
#include "script/ScriptLoad.h"
#include "app/ZTEvent.h"

#include "support/NotificationRecorder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

using namespace zentrel;

namespace {

// A script of the given text, built by the loader; messages are collected by the recorder.
struct Built
{
    // Sends the text through a real file, so reading and decoding are tested along with the build.
    // The checks are EXPECT because the fatal ASSERT forms cannot be used in a constructor. A
    // failed build is not a test failure here: it is kept in built for the test to judge.
    explicit Built(const char *text)
    {
        clearRootScriptPath();
        EXPECT_TRUE(dir.isValid());
        const QString path = QDir(dir.path()).filePath(QStringLiteral("study.ztx"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        // Closing writes out what is still buffered. Without it the read below could find an empty
        // or partial file.
        file.close();
        QString source;
        EXPECT_TRUE(Path::readScriptText(source, path, QString()));
        script.setScriptPath(path);
        script.createBuiltInObjects();
        built = script.build(path, source);
        // Fetched after the build. A text without a defaults element yields one too, which
        // BuiltInSettings depends on.
        defaults = script.defaultsElement();
    }

    // «E24:text» for every error and «W26:text» for every warning posted.
    QString messages() const
    {
        // Other kinds of notification are left out, so an empty result means neither errors nor
        // warnings. Several entries are joined in the order posted, which lets a test compare the
        // whole outcome with one string.
        QStringList parts;
        for (const NotificationRef &n : recorder.all()) {
            if (n->type() == NotificationType::ScriptError)
                parts << QStringLiteral("E%1:%2").arg(n->code()).arg(n->text());
            else if (n->type() == NotificationType::ScriptWarning)
                parts << QStringLiteral("W%1:%2").arg(n->code()).arg(n->text());
        }
        return parts.join(QLatin1String(" | "));
    }

    // Members are built in this order and destroyed in reverse, so the recorder listens before the
    // script exists, and both it and the folder outlive the script.
    NotificationRecorder recorder;
    QTemporaryDir dir;
    Script script;
    bool built = false;
    Defaults *defaults = nullptr;
};

} // namespace

TEST(Defaults, BuiltInSettings)
{
    // The text has no defaults element on purpose, so each setting checked below is a built-in
    // one.
    Built b("<trial t>\n/validresponse = (57)\n</trial>\n");
    ASSERT_TRUE(b.built) << b.messages().toStdString();
    Defaults *d = b.defaults;
    ASSERT_NE(d, nullptr);
    const ZTFontBase &font = d->font().evaluate();
    EXPECT_EQ(font.faceName().toStdString(), "Arial");
    // The height is compared as text, which covers the number and its unit in one check.
    EXPECT_EQ(font.height().toString().toStdString(), Measure(-16.0, UNIT_PT).toString().toStdString());
    // Colours are compared as alpha, red, green, blue: this is opaque black, and the two below are
    // opaque white.
    EXPECT_EQ(d->textColor().evaluate().argb(), 0xFF000000u);
    EXPECT_EQ(d->textBackgroundColor().evaluate().argb(), 0xFFFFFFFFu);
    EXPECT_EQ(d->_screenColor.argb(), 0xFFFFFFFFu);
    // The screen colour has a value although none was given. This flag is what tells the built-in
    // white from a white written in the script.
    EXPECT_FALSE(d->_screenColorGiven);
    EXPECT_EQ(d->horizontalAlignment(), 0);
    EXPECT_EQ(d->verticalAlignment(), 1);
    EXPECT_EQ(d->bidirectionalSetting(), -1);
    EXPECT_EQ(d->inputDevice()._device, int(IN_KEYBOARD));
    // -1 stands for a setting that was not given, as with the bidirectional setting above.
    EXPECT_EQ(d->resetInterval(), -1);
    EXPECT_EQ(d->pretrialPause().evaluate().toInteger(), 0);
    EXPECT_EQ(d->voiceKeyThreshold().evaluate().toDouble(), 5.0);
    EXPECT_EQ(d->joystickThreshold().evaluate().toInteger(), 5000);
    EXPECT_EQ(d->speechGrammarMode(), 2);
    EXPECT_EQ(d->baudRate(1), 0);
    // Commands and response lists that were not given are null, so code using them has to test the
    // pointer first.
    EXPECT_EQ(d->quitCommand(), nullptr);
    EXPECT_EQ(d->skipCommand(), nullptr);
    EXPECT_EQ(d->validResponses(), nullptr);
    EXPECT_EQ(d->correctResponses(), nullptr);
    EXPECT_FALSE(d->blockFeedbackCorrect() || d->blockFeedbackLatency() || d->blockFeedbackMedianLatency()
                 || d->blockFeedbackWindow());
    EXPECT_TRUE(d->minimumVersionSatisfied());
}

TEST(Defaults, EverySettingIsReadFromTheScript)
{
    Built b("<defaults>\n"
            "/halign = left\n"
            "/valign = top\n"
            "/bidirectional = true\n"
            "/screencolor = blue\n"
            "/txcolor = red\n"
            "/txbgcolor = (0, 255, 0)\n"
            "/pretrialpause = 250\n"
            "/posttrialpause = 100 + 50\n"
            "/resetinterval = 2\n"
            "/voicekeythreshold = 7.5\n"
            "/com1baudrate = 9600\n"
            "/combaudrates = (com3 = 19200)\n"
            "/quitcommand = (ctrl+'x')\n"
            "/skipcommand = (alt+'s')\n"
            "/blockfeedback = (correct, latency)\n"
            "/minimumversion = \"1.0\"\n"
            "/finishpage = \"https://lab.example/done\"\n"
            "/correctresponse = (30)\n"
            "/validresponse = (30, 31)\n"
            "</defaults>\n"
            "<trial t>\n/validresponse = (57)\n</trial>\n");
    ASSERT_TRUE(b.built) << b.messages().toStdString();
    Defaults *d = b.defaults;
    ASSERT_NE(d, nullptr);
    // left gives 1 here and right gives 2 in the copy test, while 0 is the value when /halign is
    // absent.
    EXPECT_EQ(d->horizontalAlignment(), 1);
    EXPECT_EQ(d->verticalAlignment(), 2);
    EXPECT_TRUE(Defaults::isBidirectional(d));
    EXPECT_TRUE(d->_screenColorGiven);
    EXPECT_EQ(d->_screenColor.argb(), 0xFF0000FFu);
    EXPECT_EQ(d->textColor().evaluate().argb(), 0xFFFF0000u);
    EXPECT_EQ(d->textBackgroundColor().evaluate().argb(), 0xFF00FF00u);
    EXPECT_EQ(d->pretrialPause().evaluate().toInteger(), 250);
    // The pause is written as 100 + 50 and kept as an expression, so the sum appears on
    // evaluation.
    EXPECT_EQ(d->posttrialPause().evaluate().toInteger(), 150);
    EXPECT_EQ(d->resetInterval(), 2);
    EXPECT_EQ(d->voiceKeyThreshold().evaluate().toDouble(), 7.5);
    // Rates come from two commands, /com1baudrate for one port and the list in /combaudrates for
    // port 3. Both are read back by port number, and the second command leaves port 1 alone.
    EXPECT_EQ(d->baudRate(1), 9600);
    EXPECT_EQ(d->baudRate(3), 19200);
    ASSERT_NE(d->quitCommand(), nullptr);
    // ctrl is stored as 2 and alt, below, as 1. The key written as 'x' is kept as the capital 'X',
    // so a comparison has to use the upper-case character.
    EXPECT_EQ(d->quitCommand()->modifiers, 2);
    EXPECT_EQ(d->quitCommand()->keyCharacter, int('X'));
    ASSERT_NE(d->skipCommand(), nullptr);
    EXPECT_EQ(d->skipCommand()->modifiers, 1);
    EXPECT_TRUE(d->blockFeedbackCorrect());
    EXPECT_TRUE(d->blockFeedbackLatency());
    // The block feedback settings are separate: asking for latency does not switch on the median.
    EXPECT_FALSE(d->blockFeedbackMedianLatency());
    EXPECT_TRUE(d->minimumVersionSatisfied());
    // The valid set made after the correct one keeps the link, so both keys count as valid.
    ASSERT_NE(d->correctResponses(), nullptr);
    ASSERT_NE(d->validResponses(), nullptr);
    EXPECT_EQ(d->validResponses()->correctValues(), d->correctResponses());
    // The link adds no entries: the valid list keeps its own two keys, and 30 from the correct
    // list is not counted a third time.
    EXPECT_EQ(d->validResponses()->entries().size(), 2);
    EXPECT_EQ(d->correctResponses()->entries().size(), 1);
}

TEST(Defaults, ResponseListsAreReadForTheDefaultsInputDevice)
{
    // The input device is applied first wherever it stands.
    Built b("<defaults>\n/validresponse = (lbuttondown)\n/inputdevice = mouse\n</defaults>\n");
    ASSERT_TRUE(b.built) << b.messages().toStdString();
    ASSERT_NE(b.defaults->validResponses(), nullptr);
    EXPECT_EQ(b.defaults->inputDevice()._device, int(IN_MOUSE));
    // lbuttondown was turned into a code for the mouse, although its line comes before the one
    // that names the device.
    EXPECT_EQ(b.defaults->validResponses()->valueKind(), int(VK_CODES));
}

// One defaults body per row: whether the script builds and what it reported.
TEST(Defaults, RefusedObsoleteAndInvalidSettings)
{
    // messages is the complete expected output in the form made by Built::messages, so an
    // additional error or warning fails the row too.
    struct Row {
        const char *body;
        bool builds;
        const char *messages;
    };
    // The two alignments accept different words: left is fine for /halign but refused for /valign.
    // Obsolete commands warn and still let the script build. A finish page needs its scheme, and
    // the capital HTTPS is refused as well, so the check minds case.
    const Row rows[] = {
        {"/halign = middle", false, "E24:'middle' is not a valid setting."},
        {"/valign = left", false, "E24:'left' is not a valid setting."},
        {"/displaymode = 1", true, "W26:This command 'displaymode' is obsolete and will be ignored."},
        {"/refreshrate = 60", true, "W26:This command 'refreshrate' is obsolete and will be ignored."},
        {"/position = (1, 2)", true, "W26:This command 'position' is obsolete and will be ignored."},
        {"/finishpage = \"lab.example/done\"", false, "E0:The finish page 'lab.example/done' is invalid."},
        {"/finishpage = \"HTTPS://lab.example/done\"", false,
         "E0:The finish page 'HTTPS://lab.example/done' is invalid."},
        {"/com1baudrate = 0", false, "E6:0 is invalid. Value must greater than 1."},
    };
    for (const Row &row : rows) {
        const QByteArray text = QByteArray("<defaults>\n") + row.body + "\n</defaults>\n<trial t>\n/validresponse = (57)\n</trial>\n";
        Built b(text.constData());
        EXPECT_EQ(b.built, row.builds) << row.body;
        EXPECT_EQ(b.messages().toStdString(), std::string(row.messages)) << row.body;
    }
}

TEST(Defaults, AttributesTheSchemaDoesNotListAreRefused)
{
    // These rows look for the fixed part of the message, since the rest depends on the attribute.
    for (const char *body : {"/color = red", "/correctkeys = (30)", "/videosync = true"}) {
        const QByteArray text = QByteArray("<defaults>\n") + body + "\n</defaults>\n";
        Built b(text.constData());
        EXPECT_TRUE(b.messages().contains(QLatin1String("is not a valid attribute."))) << b.messages().toStdString();
    }
}

TEST(Defaults, TooNewAMinimumVersionStopsTheScript)
{
    // The version is set far above the program's own, so the test need not change with each
    // release.
    Built b("<defaults>\n/minimumversion = \"999.1\"\n</defaults>\n");
    EXPECT_FALSE(b.built);
    EXPECT_TRUE(b.messages().contains(
        QLatin1String("This script requires Zentrel version 999.1 or higher to run. Download the latest version from ")))
        << b.messages().toStdString();
}

TEST(Defaults, VersionsCompareNumberByNumber)
{
    struct Row {
        const char *program;
        const char *required;
        bool satisfied;
    };
    // Parts are compared as numbers from the left: 2.4.1 fails 2.10 because 4 is less than 10, and
    // 10.0 passes 9.9, where comparing text would give the opposite. The first difference decides,
    // so 1.x passes on 2 against 1 before the x is reached, while 2.x fails on it. A part that the
    // program's version lacks does not count against it: 2.4 passes 2.4.7.
    const Row rows[] = {
        {"2.4.1", "2.4", true},  {"2.4.1", "2.10", false}, {"2.4.1", "2.x", false}, {"2.4.1", "1.x", true},
        {"2.4.1", "2.4.1", true}, {"2.4.1", "2.4.2", false}, {"2.4", "2.4.7", true}, {"3..0", "3.0", true},
        {"10.0", "9.9", true},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(Defaults::versionSatisfies(QString::fromLatin1(row.program), QString::fromLatin1(row.required)),
                  row.satisfied)
            << row.program << " " << row.required;
    }
}

TEST(Defaults, FinishPageMergesTheLaunchLinkIntoTheScriptsPage)
{
    // An empty launch means that the program was started without a link page, and an empty script
    // means that no /finishpage is written.
    struct Row {
        const char *launch;
        const char *script;
        const char *expected;
    };
    // In the first row both queries hold b. The link's 2 wins over the script's 9, and c=3, found
    // only in the script's page, is added at the end.
    const Row rows[] = {
        // The default finish page of the link gives way to the script's, the link's query first.
        {"https://home.example/zentrel6/finish?a=1&b=2", "https://lab.example/end?b=9&c=3",
         "https://lab.example/end?a=1&b=2&c=3"},
        {"", "https://lab.example/end", "https://lab.example/end"},
        {"", "", "https://home.example/zentrel6/finish"},
        // Any other link page is used as it is.
        {"https://other.example/x", "https://lab.example/end", "https://other.example/x"},
        // A link page that is no web page is dropped.
        {"javascript:alert(1)", "https://lab.example/end", "https://lab.example/end"},
        {"file:///etc/passwd", "", "https://home.example/zentrel6/finish"},
    };
    for (const Row &row : rows) {
        const QByteArray text = QByteArray("<defaults>\n/finishpage = \"") + row.script + "\"\n</defaults>\n";
        // For an empty script page a text without a defaults element is built instead, so the
        // command is absent rather than given as an empty string.
        Built b(*row.script ? text.constData() : "<trial t>\n/validresponse = (57)\n</trial>\n");
        ASSERT_TRUE(b.built) << b.messages().toStdString();
        // The launch link is set after the build and still counts, so the final page is worked out
        // when it is asked for and not while /finishpage is read.
        b.script.setFinishPageArgumentsForTesting(QString::fromLatin1(row.launch), QStringLiteral("home.example"));
        EXPECT_EQ(b.defaults->finishPage().toStdString(), std::string(row.expected)) << row.launch;
        // The script must give the same page as its defaults element, so callers may ask either.
        EXPECT_EQ(b.script.finishPage().toStdString(), std::string(row.expected)) << row.launch;
    }
}

TEST(Defaults, ACopyTakesOverTheSourcesSettings)
{
    Built b("<defaults>\n/halign = right\n/screencolor = blue\n/validresponse = (57)\n</defaults>\n");
    ASSERT_TRUE(b.built) << b.messages().toStdString();
    auto *copy = new Defaults(*b.defaults);  // owned by the script
    // The checks follow this call because the copied commands are turned into settings by parse.
    copy->parse();
    EXPECT_EQ(copy->horizontalAlignment(), 2);
    EXPECT_EQ(copy->_screenColor.argb(), 0xFF0000FFu);
    ASSERT_NE(copy->validResponses(), nullptr);
    // The copy makes a response list of its own instead of sharing the source's pointer, and the
    // single entry shows that parsing did not add the key twice.
    EXPECT_NE(copy->validResponses(), b.defaults->validResponses());
    EXPECT_EQ(copy->validResponses()->entries().size(), 1);
}
