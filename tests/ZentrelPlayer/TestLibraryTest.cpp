// The test record and the library: names and hash, the finish-page rule, the JSON rules, the
// protected pass phrase, loading the library and its order.
#include "ZTPTest.h"
#include "ZTPTestManager.h"

#include "app/Environment.h"
#include "platform/ProtectedText.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace test_library_test {

using zentrel::ZTPTest;

// The fixed ids matter to other tests: FinalFinishPage matches query values against s1 and g1, and
// OfflineBoxNeedsAServiceHomeServer relies on home.example as the home server. With no parent the
// caller holds the only pointer, so tests put it in a unique_ptr or hand it to the manager's
// addTest.
ZTPTest *launchTest(int account, const QString &experiment, const QString &finishPage = QString(),
                    QObject *parent = nullptr, const QString &monkeyMode = QStringLiteral("human"))
{
    return new ZTPTest(account, experiment, QStringLiteral("g1"), QStringLiteral("s1"), QStringLiteral("x1"),
                       monkeyMode, finishPage, QStringLiteral("home.example"), QString(),
                       QStringLiteral("https://data.example/in"), parent);
}

// Gives empty bytes when the file can't be opened, so a missing file and an empty one look alike.
// Callers therefore also check for something that must be present.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// WriteOnly truncates, so writing to a path again replaces the old record whole. The file is
// closed when the helper returns, before a caller loads it. A failed ASSERT leaves only this
// helper, not the calling test.
void writeJson(const QString &path, const QJsonObject &json)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(json).toJson());
}

// A record that loads as it stands, with an empty sessionId and neither valueStyle nor
// encryptionKey. LoadRules breaks one aspect of it per case, so a key that load comes to require
// has to be added here too.
QJsonObject validRecord(const QString &experimentId)
{
    QJsonObject run{{"subjectId", "s"}, {"groupId", "g"}, {"sessionId", ""}, {"version", "6.6.1"},
                    {"when", "2026-01-02T03:04:05"}};
    return QJsonObject{{"accountId", 7},           {"experimentId", experimentId}, {"experimentName", "E"},
                       {"monkeyMode", "human"},    {"finishPageGroupId", "g"},     {"finishPageSubjectId", "s"},
                       {"runHistory", QJsonArray{run}}};
}

} // namespace test_library_test

using namespace test_library_test;

TEST(TestLibrary, NamesAndHashFromTheExperimentId)
{
    // A purely numeric id is its own script name and yields no URL, but the experiment name still
    // gets some text.
    std::unique_ptr<ZTPTest> numeric(launchTest(233, QStringLiteral("1234"), QStringLiteral("https://example.org/done?x=1")));
    EXPECT_EQ(numeric->scriptName(), QStringLiteral("1234"));
    EXPECT_TRUE(numeric->scriptUrl().isEmpty());
    EXPECT_FALSE(numeric->experimentName().isEmpty());
    // The account's low eight bits as one character, the finish page without its query.
    EXPECT_EQ(numeric->scriptHash(), QStringLiteral("acbafa9bb4f537aca3cd22462d8362bd"));
    // 489 is 256 + 233, so its low eight bits equal those of account 233 and the hash is the same;
    // 234 differs in those bits and must give another hash. The page is passed here without ?x=1,
    // the form the record hashes.
    EXPECT_EQ(ZTPTest::computeScriptHash(QStringLiteral("1234"), 489, QStringLiteral("https://example.org/done")),
              numeric->scriptHash());
    EXPECT_NE(ZTPTest::computeScriptHash(QStringLiteral("1234"), 234, QStringLiteral("https://example.org/done")),
              numeric->scriptHash());

    std::unique_ptr<ZTPTest> url(launchTest(1, QStringLiteral("https://h.example/a/study.old.ztx")));
    // The name ends at the first dot of the file name, not the last: study.old.ztx gives study,
    // while the URL keeps the full file name.
    EXPECT_EQ(url->scriptName(), QStringLiteral("study"));
    EXPECT_EQ(url->experimentName(), QStringLiteral("study"));
    EXPECT_EQ(url->scriptUrl(), QStringLiteral("https://h.example/a/study.old.ztx"));
    EXPECT_EQ(url->cacheName(), QStringLiteral("study_") + url->scriptHash());
}

