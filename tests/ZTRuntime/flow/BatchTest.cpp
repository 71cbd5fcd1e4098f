// The batch element from small script files: its file list (with the refusal of a file that
// would run inside itself), folder search, properties, group selection and script order; and
// batch scripts run whole under the automatic responder.
#include "flow/Batch.h"
#include "app/Environment.h"
#include "flow/List.h"
#include "script/Notification.h"
#include "net/Path.h"
#include "values/RandomGenerator.h"
#include "script/Runtime.h"
#include "script/Script.h"
#include "values/ScriptExpression.h"
#include "script/ScriptLoad.h"
#include "model/ZTKeywords.h"

#include "support/NotificationRecorder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>

using namespace zentrel;

// Its own namespace: the sources of a test executable are compiled in batches.
namespace batchtest {

// Creates missing folders and replaces an existing file, so a loop can rewrite the same script.
// The default text is an empty values element, for tests that only need the file to be there. The
// file is closed, and so fully written, when the function returns.
QString writeFile(const QString &folder, const QString &name, const QByteArray &text = "<values>\n</values>\n")
{
    const QString path = QDir(folder).filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    return path;
}

// Resolves links and dots, and gives an empty string for a path that does not exist. Expected
// paths go through it because the temporary folder may itself lie behind a link.
QString canonical(const QString &path) { return QFileInfo(path).canonicalFilePath(); }

// A batch script read and built from its file, as the loader does.
class BuiltBatch
{
public:
    // The path is set and the built-in objects exist before the build, since the elements need
    // both: a /file is resolved against the folder of the script. The result is kept in built
    // instead of being checked here, because one test expects a failed build.
    explicit BuiltBatch(const QString &path)
    {
        clearRootScriptPath();
        QString text;
        EXPECT_TRUE(Path::readScriptText(text, path, QString()));
        script.setScriptPath(path);
        script.createBuiltInObjects();
        built = script.build(path, text);
    }

    // Batches count from 0 in script order. An index past the end gives a null pointer, which is
    // why tests check the result before using it.
    Batch *batch(int i = 0) const { return static_cast<Batch *>(script.batches().value(i)); }
    QStringList texts(NotificationType type) const
    {
        QStringList out;
        for (const NotificationRef &n : recorder.all()) {
            if (n->type() == type)
                out << n->text();
        }
        return out;
    }
    QStringList errors() const { return texts(NotificationType::ScriptError); }
    // Every path the selection gives, until it gives none (at most limit).
    QStringList selectAll(int limit = 10)
    {
        QStringList names;
        for (int i = 0; i < limit; ++i) {
            const QString path = batch()->selectNextScript();
            if (path.isEmpty())
                break;
            names << QFileInfo(path).fileName();
        }
        return names;
    }
    // Parses in the context of the first batch, so names such as values.seen are looked up in the
    // script under test.
    QString evaluate(const QString &text)
    {
        ScriptExpression expression;
        EXPECT_TRUE(expression.parse(batch(), text)) << text.toStdString();
        return expression.evaluate().toString();
    }

    // Declared before script, so it is constructed earlier and destroyed later, and is there for
    // the whole life of the script.
    NotificationRecorder recorder;
    Script script;
    bool built = false;
};

class BatchElement : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The application info belongs to the process, not to the test. The value 0 stands for the
        // desktop, where folders are allowed, and TearDown puts it back because one test changes
        // it.
        setApplicationInfo(0, QStringLiteral("6.6.1"));
    }
    void TearDown() override { setApplicationInfo(0, QStringLiteral("6.6.1")); }
    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }

    QTemporaryDir dir;
};

// Searched for as a part of the message, so the text in front of it is left open.
const char *const kRecursion = "is already in list. This is an infinite recursion.";

