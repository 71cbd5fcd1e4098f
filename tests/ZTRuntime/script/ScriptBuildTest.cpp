/*
 * Builds small scripts, from fixtures and from text written to temporary folders, and checks what
 * the Script then holds: files read, elements made, parse order and messages posted. Many tests go
 * through one helper that reads the text, sets the path, makes the built-in objects and builds, in
 * that order; several factory tests call createElement directly instead. A recorder declared
 * before the Script gathers the messages for comparison by type. Factory rows, settings and the
 * root script path are shared by the process, so a test that changes factory rows or settings has
 * to put them back.
 */
#include "flow/Block.h"
#include "stimuli/ClearScreen.h"
#include "data/DataManager.h"
#include "flow/Defaults.h"
#include "model/Element.h"
#include "flow/Expt.h"
#include "flow/Include.h"
#include "script/Notification.h"
#include "net/Path.h"
#include "platform/Computer.h"
#include "script/ElementTypes.h"
#include "script/Script.h"
#include "script/ScriptLoad.h"
#include "script/SystemCapabilities.h"
#include "flow/Trial.h"
#include "flow/Values.h"
#include "values/ZTColor.h"
#include "model/ZTKeywords.h"

#include "platform/xid/XIDDeviceScanner.h"
#include "support/FakePad.h"
#include "support/NotificationRecorder.h"
#include "support/RecordingElement.h"

#include "support/StandinServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

using namespace zentrel;

namespace {

// The include tests expect file names relative to this folder.
const QString kIncludes = QStringLiteral(ZT_FIXTURES_DIR "/script/includes");

// Reads, makes the built-in objects and builds, as the load does after the shared run state.
bool buildFile(Script &script, const QString &path)
{
    // The root path is kept outside the Script, so one left by an earlier build is dropped before
    // this one starts.
    clearRootScriptPath();
    QString text;
    // An unreadable main file ends here, before a path is set or a built-in object is made. An
    // unreadable include is met later, inside build.
    if (!Path::readScriptText(text, path, QString()))
        return false;
    script.setScriptPath(path);
    script.createBuiltInObjects();
    return script.build(path, text);
}

// The name may hold folders, as in "sub/part.ztx"; those missing are made first. An existing file
// of that name is replaced, and the path returned is the one to build from.
QString writeFile(const QString &folder, const QString &name, const char *text)
{
    const QString path = QDir(folder).filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    return path;
}

// The paths read, relative to the folder.
QStringList readFiles(const Script &script, const QString &folder)
{
    QStringList names;
    const QDir dir(folder);
    // The order of reading is kept, so a comparison with the result checks the sequence and
    // repeated reads, not just which files were opened.
    for (const QString &path : script.scriptFilePaths())
        names << dir.relativeFilePath(path);
    return names;
}

// Gives the three parts in decimal, such as "10,20,30", as a std::string that a failed comparison
// prints readably.
std::string rgbText(const ZTColor &color)
{
    return QStringLiteral("%1,%2,%3").arg(color.red()).arg(color.green()).arg(color.blue()).toStdString();
}

// The texts of one type in the order they were posted; messages of other types are passed over.
QStringList textsOf(const NotificationRecorder &recorder, NotificationType type)
{
    QStringList texts;
    for (const NotificationRef &n : recorder.all()) {
        if (n->type() == type)
            texts << n->text();
    }
    return texts;
}

// Errors come before warnings whatever order they were posted in. It serves as the explanation
// printed when a build fails unexpectedly.
QStringList errorsAndWarnings(const NotificationRecorder &recorder)
{
    QStringList texts = textsOf(recorder, NotificationType::ScriptError);
    texts << textsOf(recorder, NotificationType::ScriptWarning);
    return texts;
}

// Records the order in which elements are parsed, by qualified name.
class ParseOrderElement : public RecordingElement
{
public:
    using RecordingElement::RecordingElement;
    // The name is noted before the base class parses, so the list shows the order in which the
    // parses begin.
    void parse() override
    {
        order() << qualifiedName();
        RecordingElement::parse();
    }
    // One list serves all elements of the class and outlives the test, so it has to be cleared
    // before a build whose order is to be compared.
    static QStringList &order()
    {
        static QStringList list;
        return list;
    }
};

// These two have the signature of a factory row's creator. The type is passed on to the element,
// so one function can stand in for many types.
Element *makeRecording(int type, const QString &name) { return new RecordingElement(type, name); }
Element *makeParseOrder(int type, const QString &name) { return new ParseOrderElement(type, name); }

} // namespace

// ---- includes ----

TEST(ScriptIncludes, FilesAreReadDepthFirstAndEachOnce)
{
    struct Case {
        const char *file;
        QStringList read;
    };
    // Each list starts with the main file itself, which counts as read: an include that leads back
    // to it adds no second entry.
    const Case cases[] = {
        {"a.ztx", {"a.ztx", "b.ztx", "c.ztx"}},
        {"self.ztx", {"self.ztx"}},
        {"nested.ztx", {"nested.ztx", "sub/part.ztx", "sub/deeper/leaf.ztx"}},
        {"precondition.ztx", {"precondition.ztx", "sub/deeper/leaf.ztx"}},
        {"spelling-of-tag.ztx", {"spelling-of-tag.ztx", "b.ztx"}},
        {"unclosed.ztx", {"unclosed.ztx"}},
    };
    for (const Case &c : cases) {
        // Being declared before the Script, the recorder is destroyed after it and is still there
        // for messages posted while the script is taken down.
        NotificationRecorder recorder;
        Script script;
        // The result is left unchecked because only the files read matter here; an unclosed tag,
        // for one, makes a build fail.
        buildFile(script, QDir(kIncludes).filePath(QString::fromLatin1(c.file)));
        EXPECT_EQ(readFiles(script, kIncludes), c.read) << c.file;
    }
}