TEST(TestLibrary, FinalFinishPage)
{
    struct Case {
        const char *page;
        const char *expected;
    } cases[] = {
        {"", ""},
        {"https://f.example/end", "https://f.example/end"},
        {"https://f.example/end?subjectId=&GroupId=&SessionId=", "https://f.example/end?subjectId=S&GroupId=G&SessionId=X"},
        // The group comes first: passed over while the walk looks for the subject.
        {"https://f.example/end?GroupId=&subjectId=", "https://f.example/end?GroupId=&subjectId=S"},
        // A value equal to the link's subject id is the subject, whatever its key.
        {"https://f.example/end?p=s1&q=g1", "https://f.example/end?p=S&q=G"},
        {"https://f.example/end?subjectId=<%script.subjectid%>", "https://f.example/end?subjectId=%3C%25script.subjectid%25%3E"},
    };
    for (const Case &c : cases) {
        std::unique_ptr<ZTPTest> test(launchTest(1, QStringLiteral("5"), QLatin1String(c.page)));
        // The ids passed in are G, S and X, unlike the link's g1, s1 and x1, so the result shows
        // which values were replaced. A value is filled in when it is empty under a known key or
        // equals the link's id. The <%script.subjectid%> text is neither, so it stays and is only
        // percent-encoded, although its key is subjectId.
        EXPECT_EQ(test->finalFinishPage(QStringLiteral("G"), QStringLiteral("S"), QStringLiteral("X")), QLatin1String(c.expected))
            << c.page;
    }
}

TEST(TestLibrary, RecordRoundTripAndProtectedKey)
{
    QTemporaryDir dir;
    std::unique_ptr<ZTPTest> test(launchTest(0, QStringLiteral("https://h.example/s.ztx")));
    // Not the default of 0, so reading 2 back proves that the style was stored.
    test->setValueStyle(2);
    ASSERT_TRUE(test->save(dir.path()));
    // save takes the folder and load the file itself; stateFileName is what joins the two.
    const QString path = QDir(dir.path()).filePath(test->stateFileName());
    ZTPTest loaded;
    ASSERT_TRUE(loaded.load(path)) << "account 0 passes the link check and loads";
    EXPECT_EQ(loaded.accountId(), 0);
    EXPECT_EQ(loaded.dataUrl(), QStringLiteral("https://data.example/in"));
    EXPECT_EQ(loaded.valueStyle(), 2);
    // No run was added here, yet the saved record has one entry. LoadRules shows that a record
    // without runHistory is refused.
    EXPECT_EQ(loaded.runHistory().size(), 1);
    EXPECT_EQ(loaded.cacheName(), test->cacheName());

    // A stored pass phrase: protected in the file, plain in memory; an older plain value reads.
    QJsonObject json = QJsonDocument::fromJson(readAll(path)).object();
    json.insert(QStringLiteral("encryptionKey"), zentrel::ProtectedText::protect(QStringLiteral("secret-phrase")));
    writeJson(path, json);
    ZTPTest protectedKey;
    ASSERT_TRUE(protectedKey.load(path));
    EXPECT_EQ(protectedKey.encryptionKey(), QStringLiteral("secret-phrase"));
    ASSERT_TRUE(protectedKey.save(dir.path()));
    const QByteArray saved = readAll(path);
    EXPECT_FALSE(saved.contains("secret-phrase"));
    // Rules out an empty read, which would pass the check above without proving anything.
    EXPECT_TRUE(saved.contains("ztprot:1:"));
    // json still holds the whole record from before, so only the phrase changes. A value without
    // the ztprot mark is taken as it is.
    json.insert(QStringLiteral("encryptionKey"), QStringLiteral("older-plain"));
    writeJson(path, json);
    ZTPTest plain;
    ASSERT_TRUE(plain.load(path));
    EXPECT_EQ(plain.encryptionKey(), QStringLiteral("older-plain"));
}