TEST_F(BatchElement, EachSpellingOfItsOwnFileIsRefusedAndTheOthersAreAdded)
{
    writeFile(dir.path(), QStringLiteral("c1.ztx"));
    // A file of its own, not the batch: names are compared as the file system does.
    writeFile(dir.path(), QStringLiteral("BATCH.ztx"));
    // The folder has to exist, or "sub/../batch.ztx" would not lead to a real file.
    QDir(dir.path()).mkpath(QStringLiteral("sub"));
    // Four of the six lines name the batch itself: plainly, with "./", through a link and through
    // a subfolder. The other two are different files and must stay in the list.
    const QString batchPath = writeFile(dir.path(), QStringLiteral("batch.ztx"),
                                        "<batch b>\n"
                                        "/file = \"batch.ztx\"\n/file = \"./batch.ztx\"\n"
                                        "/file = \"alias.ztx\"\n/file = \"sub/../batch.ztx\"\n"
                                        "/file = \"c1.ztx\"\n/file = \"BATCH.ztx\"\n"
                                        "</batch>\n");
    // The link is made after the file it points to and before the build, which is when the file
    // list is checked.
    ASSERT_TRUE(QFile::link(batchPath, path(QStringLiteral("alias.ztx"))));
    BuiltBatch b(batchPath);
    // Reported against the batch and its /file, without failing the build.
    EXPECT_TRUE(b.built);
    ASSERT_NE(b.batch(), nullptr);
    QStringList names;
    for (const QString &file : b.batch()->files())
        names << QFileInfo(file).fileName();
    EXPECT_EQ(names, QStringList({"c1.ztx", "BATCH.ztx"}));
    int refused = 0;
    for (const NotificationRef &n : b.recorder.all()) {
        if (n->text().contains(QLatin1String(kRecursion))) {
            ++refused;
            EXPECT_EQ(n->type(), NotificationType::ScriptError);
            EXPECT_EQ(n->elementName(), QStringLiteral("b"));
            EXPECT_EQ(n->attributeName(), QStringLiteral("file"));
        }
    }
    // One refusal for each spelling, so none is dropped silently or reported twice.
    EXPECT_EQ(refused, 4);
    // The refusals do not disable the batch, since it still has two files to run.
    EXPECT_EQ(b.script.runnableBatches().size(), 1);
}

TEST_F(BatchElement, AFolderTreeAddsItsScriptsInSortedOrderAndTheWalkEnds)
{
    const QString tree = path(QStringLiteral("tree"));
    writeFile(tree, QStringLiteral("a.ztx"));
    writeFile(tree, QStringLiteral("B.ZTXC"));
    writeFile(tree, QStringLiteral("c.txt"));
    writeFile(tree, QStringLiteral("sub/d.exp"));
    // The link leads from sub back to the top of the tree. A walk that followed it without
    // remembering where it had been would not end.
    ASSERT_TRUE(QFile::link(tree, QDir(tree).filePath(QStringLiteral("sub/loop"))));
    // The batch file lies in the folder it searches, so the search finds the batch itself as well.
    const QString batchPath = writeFile(tree, QStringLiteral("batch.ztx"), "<batch>\n/directory = \".\"\n</batch>\n");
    BuiltBatch b(batchPath);
    EXPECT_TRUE(b.built);
    ASSERT_NE(b.batch(), nullptr);
    // c.txt is left out for its extension, while B.ZTXC counts in spite of its capitals. Having a
    // before B shows that the order ignores case, since 'B' comes before 'a' by character code.
    EXPECT_EQ(b.batch()->files(), QStringList({canonical(QDir(tree).filePath(QStringLiteral("a.ztx"))),
                                               canonical(QDir(tree).filePath(QStringLiteral("B.ZTXC"))),
                                               canonical(QDir(tree).filePath(QStringLiteral("sub/d.exp")))}));
    // Exactly one refusal, for batch.ztx. A second one would mean that the walk had come through
    // the loop again.
    EXPECT_EQ(b.errors().filter(QLatin1String(kRecursion)).size(), 1);
    // The selector holds one item per file.
    EXPECT_EQ(b.selectAll(), QStringList({"a.ztx", "B.ZTXC", "d.exp"}));
}

TEST_F(BatchElement, OutsideTheDesktopAFolderIsRefusedForWebDirectories)
{
    writeFile(dir.path(), QStringLiteral("a.ztx"));
    const QString batchPath = writeFile(dir.path(), QStringLiteral("batch.ztx"), "<batch b>\n/directory = \".\"\n</batch>\n");
    // Set after the files are written and before the build, because the build is what checks it.
    setApplicationInfo(5, QStringLiteral("6.6.1"));
    BuiltBatch b(batchPath);
    // Unlike a file that names the batch itself, this error fails the build. The batch object
    // still exists, with an empty file list.
    EXPECT_FALSE(b.built);
    EXPECT_EQ(b.errors(), QStringList({"This attribute is not valid for web directories."}));
    ASSERT_NE(b.batch(), nullptr);
    EXPECT_TRUE(b.batch()->files().isEmpty());
    // The attribute name travels beside the text in the notification, so it is looked for
    // separately.
    bool named = false;
    for (const NotificationRef &n : b.recorder.all())
        named = named || n->attributeName() == QLatin1String("directory");
    EXPECT_TRUE(named);
}