TEST(ScriptIncludes, ElementsOfEveryFileAreMadeAndRelativePathsFollowTheIncludingFile)
{
    NotificationRecorder recorder;
    Script script;
    EXPECT_TRUE(buildFile(script, QDir(kIncludes).filePath(QStringLiteral("nested.ztx"))))
        << errorsAndWarnings(recorder).join(QLatin1Char('|')).toStdString();
    ASSERT_NE(script.findStimulus(QStringLiteral("part")), nullptr);
    ASSERT_NE(script.findStimulus(QStringLiteral("leaf")), nullptr);
    // The element remembers the file that its own tag stands in, two includes down, and not the
    // script that the build started from.
    EXPECT_EQ(QDir(kIncludes).relativeFilePath(script.findStimulus(QStringLiteral("leaf"))->definingFile()),
              QStringLiteral("sub/deeper/leaf.ztx"));
    // Extraction hands the script's own path back as the current file.
    EXPECT_EQ(script.currentFile(), script.fullPath());
    // This list is empty once the build is over, while scriptFilePaths() still names what was
    // read.
    EXPECT_TRUE(script.scriptFiles().isEmpty());
}

TEST(ScriptIncludes, OneFileUnderManySpellingsIsReadOnce)
{
    QTemporaryDir dir;
    writeFile(dir.path(), QStringLiteral("b.ztx"), "<trial tb>\n/validresponse = (57)\n</trial>\n");
    // The folder has to exist for the spelling "sub/../b.ztx" to resolve on disk.
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    // QFile::link takes the target first and the name of the link second.
    ASSERT_TRUE(QFile::link(QDir(dir.path()).filePath(QStringLiteral("b.ztx")),
                            QDir(dir.path()).filePath(QStringLiteral("link.ztx"))));
    // A folder link back to its own folder: an include through it reaches the including file.
    ASSERT_TRUE(QFile::link(dir.path(), QDir(dir.path()).filePath(QStringLiteral("loop"))));
    // Five of the six spellings lead to b.ztx and the last one back to main.ztx. No file was
    // written as B.ZTX, so that spelling finds b.ztx by ignoring case. A link is recognised by the
    // file it leads to, or link.ztx would be read as a second file and define trial tb twice.
    const QString main = writeFile(dir.path(), QStringLiteral("main.ztx"),
                                   "<include>\n/file = \"b.ztx\"\n/file = \"./b.ztx\"\n"
                                   "/file = \"sub/../b.ztx\"\n/file = \"B.ZTX\"\n/file = \"link.ztx\"\n"
                                   "/file = \"loop/loop/main.ztx\"\n</include>\n");
    NotificationRecorder recorder;
    Script script;
    EXPECT_TRUE(buildFile(script, main)) << errorsAndWarnings(recorder).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(readFiles(script, dir.path()), QStringList({"main.ztx", "b.ztx"}));
    EXPECT_NE(script.findTrialElement(QStringLiteral("tb")), nullptr);
}

TEST(ScriptIncludes, FilesThatDifferOnlyInCaseAreBothRead)
{
    // Needs a file system that tells x.ztx from X.ztx; on another the second write would replace
    // the first file. With both present each spelling takes its exact match, so ignoring case is
    // only for names without one.
    QTemporaryDir dir;
    writeFile(dir.path(), QStringLiteral("x.ztx"), "<text lower>\n</text>\n");
    writeFile(dir.path(), QStringLiteral("X.ztx"), "<text upper>\n</text>\n");
    const QString main = writeFile(dir.path(), QStringLiteral("main.ztx"),
                                   "<include>\n/file = \"x.ztx\"\n/file = \"X.ztx\"\n</include>\n");
    NotificationRecorder recorder;
    Script script;
    EXPECT_TRUE(buildFile(script, main));
    EXPECT_EQ(readFiles(script, dir.path()), QStringList({"main.ztx", "x.ztx", "X.ztx"}));
    EXPECT_NE(script.findStimulus(QStringLiteral("lower")), nullptr);
    EXPECT_NE(script.findStimulus(QStringLiteral("upper")), nullptr);
}

TEST(ScriptIncludes, AnUnreadableIncludeIsReportedAndTheBuildGoesOn)
{
    NotificationRecorder recorder;
    Script script;
    const QString path = QDir(kIncludes).filePath(QStringLiteral("unreadable.ztx"));
    EXPECT_FALSE(buildFile(script, path));
    // The element that follows the include in the fixture is still made, although the build as a
    // whole reports failure.
    EXPECT_NE(script.findStimulus(QStringLiteral("after")), nullptr);
    const QStringList errors = textsOf(recorder, NotificationType::ScriptError);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(
        QStringLiteral("Unable to open file '%1'. ").arg(QDir(kIncludes).filePath(QStringLiteral("nothere.ztx")))))
        << errors.first().toStdString();
    EXPECT_GT(errors.first().size(), QStringLiteral("Unable to open file ''. ").size() + path.size() - 4);
}

TEST(ScriptIncludes, APreconditionReadsTheValuesOfTheEarlyPass)
{
    NotificationRecorder recorder;
    Script script;
    buildFile(script, QDir(kIncludes).filePath(QStringLiteral("usebonus.ztx")));
    // b.ztx is in the list only because the precondition held while the includes were still being
    // gathered, so the values it reads must already have been there.
    EXPECT_EQ(readFiles(script, kIncludes), QStringList({"usebonus.ztx", "b.ztx"}));
}