TEST(TestLibrary, LoadRules)
{
    QTemporaryDir dir;
    // valueStyle is compared only when loads is true. Just text within range counts as a style:
    // the text 1 gives 1, while the number 1 and the text 7 both fall back to 0 without the record
    // being refused.
    struct Case {
        const char *name;
        std::function<void(QJsonObject &)> change;
        bool loads;
        int valueStyle;
    } cases[] = {
        {"complete", [](QJsonObject &) {}, true, 0},
        {"no run history", [](QJsonObject &j) { j.remove(QStringLiteral("runHistory")); }, false, 0},
        {"runs without version",
         [](QJsonObject &j) {
             j.insert(QStringLiteral("runHistory"), QJsonArray{QJsonObject{{"subjectId", "s"}, {"groupId", "g"}, {"when", "2026-01-02T03:04:05"}}});
         },
         false, 0},
        {"no experiment name", [](QJsonObject &j) { j.remove(QStringLiteral("experimentName")); }, false, 0},
        {"negative account", [](QJsonObject &j) { j.insert(QStringLiteral("accountId"), -4); }, false, 0},
        {"style as a number", [](QJsonObject &j) { j.insert(QStringLiteral("valueStyle"), 1); }, true, 0},
        {"style out of range", [](QJsonObject &j) { j.insert(QStringLiteral("valueStyle"), QStringLiteral("7")); }, true, 0},
        {"style as text", [](QJsonObject &j) { j.insert(QStringLiteral("valueStyle"), QStringLiteral("1")); }, true, 1},
        {"older script path",
         [](QJsonObject &j) {
             // With both fields gone, scriptPath alone has to supply the id and the name; a record
             // that merely lacks its name is refused.
             j.remove(QStringLiteral("experimentId"));
             j.remove(QStringLiteral("experimentName"));
             j.insert(QStringLiteral("scriptPath"), QStringLiteral("https://h.example/old.ztx"));
         },
         true, 0},
    };
    for (const Case &c : cases) {
        // Each case starts from a fresh record and loads into a fresh object, so no change or
        // loaded value carries over to the next.
        QJsonObject json = validRecord(QStringLiteral("https://h.example/s.ztx"));
        c.change(json);
        const QString path = QDir(dir.path()).filePath(QStringLiteral("r.json"));
        writeJson(path, json);
        ZTPTest test;
        EXPECT_EQ(test.load(path), c.loads) << c.name;
        if (c.loads)
            EXPECT_EQ(test.valueStyle(), c.valueStyle) << c.name;
    }
    QFile broken(QDir(dir.path()).filePath(QStringLiteral("broken.json")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{ not json");
    broken.close();
    ZTPTest test;
    EXPECT_FALSE(test.load(broken.fileName()));
}

TEST(TestLibrary, NumericTestWithoutPackageHasNoScript)
{
    QTemporaryDir root;
    std::unique_ptr<ZTPTest> test(launchTest(3, QStringLiteral("77")));
    // The cache folder exists, but it is no script.
    ASSERT_TRUE(QDir(root.path()).mkpath(test->cacheName()));
    EXPECT_FALSE(test->attachLocalScript(root.path()));
    // The one script at the top of its package names it.
    QFile script(QDir(test->cacheDirectory(root.path())).filePath(QStringLiteral("memory.ztx")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.close();
    ASSERT_TRUE(test->adoptPackageScript(root.path()));
    // The name now comes from memory.ztx instead of the numeric id.
    EXPECT_EQ(test->experimentName(), QStringLiteral("memory"));
    EXPECT_EQ(test->localScriptPath(), QFileInfo(script.fileName()).absoluteFilePath());
}

TEST(TestLibrary, LibraryLoadsInItsOrder)
{
    // loadTests takes no path, so the records must be written to the application's own data
    // folder. The row counts below hold only if no other test records are there.
    QDir data;
    ASSERT_TRUE(zentrel::localDataDirectory(data));
    QDir tests(data.absoluteFilePath(QStringLiteral("tests")));
    ASSERT_TRUE(tests.mkpath(QStringLiteral(".")));
    QStringList names;
    for (const char *id : {"https://h.example/a.ztx", "https://h.example/b.ztx", "https://h.example/c.ztx"}) {
        std::unique_ptr<ZTPTest> test(launchTest(1, QLatin1String(id)));
        ASSERT_TRUE(test->save(tests.absolutePath()));
        names << test->cacheName();
    }
    // b twice, an unknown name, a number; c is not named and comes last.
    writeJson(data.absoluteFilePath(QStringLiteral("tests.json")),
              QJsonObject{{"tests", QJsonArray{names.at(1), names.at(1), QStringLiteral("gone_0"), 5, names.at(0)}}});
    zentrel::ZTPTestManager manager;
    ASSERT_TRUE(manager.loadTests());
    // The list names b, b, gone_0, 5 and a. The repeat, the unknown name and the number add no
    // rows, which leaves b and a, then c as the unnamed one.
    ASSERT_EQ(manager.rowCount(), 3);
    EXPECT_EQ(manager.testAt(0)->cacheName(), names.at(1));
    EXPECT_EQ(manager.testAt(1)->cacheName(), names.at(0));
    EXPECT_EQ(manager.testAt(2)->cacheName(), names.at(2));
    EXPECT_EQ(manager.columnCount(), 4);
    EXPECT_EQ(manager.findTest(1, QStringLiteral("https://h.example/a.ztx"), false), 1);
    // Only the case of the host differs, and that is enough for no match: ids are compared
    // exactly.
    EXPECT_EQ(manager.findTest(1, QStringLiteral("https://H.example/a.ztx"), false), -1);
    EXPECT_EQ(manager.findTest(1, QStringLiteral("https://h.example/a.ztx"), true), -1) << "nothing is cached";

    // A new test goes first, in the order file too; removing it deletes its record.
    ZTPTest *added = launchTest(2, QStringLiteral("https://h.example/d.ztx"));
    ASSERT_TRUE(manager.addTest(added));
    EXPECT_EQ(manager.indexOf(added), 0);
    const QJsonArray order =
        QJsonDocument::fromJson(readAll(data.absoluteFilePath(QStringLiteral("tests.json")))).object().value(QLatin1String("tests")).toArray();
    // The rewritten file holds d, b, a and c; the repeat, the unknown name and the number are gone
    // from it.
    ASSERT_EQ(order.size(), 4);
    EXPECT_EQ(order.at(0).toString(), added->cacheName());
    // Taken before the row is removed, so that added isn't needed afterwards.
    const QString record = tests.absoluteFilePath(added->stateFileName());
    ASSERT_TRUE(QFile::exists(record));
    ASSERT_TRUE(manager.removeRows(0, 1));
    EXPECT_FALSE(QFile::exists(record));
    EXPECT_EQ(manager.rowCount(), 3);
}

TEST(TestLibrary, ALinkWithoutMonkeyModeStaysInTheLibraryAsAPersonsRun)
{
    QDir data;
    ASSERT_TRUE(zentrel::localDataDirectory(data));
    {
        // The inner scope ends this manager before the next one starts, so the second can know the
        // test only from what was saved on disk.
        zentrel::ZTPTestManager launched;
        ASSERT_TRUE(launched.loadTests());
        ASSERT_TRUE(launched.addTest(launchTest(4, QStringLiteral("https://h.example/nomode.ztx"), QString(), nullptr, QString())));
    }
    // The next start: the record loads, with the mode the link implied.
    zentrel::ZTPTestManager next;
    ASSERT_TRUE(next.loadTests());
    const int row = next.findTest(4, QStringLiteral("https://h.example/nomode.ztx"), false);
    // findTest gives -1 for a missing test, and testAt must not be called with that row.
    ASSERT_GE(row, 0) << "the test is still in the library";
    EXPECT_EQ(next.testAt(row)->monkeyMode(), QStringLiteral("human"));
    EXPECT_FALSE(next.testAt(row)->isMonkeyMode());
}

TEST(TestLibrary, OfflineBoxNeedsAServiceHomeServer)
{
    zentrel::ZTPTestManager manager;
    ASSERT_TRUE(manager.loadTests());
    ASSERT_TRUE(manager.addTest(launchTest(2, QStringLiteral("42"))));
    // A new test goes to row 0, so this index is the added test whatever the library held before.
    const QModelIndex box = manager.index(0, 0);
    EXPECT_EQ(manager.data(box, Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // home.example is none of the service's hosts.
    EXPECT_FALSE(manager.setData(box, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(manager.data(box, Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // Column 1 takes no check state either, so only column 0 shows the box.
    EXPECT_FALSE(manager.setData(manager.index(0, 1), Qt::Checked, Qt::CheckStateRole));
}