TEST_F(BatchElement, PropertiesTakeIndexesFromZero)
{
    // None of these files or folders is created. The lists take the names without asking whether
    // they exist.
    const QString batchPath = writeFile(dir.path(), QStringLiteral("batch.ztx"),
                                        "<batch b>\n/file = \"c1.ztx\"\n/file = \"c2.ztx\"\n"
                                        "/directory = \"runs\"\n/subjects = (1 2 of 4)\n</batch>\n");
    BuiltBatch b(batchPath);
    Batch *batch = b.batch();
    ASSERT_NE(batch, nullptr);
    const QString folder = b.script.currentFolder();
    // Turns a false return into a marker text, so that failures and values fit into one table.
    auto read = [batch](int id, int index) {
        ScriptValue value;
        return batch->getProperty(id, value, index) ? value.toString() : QStringLiteral("<fails>");
    };
    // Valid indexes run from 0 to the size less one. Both -1 and the first index past the end fail
    // for lists, while the group count has no list behind it and is read with -1.
    const struct {
        int id;
        int index;
        QString expected;
    } reads[] = {
        {PROP_FILE, 0, Path::resolvePath(QStringLiteral("c1.ztx"), folder)},
        {PROP_FILE, 1, Path::resolvePath(QStringLiteral("c2.ztx"), folder)},
        {PROP_FILE, 2, QStringLiteral("<fails>")},
        {PROP_FILE, -1, QStringLiteral("<fails>")},
        {PROP_DIRECTORY, 0, Path::resolvePath(QStringLiteral("runs"), folder)},
        {PROP_DIRECTORY, 1, QStringLiteral("<fails>")},
        {PROP_DIRECTORY, -1, QStringLiteral("<fails>")},
        {PROP_GROUPCOUNT, -1, QStringLiteral("4")},
    };
    for (const auto &r : reads)
        EXPECT_EQ(read(r.id, r.index), r.expected) << r.id << " " << r.index;

    // The rows run in order on the same batch, so each one builds on those before it. For writing,
    // -1 means append, an index in use replaces, and any other index is refused.
    const struct {
        int id;
        const char *value;
        int index;
        bool accepted;
    } writes[] = {
        {PROP_DIRECTORY, "more", -1, true},      // appends
        {PROP_DIRECTORY, "first", 0, true},      // replaces
        {PROP_DIRECTORY, "none", 5, false},
        {PROP_FILE, "c3.ztx", -1, true},         // added, resolved
        {PROP_FILE, "./c1.ztx", 0, true},        // replaced as written
        {PROP_FILE, "c9.ztx", 7, false},
        {PROP_FILE, "batch.ztx", -1, false},     // the batch itself
    };
    for (const auto &w : writes)
        EXPECT_EQ(batch->setProperty(w.id, ScriptValue(QString::fromLatin1(w.value)), w.index), w.accepted)
            << w.value;
    // The folders go from runs to runs, more and then to first, more. The refused writes with
    // index 5 and 7, and the one naming the batch, have left no trace in either list.
    EXPECT_EQ(batch->folders(), QStringList({QStringLiteral("first"), QStringLiteral("more")}));
    EXPECT_EQ(batch->files(), QStringList({QStringLiteral("./c1.ztx"), Path::resolvePath(QStringLiteral("c2.ztx"), folder),
                                          Path::resolvePath(QStringLiteral("c3.ztx"), folder)}));

    // Subject 2 with 4 groups gives group 2, which the expression below must read back.
    batch->assignGroup(QString(), QStringLiteral("2"), QString(), 1);
    batch->setCurrentScript(QStringLiteral("c2.ztx"));
    EXPECT_EQ(b.evaluate(QStringLiteral("batch.b.currentgroupnumber")), QStringLiteral("2"));
    EXPECT_EQ(b.evaluate(QStringLiteral("batch.b.currentscript")), QStringLiteral("c2.ztx"));
}