TEST(ScriptIncludes, AnIncludeTagWithoutItsEndEndsTheScanSilently)
{
    QTemporaryDir dir;
    // The text stops inside the tag, before its closing bracket, so there is no include to report
    // on. With the bracket present but no close tag it is an error, as the next test shows.
    const QString main = writeFile(dir.path(), QStringLiteral("main.ztx"), "<text t>\n</text>\n<include");
    NotificationRecorder recorder;
    Script script;
    EXPECT_TRUE(buildFile(script, main));
    EXPECT_TRUE(errorsAndWarnings(recorder).isEmpty());
    EXPECT_EQ(readFiles(script, dir.path()), QStringList({"main.ztx"}));
}

// ---- close tags ----

TEST(ScriptCloseTags, AMissingCloseTagIsReportedOnTheElement)
{
    struct Case {
        const char *text;
        const char *message;
    };
    // An include has no name of its own and is called by its number, hence "<include 1>". A
    // defaults element is named by its type alone.
    const Case cases[] = {
        {"<text t1>\n/ items = (\"a\")\n", "<text t1> missing close tag."},
        {"<defaults>\n/screencolor = black\n", "<defaults> missing close tag."},
        {"<include>\n/file = \"b.ztx\"\n", "<include 1> missing close tag."},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString main = writeFile(dir.path(), QStringLiteral("main.ztx"), c.text);
        NotificationRecorder recorder;
        Script script;
        EXPECT_FALSE(buildFile(script, main)) << c.text;
        // The whole list is compared, so exactly one error is allowed. In the include case b.ztx
        // does not exist in the folder, and yet no "Unable to open" follows: the unclosed include
        // is not carried out.
        EXPECT_EQ(textsOf(recorder, NotificationType::ScriptError), QStringList({QString::fromLatin1(c.message)}))
            << c.text;
    }
}

// ---- factory ----

TEST(ScriptFactory, EveryTypeHasItsRow)
{
    // New gives a separate element owned by the script for each call, Singleton gives the script's
    // one element, Silent gives null without a message, and Refused gives null with a message.
    enum Kind { New, Singleton, Silent, Refused };
    // By type id; singletons answer the Script's one element.
    const Kind kinds[IT_COUNT] = {
        Refused,   New, New, New, New, Silent, New, Silent, New, Singleton,  // 0-9
        New,       Singleton, Silent, New, Singleton, New, Singleton, New, New, New,  // 10-19
        Silent,    Silent, Singleton, New, Silent, New, New, New, Singleton, Silent,  // 20-29
        New,       New, Singleton, New, New, New, New, Silent, New, New,  // 30-39
        New,       New, New, New, New, Singleton, New, New, New, Silent,  // 40-49
        Singleton, New, New,  // 50-52
    };
    for (int type = 0; type < IT_COUNT; ++type) {
        NotificationRecorder recorder;
        Script script;
        script.createBuiltInObjects();
        // createElement is called here without build(), so the building state is switched on by
        // hand and off again at the end of the round.
        script.setBuilding(true);
        Element *first = script.createElement(type, QStringLiteral("x"));
        // The second name differs from the first, so a null result can't come from the rule
        // against duplicate names.
        Element *second = script.createElement(type, QStringLiteral("y"));
        const QString label = typeKeyword(type);
        switch (kinds[type]) {
        case New:
            ASSERT_NE(first, nullptr) << label.toStdString();
            EXPECT_EQ(first->type(), type) << label.toStdString();
            EXPECT_NE(first, second) << label.toStdString();
            EXPECT_TRUE(script.ownsElement(first)) << label.toStdString();
            break;
        // The second result is not checked, because singletons differ: values answers the same
        // element again, while data answers null with a message.
        // SingletonKindsFeedOneElementOrAreDefinedOnce covers both.
        case Singleton:
            ASSERT_NE(first, nullptr) << label.toStdString();
            EXPECT_EQ(first->type(), type) << label.toStdString();
            break;
        case Silent:
            EXPECT_EQ(first, nullptr) << label.toStdString();
            EXPECT_EQ(script.notifications().size(), 0) << label.toStdString();
            break;
        case Refused:
            EXPECT_EQ(first, nullptr);
            ASSERT_FALSE(script.notifications().isEmpty());
            EXPECT_EQ(script.notifications().first()->text(), QStringLiteral("Including a batch script is not supported."));
            break;
        }
        if (first) {
            // An element gets its defining file from the script at the moment it is made.
            EXPECT_EQ(first->definingFile(), script.definingFile()) << label.toStdString();
        }
        script.setBuilding(false);
    }
}

TEST(ScriptFactory, CreateElementMakesWhatTheTypesRegisteredRowMakes)
{
    const ElementTypeRow saved = elementTypeRow(IT_BLOCK);
    ASSERT_NE(saved.create, nullptr);
    // Puts the saved row back when the test ends, also when an ASSERT leaves it early. The table
    // is shared by all scripts, so a replaced row would otherwise reach the tests that follow.
    struct Restore {
        ElementTypeRow row;
        ~Restore() { registerElementTypes(&row, 1); }
    } restore{saved};
    // A lambda used as a plain function pointer can't capture, so the count has to be static. The
    // initialiser runs only once in the process, hence the separate reset on the next line for a
    // repeated test.
    static int made = 0;
    made = 0;
    const ElementTypeRow rows[] = {
        {IT_BLOCK, [](int, const QString &name) -> Element * { ++made; return new Block(name); }, nullptr,
         DuplicateIn::Blocks},
    };
    registerElementTypes(rows);
    {
        Script script;
        script.createBuiltInObjects();
        script.setBuilding(true);
        Element *block = script.createElement(IT_BLOCK, QStringLiteral("b"));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->type(), IT_BLOCK);
        EXPECT_EQ(made, 1);
        // A row with neither a creator nor a built-in makes nothing, silently.
        const ElementTypeRow blank[] = {{IT_BLOCK, nullptr, nullptr, DuplicateIn::Never}};
        // Registering replaces the type's earlier row at once, also for a script that already
        // exists.
        registerElementTypes(blank);
        EXPECT_EQ(script.createElement(IT_BLOCK, QStringLiteral("c")), nullptr);
        EXPECT_EQ(script.notifications().size(), 0);
        registerElementTypes(&saved, 1);
        ASSERT_NE(script.createElement(IT_BLOCK, QStringLiteral("d")), nullptr);
        // The count stays at 1 although another block was made, which shows that the saved creator
        // is in use again and not the counting one.
        EXPECT_EQ(made, 1);
        script.setBuilding(false);
    }
    EXPECT_EQ(elementTypeRow(IT_BLOCK).create, saved.create);
    // Ids just outside the range, -1 and IT_COUNT, are allowed here and answer a row whose
    // pointers are null.
    EXPECT_EQ(elementTypeRow(-1).create, nullptr);
    EXPECT_EQ(elementTypeRow(IT_COUNT).builtIn, nullptr);
}

