/*
 * Writes small scripts into a temporary folder, loads or runs them, and checks the result together
 * with the process-wide traces a load can leave: collected notifications and error texts, the set
 * of active script files, the splash window and the override cursor. Tests of a whole run go
 * through runScriptFile, while those that inspect the loaded object call Script::load or its
 * resource methods directly. Since the collections outlive a test, the fixture empties them before
 * each one. The later tests fetch scripts from a local server over https, or leave a download
 * pending to see the run fail.
 */
#include "app/Environment.h"
#include "script/Notification.h"
#include "net/Path.h"
#include "script/Runtime.h"
#include "script/Script.h"
#include "script/ScriptLoad.h"
#include "platform/Settings.h"
#include "flow/Values.h"
#include "model/ZTKeywords.h"
#include "app/ZTRuntimeApplication.h"
#include "app/QtUtil.h"
#include "net/ZTNetwork.h"
#include "support/StandinServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

using namespace zentrel;

namespace {

// The folder must already exist, since opening a file creates none. An existing file of the same
// name is replaced, and the file is closed by the time the path is returned. A failed open is
// reported but does not stop the test.
QString writeFile(const QString &folder, const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
}

// Runs a script from load to end with fixed arguments and returns the outcome: 0 for success, 1 in
// the failures tested here. The finish page is passed by reference, so a caller can check what the
// run left in it.
int runEntry(const QString &path, QString &finishPage, const QString &encryptionKey = QString())
{
    return runScriptFile(3, QStringLiteral("exp"), QStringLiteral("Name"), path, QStringLiteral("1"),
                         QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("monkey"), encryptionKey,
                         finishPage, QString(), QString(), QString(), true);
}

// Loads without running. The root script path is process-wide and is cleared first, so that an
// earlier load in the same test cannot influence this one. The pass phrase is a text that occurs
// nowhere else, which lets a test search the output for it.
bool load(Script &script, const QString &path, const QString &finishPage = QString(),
          const QString &dataUrl = QString(), Element *parentValues = nullptr)
{
    clearRootScriptPath();
    return script.load(0, QString(), QString(), path, QString(), QString(), QString(), QStringLiteral("fast"),
                       QStringLiteral("pass-phrase-never-shown"), finishPage, QString(), QString(), dataUrl,
                       true, nullptr, parentValues);
}

bool splashIsOpen()
{
    // The instance is null when the application object is of another kind or absent; that counts
    // as no splash.
    ZTRuntimeApplication *application = ZTRuntimeApplication::instance();
    return application && application->splashWindow() != nullptr;
}

class ScriptLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setApplicationInfo(0, QStringLiteral("6.6.1"));
        setNotificationHandler(nullptr);  // the default handler collects
        // Several tests only ask whether a text was collected, so a leftover from an earlier test
        // could make them pass wrongly.
        clearCollectedNotifications();
        clearCollectedErrorTexts();
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(ScriptLoad, AGoodScriptRunsToZeroAndLeavesNothingBehind)
{
    const QString path = writeFile(dir.path(), QStringLiteral("good.ztx"), "<text t>\n</text>\n<trial x>\n/timeout = 0\n</trial>\n");
    QString finishPage;
    EXPECT_EQ(runEntry(path, finishPage), 0) << collectedErrorTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(collectedErrorTexts().isEmpty());
    EXPECT_EQ(activeScriptFileCount(), 0);
    // Qt keeps override cursors on a stack, so null means that every cursor set during the run was
    // also restored.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(ScriptLoad, AMissingFileFailsWithTheSplashClosedAndTheArrowBack)
{
    // Starts non-empty to show that a failed run leaves the caller's finish page unchanged.
    QString finishPage = QStringLiteral("https://lab.test/done");
    const QString path = QDir(dir.path()).filePath(QStringLiteral("missing.ztx"));
    EXPECT_EQ(runEntry(path, finishPage), 1);
    EXPECT_EQ(finishPage, QStringLiteral("https://lab.test/done"));
    // The reader's own report names the file (only a Script's first execution error goes on).
    ASSERT_FALSE(collectedErrorTexts().isEmpty());
    EXPECT_TRUE(collectedErrorTexts().first().contains(QLatin1String("missing.ztx")))
        << collectedErrorTexts().first().toStdString();
    EXPECT_FALSE(splashIsOpen());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(activeScriptFileCount(), 0);
}

TEST_F(ScriptLoad, TheTwoAddressesAreChecked)
{
    const QString path = writeFile(dir.path(), QStringLiteral("s.ztx"), "<text t>\n</text>\n");
    // A null error means that no particular message is looked for. The last flag is separate from
    // the result because a load can fail before or after the splash window opens.
    struct Case {
        const char *finishPage;
        const char *dataUrl;
        bool loads;
        const char *error;
        bool splashOpened;
    };
    const Case cases[] = {
        {"", "", true, nullptr, true},
        {"mailto:x", "", true, nullptr, true},
        {"http://", "", true, nullptr, true},
        {"https://lab.test/done", "https://data.test/in", true, nullptr, true},
        {"ftp://exa mple.test/", "", false, "The specified finish page ftp://exa mple.test/ is invalid.", true},
        {"", "http://exa mple.test/", false, "The specified data url http://exa mple.test/ is invalid.", false},
    };
    for (const Case &c : cases) {
        // Emptied for each row, so an error found below comes from this row's load.
        clearCollectedErrorTexts();
        Script script;
        EXPECT_EQ(load(script, path, QString::fromLatin1(c.finishPage), QString::fromLatin1(c.dataUrl)), c.loads)
            << c.finishPage << " " << c.dataUrl;
        if (c.error) {
            EXPECT_TRUE(collectedErrorTexts().contains(QString::fromLatin1(c.error))) << c.error;
        }
        // The load timing starts only once the splash window is open.
        EXPECT_EQ(script.loadTiming().contains(QLatin1String("Start loading")), c.splashOpened) << c.finishPage;
        // Only an invalid data URL returns before the load's end.
        EXPECT_EQ(script.monkeyMode().isEmpty(), c.splashOpened) << c.dataUrl;
        EXPECT_EQ(activeScriptFileCount(), 0);
        EXPECT_FALSE(splashIsOpen());
        // The closed splash window goes 100 ms later, from the event loop; run it until then.
        QElapsedTimer closing;
        closing.start();
        while (closing.elapsed() < 300)
            zentrel::processEventsWaiting(20);
        // Deferred deletes posted outside a running event loop may be left over by plain event
        // processing, so they are sent by hand before the next row opens its own splash.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ScriptLoad, TheLoadTimingHoldsOneQuotedLinePerProgressTextAndNoPassPhrase)
{
    const QString path = writeFile(dir.path(), QStringLiteral("s.ztx"), "<values>\n/a = 1\n</values>\n");
    Script script;
    ASSERT_TRUE(load(script, path));
    const QStringList lines = script.loadTiming().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3);
    // Two quoted fields, digits and then a text without quotes, for example "12","Start loading".
    const QRegularExpression line(QStringLiteral("^\"\\d+\",\"[^\"]*\"$"));
    for (const QString &text : lines)
        EXPECT_TRUE(line.match(text).hasMatch()) << text.toStdString();
    // The elapsed time differs between runs, so the expected line borrows the first field of the
    // actual one and only the text is really compared.
    EXPECT_EQ(lines.first(), lines.first().section(QLatin1Char(','), 0, 0) + QStringLiteral(",\"Start loading\""));
    // The finishing line need not be the last one, but it must carry the same time as the last.
    EXPECT_TRUE(lines.contains(lines.last().section(QLatin1Char(','), 0, 0) + QStringLiteral(",\"Finished loading\"")));
    EXPECT_FALSE(script.loadTiming().contains(QLatin1String("pass-phrase-never-shown")));
    for (const NotificationRef &n : collectedNotifications())
        EXPECT_FALSE(n->text().contains(QLatin1String("pass-phrase-never-shown")));
}

TEST_F(ScriptLoad, ValuesAreCopiedBackOnlyAfterASuccessfulLoad)
{
    Script batch;
    // The parent values are made by hand in a second script, which is in building mode only while
    // the element is created and parsed. That script must outlive both loads, which receive a
    // plain pointer to its element.
    batch.setBuilding(true);
    auto *parentValues = static_cast<Values *>(batch.createElement(IT_VALUES, QString()));
    const QString body = QStringLiteral("/a = 1\n/b = 2\n");
    parentValues->parseAttributeText(body, 0, body.size());
    parentValues->parse();
    batch.setBuilding(false);

    const QString good = writeFile(dir.path(), QStringLiteral("good.ztx"), "<values>\n/a = 5\n/c = 3\n</values>\n");
    // The include has a precondition but names no file, which makes the load fail although the
    // values element before it is well formed.
    const QString bad = writeFile(dir.path(), QStringLiteral("bad.ztx"),
                                  "<values>\n/b = 7\n</values>\n<include>\n/precondition = 1\n</include>\n");
    {
        Script child;
        // The failing load goes first: had it copied its values back, b would be 7 at the end
        // instead of 2.
        EXPECT_FALSE(load(child, bad, QString(), QString(), parentValues));
    }
    {
        Script child;
        EXPECT_TRUE(load(child, good, QString(), QString(), parentValues));
    }
    ScriptValue a, b, c;
    ASSERT_TRUE(parentValues->getPropertyByName(QStringLiteral("a"), a));
    ASSERT_TRUE(parentValues->getPropertyByName(QStringLiteral("b"), b));
    // The parent starts with a = 1 and b = 2. The good child sets a = 5 and c = 3, so a becomes 5,
    // b keeps its value because the child lacks it, and c is not added because the parent never
    // declared it.
    EXPECT_EQ(a.toInt(), 5);
    EXPECT_EQ(b.toInt(), 2);
    EXPECT_FALSE(parentValues->hasCustomProperty(QStringLiteral("c")));
}

TEST_F(ScriptLoad, TheActiveFileSetGoesByTheFileRead)
{
    const QString path = writeFile(dir.path(), QStringLiteral("s.ztx"), "<text t>\n</text>\n");
    Script script;
    clearRootScriptPath();
    // The path differs in case and goes through a folder "sub" that does not exist, yet the file
    // must be registered under the name it was written with.
    ASSERT_TRUE(script.setScriptPath(QDir(dir.path()).filePath(QStringLiteral("sub/../S.ZTX"))));
    EXPECT_TRUE(isActiveScriptFile(path));
    // Ending the load is what takes the file out of the set; the script object itself is still
    // alive here.
    script.endLoad();
    EXPECT_FALSE(isActiveScriptFile(path));
    EXPECT_EQ(activeScriptFileCount(), 0);
}

// Nothing listens on the discard port: the download fails and the script is not opened.
TEST_F(ScriptLoad, AnHttpScriptThatCannotBeDownloadedFailsToOpen)
{
    QString finishPage;
    const QString url = QStringLiteral("http://127.0.0.1:9/none.ztx");
    EXPECT_EQ(runEntry(url, finishPage), 1);
    bool sawOpenError = false;
    // Other notifications may be collected too, so one with code 16 that names the address is
    // enough, wherever it stands.
    for (const NotificationRef &n : collectedNotifications())
        sawOpenError = sawOpenError || (n->code() == 16 && n->text().contains(url));
    EXPECT_TRUE(sawOpenError);
}

TEST_F(ScriptLoad, TheIncludesExampleRunsToZero)
{
    QString finishPage;
    // A copy, so that the run's data files stay out of the source tree.
    const QDir source(QStringLiteral(ZT_TEST_SOURCE_DIR "/../examples/includes"));
    const QDir target(dir.path());
    // QFile::copy creates no folders, so the subfolder has to exist before the two parts are
    // copied.
    ASSERT_TRUE(target.mkpath(QStringLiteral("parts")));
    for (const QString &name : {QStringLiteral("main.ztx"), QStringLiteral("parts/stimuli.ztx"),
                                QStringLiteral("parts/practice.ztx")})
        ASSERT_TRUE(QFile::copy(source.filePath(name), target.filePath(name))) << name.toStdString();
    EXPECT_EQ(runEntry(target.filePath(QStringLiteral("main.ztx")), finishPage), 0);
    EXPECT_TRUE(collectedErrorTexts().isEmpty()) << collectedErrorTexts().join(QLatin1Char('|')).toStdString();
}

// ---- resources ----

TEST_F(ScriptLoad, ALocalResourceIsReadOnceAndKept)
{
    const QString page = writeFile(dir.path(), QStringLiteral("page.htm"), "<p>one</p>");
    Script script;
    QString text;
    ASSERT_TRUE(script.isResourceReady(page, text));
    EXPECT_EQ(text, QStringLiteral("<p>one</p>"));
    // The file changes on disk between the reads, so getting the first text again proves that the
    // second read came from memory. The second path adds "./" and changes the case, which shows
    // that the kept text is found by the normalized path and not by the spelling.
    writeFile(dir.path(), QStringLiteral("page.htm"), "<p>two</p>");
    ASSERT_TRUE(script.isResourceReady(QDir(dir.path()).filePath(QStringLiteral("./PAGE.htm")), text));
    EXPECT_EQ(text, QStringLiteral("<p>one</p>"));

    // An empty address leaves the text alone; "about:" pages are ready and empty.
    QString untouched = QStringLiteral("kept");
    EXPECT_TRUE(script.isResourceReady(QString(), untouched));
    EXPECT_EQ(untouched, QStringLiteral("kept"));
    EXPECT_TRUE(script.isResourceReady(QStringLiteral("about:blank"), untouched));
    EXPECT_TRUE(untouched.isEmpty());
    // The "about:" prefix is recognized in either case.
    EXPECT_TRUE(script.loadResourceText(QStringLiteral("ABOUT:blank")));

    // A missing local file gives false, not an empty text.
    EXPECT_FALSE(script.isResourceReady(QDir(dir.path()).filePath(QStringLiteral("none.htm")), text));
}

// Local and http(s) resources download in the background; a failed one calls its handler once,
// later, and a read of a pending one waits for it.
TEST_F(ScriptLoad, ResourcesDownloadInTheBackground)
{
    const QString page = writeFile(dir.path(), QStringLiteral("page.htm"), "<p>local</p>");
    Script script;
    QStringList failures;
    // The handler holds a reference to the local list, so the test waits for the pending downloads
    // before the list goes out of scope.
    auto handler = [&failures](const QString &message) { failures << message; };
    EXPECT_TRUE(script.downloadResourceAsync(page, handler));
    EXPECT_TRUE(script.downloadResourceAsync(QStringLiteral("about:blank"), handler));
    const QString nowhere = QStringLiteral("http://127.0.0.1:9/page.htm");
    // True only means that the download was accepted; the refused connection is reported later
    // through the handler.
    EXPECT_TRUE(script.downloadResourceAsync(nowhere, handler));
    EXPECT_TRUE(failures.isEmpty()) << "reported from the event loop";
    QString text;
    // The page may still be on its way here, in which case this call waits for it.
    ASSERT_TRUE(script.isResourceReady(page, text));
    EXPECT_EQ(text, QStringLiteral("<p>local</p>"));
    ASSERT_TRUE(ZTNetwork::instance()->waitForPending());
    // Three downloads shared the handler, and only the refused one may have called it, once.
    ASSERT_EQ(failures.size(), 1);
    // Only the start is compared, since the rest is the error text of the network layer.
    EXPECT_TRUE(failures.first().startsWith(QStringLiteral("Failed to retrieve: '%1'. Error: ").arg(nowhere)))
        << failures.first().toStdString();
}

TEST(ScriptResources, RelativeLinksOfServicePagesAreLowerCased)
{
    setSettingValue(SettingKey::ServiceDomains, QStringLiteral("service.test"));
    struct Case {
        const char *url;
        const char *html;
        const char *expected;
    };
    // Rows that change have a service host, a lower-case tag and a relative link. An absolute
    // link, the upper-case tag "A", a foreign host or a file address leaves the text as it was. A
    // rewritten link also comes back in single quotes, so href="Next.htm" becomes href='next.htm',
    // while the class attribute beside it keeps its double quotes.
    const Case cases[] = {
        {"https://www.service.test/p/index.htm", "<img src='Images/A.png'>", "<img src='images/a.png'>"},
        {"https://other.test/p/index.htm", "<img src='Images/A.png'>", "<img src='Images/A.png'>"},
        {"https://www.service.test/p/index.htm", "<img src='HTTP://Cdn.test/A.png'>",
         "<img src='HTTP://Cdn.test/A.png'>"},
        {"https://www.service.test/p/index.htm", "<A href='Next.htm'>", "<A href='Next.htm'>"},
        {"https://www.service.test/p/index.htm", "<a class=\"x\" href=\"Next.htm\">go</a> <link href='St.CSS'>",
         "<a class=\"x\" href='next.htm'>go</a> <link href='st.css'>"},
        {"file:///lab/index.htm", "<img src='Images/A.png'>", "<img src='Images/A.png'>"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(lowerCaseRelativeLinks(QString::fromLatin1(c.url), QString::fromLatin1(c.html)),
                  QString::fromLatin1(c.expected))
            << c.url << " " << c.html;
    }
}

namespace scriptloadtest {

// A folder served by the stand-in over http and https (test CA trusted).
class ServedScripts : public ScriptLoad
{
protected:
    void SetUp() override
    {
        // The base setup must be called by name, because this override replaces it and the
        // collections would otherwise not be emptied.
        ScriptLoad::SetUp();
        ASSERT_TRUE(TestCertificates::instance().isValid());
        StandinServer::Options options;
        options.certificate = TestCertificates::instance().serverCertificate();
        options.key = TestCertificates::instance().serverKey();
        server.reset(new StandinServer(served.path(), options));
        ASSERT_TRUE(server->isRunning());
        // Makes the client accept the server's test certificate, so it has to be set before the
        // first https request.
        setSettingValue(SettingKey::NetworkCaCertificates, TestCertificates::instance().caFile());
    }
    // Declared before the server: members are destroyed in reverse order, so the server is gone
    // before its folder is deleted.
    QTemporaryDir served;
    std::unique_ptr<StandinServer> server;
};

} // namespace scriptloadtest

using namespace scriptloadtest;

TEST_F(ServedScripts, AnHttpsScriptWithAnIncludeRunsToZero)
{
    // The subfolder has to be made first, since writeFile creates only the file.
    QDir(served.path()).mkpath(QStringLiteral("exp"));
    // Block b names trial t, which only the included file defines. The include gives a bare file
    // name, so it has to be resolved against the address of the main script, to
    // /files/exp/trials.ztx.
    writeFile(served.path(), QStringLiteral("exp/main.ztx"),
              "<include>\n/file = \"trials.ztx\"\n</include>\n<block b>\n/trials = [1 = t]\n</block>\n");
    writeFile(served.path(), QStringLiteral("exp/trials.ztx"), "<text x>\n</text>\n<trial t>\n/timeout = 0\n</trial>\n");
    QString finishPage;
    EXPECT_EQ(runEntry(server->tlsUrl(QStringLiteral("/files/exp/main.ztx")), finishPage), 0)
        << collectedErrorTexts().join(QLatin1Char('|')).toStdString();
    // The count shows that the include was fetched from the server, and not more than once.
    EXPECT_EQ(server->requestCount(QStringLiteral("/files/exp/trials.ztx")), 1);
}

// A download that never finishes holds the load only until the quiet time of the wait.
TEST_F(ServedScripts, APendingDownloadPastTheWaitIsError126)
{
    // Shortens the wait and must be set before the run starts.
    setSettingValue(SettingKey::NetworkPendingWaitMs, 500);
    const QString path = writeFile(dir.path(), QStringLiteral("s.ztx"), "<trial x>\n/timeout = 0\n</trial>\n");
    // This download does not belong to the script, which has nothing to fetch itself. The run
    // still has to notice it, so the pending downloads are counted for the whole process. The
    // handlers are empty because only the run's reaction matters.
    const ZTNetworkPendingPointer stalled = ZTNetwork::create()->downloadAsync(
        QNetworkRequest{QUrl(server->url(QStringLiteral("/stall/30")))}, [](QNetworkReply *) {},
        [](QNetworkReply *, const QString &) {});
    ASSERT_TRUE(stalled);
    QString finishPage;
    EXPECT_EQ(runEntry(path, finishPage), 1);
    bool saw126 = false;
    // The full text is compared, so the count of exactly one pending file is checked along with
    // the code.
    for (const NotificationRef &n : collectedNotifications())
        saw126 = saw126 || (n->code() == 126 && n->text() == QStringLiteral("Internet timeout error. Files pending: 1."));
    EXPECT_TRUE(saw126) << collectedErrorTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(stalled->isFinished()) << "the run's end aborts what is left";
}