TEST_F(BatchElement, GroupsSelectTheBatchForSomeSubjectsOnly)
{
    const QString batchPath = writeFile(dir.path(), QStringLiteral("batch.ztx"),
                                        "<batch b>\n/file = \"c1.ztx\"\n/subjects = (2 of 4)\n</batch>\n"
                                        "<batch all>\n/file = \"c1.ztx\"\n</batch>\n");
    BuiltBatch b(batchPath);
    // Groups count from 1 and wrap around: with 4 groups, subject 6 gives 2, and subject 4 gives
    // 4, not 0. The batch runs for group 2 only.
    const struct {
        const char *subject;
        int group;
        bool selected;
    } cases[] = {{"2", 2, true}, {"6", 2, true}, {"3", 3, false}, {"4", 4, false}, {"1", 1, false}};
    for (const auto &c : cases) {
        b.batch(0)->assignGroup(QString(), QString::fromLatin1(c.subject), QString(), 1);
        EXPECT_EQ(b.batch(0)->currentGroupNumber(), c.group) << c.subject;
        EXPECT_EQ(b.batch(0)->isSelectedForGroup(), c.selected) << c.subject;
        // Without groups a batch is selected for everybody, and its count of 0 gives 0.
        b.batch(1)->assignGroup(QString(), QString::fromLatin1(c.subject), QString(), 1);
        EXPECT_EQ(b.batch(1)->currentGroupNumber(), 0);
        EXPECT_TRUE(b.batch(1)->isSelectedForGroup());
    }
}

TEST_F(BatchElement, TheSelectionModeOrdersTheScripts)
{
    const QByteArray files = "/file = \"c1.ztx\"\n/file = \"c2.ztx\"\n/file = \"c3.ztx\"\n";
    const struct {
        const char *mode;
        QStringList expected;
    } cases[] = {
        {"", {"c1.ztx", "c2.ztx", "c3.ztx"}},
        {"/selectionmode = sequence\n", {"c1.ztx", "c2.ztx", "c3.ztx"}},
        // An expression choosing the second position runs that file while files remain unrun.
        {"/selectionmode = 2\n", {"c2.ztx", "c2.ztx", "c2.ztx"}},
        // One pointing outside the pool selects nothing, not the first file.
        {"/selectionmode = 9\n", {}},
    };
    for (const auto &c : cases) {
        const QString batchPath = writeFile(dir.path(), QStringLiteral("batch.ztx"),
                                            "<batch b>\n" + files + c.mode + "</batch>\n");
        BuiltBatch b(batchPath);
        // Three is the number of files, enough to see a full sequence. It also ends the case where
        // position 2 is chosen again and again.
        EXPECT_EQ(b.selectAll(3), c.expected) << c.mode;
    }
    // A fixed seed makes the random order the same on each run.
    RandomGenerator::setSeedBaseForTesting(11);
    {
        const QString batchPath =
            writeFile(dir.path(), QStringLiteral("batch.ztx"), "<batch b>\n" + files + "/selectionmode = random\n</batch>\n");
        BuiltBatch b(batchPath);
        // The default limit of 10 is more than the three files, so a file given twice would show
        // up as a fourth name.
        QStringList order = b.selectAll();
        EXPECT_EQ(order.size(), 3);
        EXPECT_FALSE(b.batch()->hasScriptsLeft());
        // Sorting removes the order on purpose. What must hold is that each file comes exactly
        // once, not which one comes first.
        std::sort(order.begin(), order.end());
        EXPECT_EQ(order, QStringList({"c1.ztx", "c2.ztx", "c3.ztx"}));
    }
    // The seed setting is global to the process, so it is taken back for the tests that follow.
    RandomGenerator::clearSeedBaseForTesting();
}

TEST_F(BatchElement, OnScriptBeginReadsTheCurrentScript)
{
    const QString batchPath = writeFile(dir.path(), QStringLiteral("batch.ztx"),
                                        "<values>\n/seen = \"\"\n/ended = 0\n</values>\n"
                                        "<batch b>\n/file = \"c1.ztx\"\n"
                                        "/onscriptbegin = [values.seen = batch.b.currentscript]\n"
                                        "/onscriptend = [values.ended = values.ended + 1]\n</batch>\n");
    BuiltBatch b(batchPath);
    ASSERT_TRUE(b.built) << b.errors().join(QLatin1Char('|')).toStdString();
    // The current script has to be set before the event fires, because /onscriptbegin reads it at
    // that moment.
    b.batch()->setCurrentScript(QStringLiteral("c1.ztx"));
    b.batch()->fireOnScriptBegin();
    EXPECT_EQ(b.evaluate(QStringLiteral("values.seen")), QStringLiteral("c1.ztx"));
    b.batch()->fireOnScriptEnd();
    // Fired twice so that ended goes 0, 1, 2, which shows that the value is kept between events.
    b.batch()->fireOnScriptEnd();
    EXPECT_EQ(b.evaluate(QStringLiteral("values.ended")), QStringLiteral("2"));
}