TEST(ScriptFactory, SingletonKindsFeedOneElementOrAreDefinedOnce)
{
    NotificationRecorder recorder;
    Script script;
    script.createBuiltInObjects();
    script.setBuilding(true);
    // Any number of tags feed one element.
    for (int type : {IT_EXPRESSIONS, IT_PARAMETERS, IT_VALUES, IT_SYSTEMBEEP})
        EXPECT_EQ(script.createElement(type, QString()), script.createElement(type, QString())) << type;
    // The built-in beep: found under its name, and owned, so never entered a second time.
    ASSERT_NE(script.systemBeepElement(), nullptr);
    // Ownership marks the beep as already entered, so that making it again under its tag can
    // return the same element without a duplicate message.
    EXPECT_TRUE(script.systemBeepElement()->isOwned());
    EXPECT_EQ(script.objects().value(QStringLiteral("systembeep")), script.systemBeepElement());
    EXPECT_TRUE(script.notifications().isEmpty());
    // Once per script.
    for (int type : {IT_DATA, IT_DEFAULTS, IT_INSTRUCT, IT_MONKEY}) {
        // The built-in object that already exists does not count as a definition: the first tag
        // still gets an element, and only the second is refused.
        EXPECT_NE(script.createElement(type, QString()), nullptr) << type;
        EXPECT_EQ(script.createElement(type, QString()), nullptr) << type;
    }
    QStringList texts;
    for (const NotificationRef &n : script.notifications())
        texts << n->text();
    // The tags have no name, and the message keeps the space before it: "<data >", not "<data>".
    // The messages stand in the order of the loop above.
    EXPECT_EQ(texts, QStringList({"<data > is defined more than once.", "<defaults > is defined more than once.",
                                  "<instruct > is defined more than once.", "<monkey > is defined more than once."}));
    script.setBuilding(false);
}

TEST(ScriptFactory, DuplicatesAreRefusedWithinTheirGroup)
{
    struct Case {
        const char *text;
        QStringList errors;
    };
    // Names are compared without regard to case, and the message names the later element in its
    // own spelling: likert A is refused because of trial a. Kinds of one group share their names,
    // as text and picture do, while a text and a trial may both be called a. Repeated values tags
    // are no duplicates.
    const Case cases[] = {
        {"<trial a>\n/validresponse = (57)\n</trial>\n<likert A>\n</likert>\n", {"<likert A> is defined more than once."}},
        {"<text a>\n</text>\n<picture a>\n</picture>\n", {"<picture a> is defined more than once."}},
        {"<text a>\n</text>\n<trial a>\n/validresponse = (57)\n</trial>\n", {}},
        {"<block a>\n</block>\n<survey a>\n</survey>\n", {"<survey a> is defined more than once."}},
        {"<list a>\n</list>\n<counter a>\n</counter>\n", {"<counter a> is defined more than once."}},
        {"<page a>\n</page>\n<htmlpage a>\n</htmlpage>\n", {"<htmlpage a> is defined more than once."}},
        {"<textbox a>\n</textbox>\n<slider a>\n</slider>\n", {"<slider a> is defined more than once."}},
        {"<values>\n/a = 1\n</values>\n<values>\n/b = 2\n</values>\n", {}},
        {"<mouse>\n/x = 1\n</mouse>\n<display>\n</display>\n", {}},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString main = writeFile(dir.path(), QStringLiteral("main.ztx"), c.text);
        NotificationRecorder recorder;
        Script script;
        // The build must succeed exactly when the case expects no errors, so a refused duplicate
        // also fails the build.
        EXPECT_EQ(buildFile(script, main), c.errors.isEmpty()) << c.text;
        EXPECT_EQ(textsOf(recorder, NotificationType::ScriptError), c.errors) << c.text;
    }
}

TEST(ScriptFactory, ASecondDefaultsAcrossAnIncludeIsRefusedAtExtractionOnly)
{
    QTemporaryDir dir;
    writeFile(dir.path(), QStringLiteral("inc.ztx"), "<defaults>\n/txcolor = white\n</defaults>\n");
    const QString main = writeFile(dir.path(), QStringLiteral("main.ztx"),
                                   "<defaults>\n/screencolor = black\n</defaults>\n"
                                   "<include>\n/file = \"inc.ztx\"\n</include>\n");
    NotificationRecorder recorder;
    Script script;
    EXPECT_FALSE(buildFile(script, main));
    EXPECT_EQ(textsOf(recorder, NotificationType::ScriptError),
              QStringList({"<defaults > is defined more than once."}));
    // The early pass handed both bodies to the defaults element, and extraction the first again.
    QStringList names;
    for (const AttributeCommand &command : script.defaultsElement()->attributeCommands())
        names << command.name;
    // Traced through: the early pass adds screencolor from the main file and txcolor from the
    // include, then extraction adds screencolor again. The include's tag is refused at that point,
    // so no second txcolor follows.
    EXPECT_EQ(names, QStringList({"screencolor", "txcolor", "screencolor"}));
}