// A small complete script with one text, one trial and one block. The %1 is replaced by the name
// of the script, and the timeout bounds the trial if no response comes.
const char kOneTrial[] = "<text word>\n/items = (\"%1\")\n</text>\n"
                         "<trial t>\n/stimulusframes = [1 = word]\n/validresponse = (\" \")\n/timeout = 2000\n</trial>\n"
                         "<block main>\n/trials = [1 = t]\n</block>\n";

class BatchRun : public BatchElement
{
protected:
    void SetUp() override
    {
        BatchElement::SetUp();
        // run() builds its own script, so there is no recorder to ask. With no handler set, the
        // tests read the messages from the collected lists, which are emptied here because earlier
        // tests may have filled them.
        setNotificationHandler(nullptr);
        clearCollectedNotifications();
        clearCollectedErrorTexts();
        for (const char *name : {"first", "second"})
            writeFile(dir.path(), QStringLiteral("%1.ztx").arg(QLatin1String(name)),
                      QString::fromLatin1(kOneTrial).arg(QLatin1String(name)).toUtf8());
    }
    // Runs a script file from start to end with the automatic responder "monkey", so no person has
    // to answer. The tests expect 0 for a run that went through.
    int run(const QString &script)
    {
        QString finishPage;
        return runScriptFile(3, QStringLiteral("exp"), QStringLiteral("Name"), script, QString(), QStringLiteral("1"),
                             QString(), QStringLiteral("monkey"), QString(), finishPage, QString(), QString(),
                             QString(), true);
    }
    // The raw data files left in the data folder, oldest first.
    QStringList dataFiles() const
    {
        QStringList files = QDir(path(QStringLiteral("data"))).entryList({QStringLiteral("*.ztdat")}, QDir::Files);
        // The names end in the start time, so the order of the times is the order of the runs.
        std::sort(files.begin(), files.end(), [](const QString &a, const QString &b) {
            // Compares only the part after the last underscore. Sorting by the whole name would
            // put "first" before "second" whatever the real order was, and the test for the order
            // could not fail.
            return a.section(QLatin1Char('_'), -1) < b.section(QLatin1Char('_'), -1);
        });
        return files;
    }
};

TEST_F(BatchRun, ABatchOfTwoScriptsRunsBothInOrder)
{
    const QString batchPath = writeFile(dir.path(), QStringLiteral("batch.ztx"),
                                        "<batch>\n/file = \"first.ztx\"\n/file = \"second.ztx\"\n</batch>\n");
    EXPECT_EQ(run(batchPath), 0);
    const QStringList files = dataFiles();
    // An ASSERT, because at(0) and at(1) below need both entries to exist.
    ASSERT_EQ(files.size(), 2) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(files.at(0).startsWith(QLatin1String("first"))) << files.at(0).toStdString();
    EXPECT_TRUE(files.at(1).startsWith(QLatin1String("second"))) << files.at(1).toStdString();
}

TEST_F(BatchRun, EverySpellingOfTheBatchItselfIsRefusedAndTheOtherFileRuns)
{
    QDir(dir.path()).mkpath(QStringLiteral("sub"));
    const QString batchPath = writeFile(dir.path(), QStringLiteral("batch.ztx"),
                                        "<batch>\n/file = \"batch.ztx\"\n/file = \"./batch.ztx\"\n"
                                        "/file = \"sub/../batch.ztx\"\n/file = \"alias.ztx\"\n"
                                        "/file = \"first.ztx\"\n</batch>\n");
    ASSERT_TRUE(QFile::link(batchPath, path(QStringLiteral("alias.ztx"))));
    // The four refusals are reported but do not make the run fail.
    EXPECT_EQ(run(batchPath), 0);
    EXPECT_EQ(collectedErrorTexts().filter(QLatin1String(kRecursion)).size(), 4);
    const QStringList files = dataFiles();
    // One data file means that one script ran. The batch did not start itself under any of its
    // names.
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.at(0).startsWith(QLatin1String("first")));
}

} // namespace batchtest