TEST(ScriptFactory, TwoValuesTagsFeedOneElementWhoseBodiesGoOnlyToTheEarlyPass)
{
    QTemporaryDir dir;
    writeFile(dir.path(), QStringLiteral("inc.ztx"), "<values>\n/b = 2\n</values>\n");
    const QString main = writeFile(dir.path(), QStringLiteral("main.ztx"),
                                   "<values>\n/a = 1\n</values>\n<include>\n/file = \"inc.ztx\"\n</include>\n");
    NotificationRecorder recorder;
    Script script;
    EXPECT_TRUE(buildFile(script, main));
    ASSERT_NE(script.valuesElement(), nullptr);
    EXPECT_FALSE(script.valuesElement()->hasName());
    // One command from each body. Were extraction to hand the bodies over again, as it does for
    // defaults, there would be more than two.
    EXPECT_EQ(script.valuesElement()->attributeCommands().size(), 2);
    EXPECT_EQ(script.valuesElement()->memberNames(), QStringList({"a", "b"}));
}

TEST(ScriptFactory, AStimulusNamedClearscreenReplacesTheBuiltInOne)
{
    NotificationRecorder recorder;
    Script script;
    script.createBuiltInObjects();
    // The script holds two clear screens, but the stimulus map is asked for just the one name that
    // a script's own stimulus can take.
    ASSERT_EQ(script.clearScreens().size(), 2);
    ASSERT_NE(script.stimulusMap().value(QStringLiteral("clearscreen")), nullptr);
    EXPECT_EQ(script.stimulusMap().value(QStringLiteral("clearscreen"))->type(), IT_CLEARSCREEN);
    // The name is already in the map, and still no duplicate is reported: the built-in entry gives
    // way to the script's own element, whatever its stimulus type.
    Element *text = script.createElement(IT_TEXT, QStringLiteral("clearscreen"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(script.stimulusMap().value(QStringLiteral("clearscreen")), text);
    EXPECT_EQ(script.findStimulus(QStringLiteral("clearscreen")), text);
    EXPECT_TRUE(script.notifications().isEmpty());
}

TEST(ScriptFactory, SoundsAreCounted)
{
    QTemporaryDir dir;
    const QString main = writeFile(dir.path(), QStringLiteral("main.ztx"),
                                   "<sound s1>\n</sound>\n<sound s2>\n</sound>\n<text t>\n</text>\n");
    NotificationRecorder recorder;
    Script script;
    EXPECT_TRUE(buildFile(script, main));
    // The text element in the same script does not add to the count.
    EXPECT_EQ(script.soundCount(), 2);
}

TEST(ScriptFactory, ARowOverrideSuppliesTheElementClass)
{
    QTemporaryDir dir;
    const QString main = writeFile(dir.path(), QStringLiteral("main.ztx"),
                                   "<trial t>\n/timeout = 5\n</trial>\n<trial t>\n/validresponse = (57)\n</trial>\n");
    NotificationRecorder recorder;
    Script script;
    {
        // The override lasts as long as this object, so the closing brace brings the normal trial
        // class back.
        Script::FactoryRowOverride row(IT_TRIAL, &makeRecording);
        buildFile(script, main);
    }
    // The element made under the override keeps its class after the override has ended, so the
    // cast succeeds for it.
    auto *trial = dynamic_cast<RecordingElement *>(script.findTrialElement(QStringLiteral("t")));
    ASSERT_NE(trial, nullptr);
    // Only the first trial's body was applied. The validresponse of the refused second trial does
    // not spill over into the first.
    EXPECT_EQ(trial->appliedNames(), QStringList({"timeout"}));
    // The table's duplicate rule still holds.
    EXPECT_TRUE(textsOf(recorder, NotificationType::ScriptError).contains(QStringLiteral("<trial t> is defined more than once.")));
    Script other;
    // A null cast result shows that a script made after the override gets no recording element for
    // the same type.
    EXPECT_EQ(dynamic_cast<RecordingElement *>(other.createElement(IT_TRIAL, QStringLiteral("u"))), nullptr);
}

// ---- built-in objects ----

TEST(ScriptBuiltIns, EveryScriptHasItsOwnAndThePlaceholdersOutliveIt)
{
    // Kept outside the inner block, so that it can be compared once the first script is gone.
    Element *noTrial = nullptr;
    {
        Script script;
        script.createBuiltInObjects();
        EXPECT_NE(script.computerObject(), nullptr);
        // Each script has a computer object of its own, apart from the one that instance()
        // returns.
        EXPECT_NE(script.computerObject(), Computer::instance());
        EXPECT_NE(script.dataElement(), nullptr);
        EXPECT_NE(script.defaultsElement(), nullptr);
        EXPECT_NE(script.systemBeepElement(), nullptr);
        EXPECT_NE(script.instructElement(), nullptr);
        EXPECT_NE(script.monkeyElement(), nullptr);
        for (const char *name : {"mouse", "joystick", "zentrel", "display", "script"})
            EXPECT_TRUE(script.hasObject(QString::fromLatin1(name))) << name;
        EXPECT_FALSE(script.startTimeText().isEmpty());

        noTrial = Script::noTrial();
        ASSERT_NE(noTrial, nullptr);
        ASSERT_NE(Script::noBlock(), nullptr);
        ASSERT_NE(Script::noExpt(), nullptr);
        // The placeholders belong to no script and are not entered under their names, so a
        // script's lookup can't return one as if it were a real trial, block or expt.
        for (Element *placeholder : {noTrial, Script::noBlock(), Script::noExpt()}) {
            EXPECT_FALSE(script.ownsElement(placeholder));
            EXPECT_EQ(placeholder->owningScript(), nullptr);
            EXPECT_FALSE(script.hasObject(placeholder->qualifiedName()));
        }
        EXPECT_EQ(script.findTrialElement(QStringLiteral("notrial")), nullptr);
    }
    Script next;
    next.createBuiltInObjects();
    EXPECT_EQ(Script::noTrial(), noTrial);
    // Reads the element after the first script has been destroyed, which is valid only because
    // that script never owned it.
    EXPECT_EQ(noTrial->name(), QStringLiteral("notrial"));
}

TEST(ScriptBuiltIns, AChildScriptsDefaultsTakeOverTheParents)
{
    QTemporaryDir dir;
    const QString main =
        writeFile(dir.path(), QStringLiteral("main.ztx"), "<defaults>\n/screencolor = (10, 20, 30)\n</defaults>\n");
    NotificationRecorder recorder;
    Script parent;
    ASSERT_TRUE(buildFile(parent, main));
    EXPECT_EQ(rgbText(parent.screenColor()), "10,20,30") << "the screen colour comes from the defaults";
    // The child is given no reference to the parent. The parent is still alive at this point, and
    // its defaults reach the child in createBuiltInObjects, before any text is built.
    Script child;
    child.createBuiltInObjects();
    ASSERT_NE(child.defaultsElement(), nullptr);
    // The settings are handed over, not the element: the child has a defaults element of its own
    // that holds the same commands.
    EXPECT_NE(child.defaultsElement(), parent.defaultsElement());
    ASSERT_FALSE(child.defaultsElement()->attributeCommands().isEmpty());
    EXPECT_EQ(child.defaultsElement()->attributeCommands().first().name, QStringLiteral("screencolor"));
    EXPECT_EQ(rgbText(child.screenColor()), "10,20,30");
}

TEST(ScriptBuiltIns, WithoutADefaultsTagTheScreenIsTheBuiltInWhite)
{
    QTemporaryDir dir;
    const QString main = writeFile(dir.path(), QStringLiteral("main.ztx"), "<values>\n/x = 1\n</values>\n");
    NotificationRecorder recorder;
    Script script;
    ASSERT_TRUE(buildFile(script, main));
    // Nothing in the text sets a colour and no other script is alive in this test to pass one on,
    // so the value left is the built-in one.
    EXPECT_EQ(rgbText(script.screenColor()), "255,255,255");
}

// ---- groups ----

TEST(ScriptGroups, EveryBetweenSubjectsGroupNeedsAnExpt)
{
    // What one expt is given: the groups it takes and the number of groups in all. {1} with 2
    // means group 1 out of two.
    struct ExptGroups {
        QList<int> numbers;
        int count;
    };
    struct Case {
        const char *what;
        QList<ExptGroups> expts;
        bool result;
        QStringList warnings;
    };
    // With {1} of 2 alone, group 2 has no expt and the check fails. Adding an expt with an empty
    // list and count 0 covers all groups, so the same gap disappears. {1} with count 0 covers
    // none, so beside {1} of 2 group 2 is still open. Without any count there is nothing to assign
    // and the check passes.
    const Case cases[] = {
        {"both groups", {{{1}, 2}, {{2}, 2}}, true, {}},
        {"group 2 missing", {{{1}, 2}}, false, {" /subjects: Between-subjects group 2 is unassigned."}},
        {"an expt without groups takes them all", {{{1}, 2}, {{}, 0}}, true, {}},
        {"numbers without a count assign nothing", {{{1}, 0}, {{1}, 2}}, false,
         {" /subjects: Between-subjects group 2 is unassigned."}},
        {"no groups at all", {{{}, 0}}, true, {}},
    };
    for (const Case &c : cases) {
        NotificationRecorder recorder;
        Script script;
        int index = 0;
        for (const ExptGroups &groups : c.expts) {
            // The expts are made directly, without a build, so that only the group check runs. The
            // names e0, e1 keep them from being refused as duplicates, and the row for IT_EXPT
            // makes an Expt, as the cast needs.
            auto *expt = static_cast<Expt *>(script.createElement(IT_EXPT, QStringLiteral("e%1").arg(index++)));
            expt->setGroups(groups.numbers, groups.count);
        }
        // A gap makes the check return false but is posted as a warning, not as an error.
        EXPECT_EQ(script.checkGroupAssignment(), c.result) << c.what;
        EXPECT_EQ(textsOf(recorder, NotificationType::ScriptWarning), c.warnings) << c.what;
    }
}

// ---- build ----

TEST(ScriptBuild, ABatchScriptBuildsOnlyItsBatchValuesParametersAndDefaults)
{
    QTemporaryDir dir;
    const QString main = writeFile(dir.path(), QStringLiteral("main.ztx"),
                                   "<batch>\n/file = \"one.ztx\"\n</batch>\n<values>\n/a = 1\n</values>\n"
                                   "<trial t>\n/validresponse = (57)\n</trial>\n<text s>\n</text>\n");
    NotificationRecorder recorder;
    Script script;
    // one.ztx is never written to the folder, and the build still succeeds, so the files a batch
    // names are not needed at this stage.
    EXPECT_TRUE(buildFile(script, main)) << errorsAndWarnings(recorder).join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(script.isBatch());
    EXPECT_FALSE(script.isScanningForBatch());
    ASSERT_EQ(script.batches().size(), 1);
    // A batch without a name is called by its number, like an include.
    EXPECT_EQ(script.batches().first()->name(), QStringLiteral("1"));
    EXPECT_EQ(script.runnableBatches().size(), 1);
    EXPECT_NE(script.valuesElement(), nullptr);
    // The trial and the text are left out without a message, although they are valid on their own.
    EXPECT_EQ(script.findTrialElement(QStringLiteral("t")), nullptr);
    EXPECT_EQ(script.findStimulus(QStringLiteral("s")), nullptr);
}

TEST(ScriptBuild, ABatchTagInAnIncludeFailsTheBuild)
{
    QTemporaryDir dir;
    writeFile(dir.path(), QStringLiteral("inc.ztx"), "<batch b>\n/file = \"x.ztx\"\n</batch>\n");
    const QString main = writeFile(dir.path(), QStringLiteral("main.ztx"), "<include>\n/file = \"inc.ztx\"\n</include>\n");
    NotificationRecorder recorder;
    Script script;
    EXPECT_FALSE(buildFile(script, main));
    // The batch tag in the include is refused before it can turn the including script into a batch
    // script.
    EXPECT_FALSE(script.isBatch());
    EXPECT_EQ(textsOf(recorder, NotificationType::ScriptError),
              QStringList({"Including a batch script is not supported."}));
}

TEST(ScriptBuild, MessagesArePostedUnderTheirDefinitionLinesAndOnlyErrorsCount)
{
    QTemporaryDir dir;
    // Gives one message of each kind: the include has a precondition but no file, an error, and
    // the trial has words before its first attribute, a warning.
    const QString main = writeFile(dir.path(), QStringLiteral("main.ztx"),
                                   "<include>\n/precondition = 1\n</include>\n"
                                   "<trial x>\nleading words /timeout = 5\n</trial>\n");
    NotificationRecorder recorder;
    Script script;
    EXPECT_FALSE(buildFile(script, main));
    EXPECT_EQ(script.errorCount(), 1);
    EXPECT_FALSE(script.isBuilding());
    // Each header line is followed by its element's own message.
    const QList<NotificationRef> &all = recorder.all();
    // Finds the header line and returns the message right after it, or null when the header is
    // missing or is the last message. The loop stops one short so that i + 1 stays in range. The
    // pointer is valid as long as the recorder holds its list.
    auto after = [&all](const QString &header) -> const Notification * {
        for (int i = 0; i + 1 < all.size(); ++i) {
            if (all.at(i)->type() == NotificationType::Text && all.at(i)->text().trimmed() == header)
                return &*all.at(i + 1);
        }
        return nullptr;
    };
    const Notification *includeMessage = after(QStringLiteral("<include 1>"));
    const Notification *trialMessage = after(QStringLiteral("<trial x>"));
    ASSERT_NE(includeMessage, nullptr);
    ASSERT_NE(trialMessage, nullptr);
    EXPECT_EQ(includeMessage->type(), NotificationType::ScriptError);
    EXPECT_EQ(trialMessage->type(), NotificationType::ScriptWarning);
    EXPECT_TRUE(trialMessage->text().contains(QLatin1String("leading words"))) << trialMessage->text().toStdString();
    // The build's own texts, posted at once.
    QStringList bold;
    for (const QString &text : textsOf(recorder, NotificationType::ScriptBold))
        bold << text.trimmed();
    // After the capability report's own lines.
    bold = bold.mid(bold.indexOf(QStringLiteral("Building Experiment...")));
    // The sequence is compared exactly, so another bold line or a changed order fails the test.
    // The extraction line carries the full path of the main file.
    EXPECT_EQ(bold, QStringList({"Building Experiment...", QStringLiteral("Extracting elements from %1...").arg(main),
                                 "Parsing elements...", "Results..."}));
    for (const NotificationRef &n : recorder.all()) {
        if (n->type() == NotificationType::ScriptBold) {
            // A bold line belongs to the build as a whole, so it has code 0 and -1 in place of an
            // element type.
            EXPECT_EQ(n->code(), 0);
            EXPECT_EQ(n->elementType(), -1);
        }
    }
}

// Every build opens with the machine's capability lines, before its own; their warnings are
// collected for the error report like the script's.
TEST(ScriptBuild, OpensWithTheCapabilityReport)
{
    QTemporaryDir dir;
    const QString main = writeFile(dir.path(), QStringLiteral("main.ztx"), "<values>\n/x = 1\n</values>\n");
    QList<NotificationRef> report;
    {
        NotificationRecorder recorder;
        // The report is taken by itself first, to have something to compare with. Its recorder
        // ends with the block, before the one for the build is set up.
        reportSystemCapabilities();
        report = recorder.all();
    }
    // The checks below read entries 1 and 2, so fewer than three lines must stop the test here.
    ASSERT_GE(report.size(), 3);
    {
        NotificationRecorder recorder;
        Script script;
        ASSERT_TRUE(buildFile(script, main));
        const QList<NotificationRef> &posted = recorder.all();
        ASSERT_GT(posted.size(), report.size());
        for (int i = 0; i < report.size(); ++i) {
            EXPECT_EQ(posted.at(i)->type(), report.at(i)->type()) << i;
            EXPECT_EQ(posted.at(i)->text().toStdString(), report.at(i)->text().toStdString()) << i;
        }
        EXPECT_EQ(posted.at(1)->text().trimmed(), QStringLiteral("Checking system capabilities..."));
        EXPECT_TRUE(posted.at(2)->text().startsWith(QStringLiteral("Timer resolution: ")));
        // The entry right after the report is the build's first line, so nothing is posted between
        // the two.
        EXPECT_EQ(posted.at(report.size())->text().trimmed(), QStringLiteral("Building Experiment..."));
    }
    // The runtime's own handler: what the error report is made from.
    clearCollectedNotifications();
    {
        Script script;
        ASSERT_TRUE(buildFile(script, main));
    }
    QStringList collected;
    for (const NotificationRef &n : collectedNotifications())
        collected << n->text();
    // Only the report's warnings are looked for; its plain lines need not be collected.
    for (const NotificationRef &line : report) {
        if (line->type() == NotificationType::ScriptWarning)
            EXPECT_TRUE(collected.contains(line->text())) << line->text().toStdString();
    }
    // The collection outlives the scripts, so it is emptied again for the tests that follow.
    clearCollectedNotifications();
}

TEST(ScriptBuild, ElementsAreParsedByKindNotByTextOrder)
{
    QTemporaryDir dir;
    const QString main = writeFile(dir.path(), QStringLiteral("main.ztx"),
                                   "<expt e>\n</expt>\n<block b>\n</block>\n<trial t>\n/validresponse = (57)\n</trial>\n"
                                   "<response r>\n</response>\n<text s>\n</text>\n<list l>\n</list>\n"
                                   "<item i>\n</item>\n<page p>\n</page>\n<textbox q>\n</textbox>\n");
    NotificationRecorder recorder;
    Script script;
    // The list is static and may still hold names from an earlier run of this test.
    ParseOrderElement::order().clear();
    // An override ends with its object. Declared inside the loop, each would be gone before the
    // build starts, so the vector keeps them all until the test returns.
    std::vector<std::unique_ptr<Script::FactoryRowOverride>> rows;
    for (int type : {IT_EXPT, IT_BLOCK, IT_TRIAL, IT_RESPONSE, IT_TEXT, IT_LIST, IT_ITEM, IT_PAGE, IT_TEXTBOX})
        rows.push_back(std::make_unique<Script::FactoryRowOverride>(type, &makeParseOrder));
    buildFile(script, main);
    // The text puts the expt first and the items near the end, while the parse goes from small
    // parts to what uses them: items, lists, stimuli, responses, trials, blocks. The page, written
    // before the textbox, comes last of all.
    EXPECT_EQ(ParseOrderElement::order(),
              QStringList({"item.i", "list.l", "text.s", "response.r", "trial.t", "block.b", "textbox.q",
                           "expt.e", "page.p"}));
}

TEST(ScriptBuild, EveryExampleBuildsWithoutErrors)
{
    const QString examples = QStringLiteral(ZT_TEST_SOURCE_DIR "/../examples");
    QStringList scripts;
    for (const QString &name : QDir(examples).entryList({"*.ztx"}, QDir::Files))
        scripts << QDir(examples).filePath(name);
    // From a folder only its main.ztx is built; other scripts in it are not built on their own.
    for (const QString &folder : QDir(examples).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString main = QDir(examples).filePath(folder + QStringLiteral("/main.ztx"));
        if (QFileInfo::exists(main))
            scripts << main;
    }
    // Without this check a moved or empty examples folder would leave the loop nothing to do and
    // the test would pass.
    ASSERT_GE(scripts.size(), 2);
    // The web example includes its trials from the stand-in at the address its README names.
    StandinServer::Options options;
    options.port = 8765;
    StandinServer server(QDir(examples).filePath(QStringLiteral("web")), options);
    // The pad example's xid stimuli look for their pad as they are built.
    FakePad pad;
    ASSERT_TRUE(pad.isRunning());
    pad.listInSettings();
    // The eye-tracker example loads the test tracker as its README says.
    qputenv("ZTEYETRACKERS", QByteArray(ZT_TEST_EYETRACKERS_DIR));
    for (const QString &path : scripts) {
        if (path.endsWith(QLatin1String("/web-include.ztx")) && !server.isRunning())
            continue;  // port 8765 is taken: nothing to build it from
        NotificationRecorder recorder;
        Script script;
        EXPECT_TRUE(buildFile(script, path)) << path.toStdString() << ": "
                                             << errorsAndWarnings(recorder).join(QLatin1Char('|')).toStdString();
    }
    // The variable, the device scanner and the port setting outlast this test, so each is cleared
    // for the tests that follow.
    qunsetenv("ZTEYETRACKERS");
    XIDDeviceScanner::GetDeviceScanner().clear();
    setSettingValue(SettingKey::ResponsePadPorts, QStringList());
}

TEST(ScriptBuiltIns, AScriptWithoutADataElementRecordsThroughTheDefaultOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char *text;
        bool separateFiles;
    };
    const Case cases[] = {
        {"<values>\n/x = 1\n</values>\n", true},
        // A declared data element is that same element, with its settings.
        {"<data>\n/separatefiles = false\n</data>\n", false},
    };
    for (const Case &c : cases) {
        clearRootScriptPath();
        Script script;
        // The file is never written: the text goes straight to build, and the path only tells the
        // script where it is. That is why the steps are taken here one by one instead of through
        // buildFile, which reads from disk.
        const QString path = dir.filePath(QStringLiteral("study.ztx"));
        script.setScriptPath(path);
        script.createBuiltInObjects();
        // Taken before the build, so that the later comparison shows whether a data tag configures
        // this element or replaces it.
        DataManager *made = script.dataElement();
        ASSERT_NE(made, nullptr);
        ASSERT_TRUE(script.build(path, QString::fromLatin1(c.text))) << c.text;
        EXPECT_EQ(script.dataElement(), made) << c.text;
        EXPECT_EQ(made->type(), IT_DATA);
        EXPECT_TRUE(made->isRecording()) << c.text;
        // Without a data tag the element writes separate files; the tag in the second case
        // switches that off on the same element.
        EXPECT_EQ(made->isSeparateFiles(), c.separateFiles) << c.text;
    }
}
