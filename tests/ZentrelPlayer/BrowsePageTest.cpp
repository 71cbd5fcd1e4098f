// The Browse page in the real web engine: the home and log pages, typed addresses, launch
// links, titles and Share; and screenshots of every page as a new user sees them.
#include "MainWindowFixture.h"

#include "data/ZTDataFile.h"
#include "net/WebBrowserCore.h"
#include "support/PlayerProcess.h"

#include <QLabel>
#include <QRadioButton>
#include <QSysInfo>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace browse_page_test {

using namespace main_window_fixture;

// The helpers act on _window and its widgets, so makeWindow() or openHome() has to run before any
// of them is called.
class BrowseFixture : public WindowFixture
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // A fatal failure in SetUp() keeps the test body from running, so no case starts without
        // the home page prepared.
        ASSERT_TRUE(playerApp()->setupHomePage());
        // The log file exists once a line is written.
        playerApp()->log(QStringLiteral("Browse page case"));
    }
    // The window opens on Browse and loads the home page by itself.
    void openHome()
    {
        makeWindow();
        // Loading is asynchronous, so the address line is polled. It tells which page is current,
        // not that its text is ready, and cases that read the text wait for that separately.
        ASSERT_TRUE(waitUntil([this] { return addressLine() == QLatin1String("about:home"); }));
    }
    QString addressLine() const { return child<QLineEdit>("browserUrlLineEdit")->text(); }
    // Replaces the whole line and presses Return, so the address goes through the same widget path
    // as a user's typing. It doesn't wait for the page to load.
    void type(const QString &text)
    {
        QLineEdit *line = child<QLineEdit>("browserUrlLineEdit");
        line->setText(text);
        QTest::keyClick(line, Qt::Key_Return);
    }
    // Asked for afresh at each use rather than kept, because the screenshot case closes its window
    // and makes another.
    QWebEnginePage *page() const { return _window->browser()->view()->page(); }
    // The text the page shows (hidden elements left out).
    QString pageText() const
    {
        // The script's answer comes later through a callback, while events are processed. Waiting
        // on done turns that into an ordinary return value. A document without a body gives an
        // empty string, so a poll made during loading finds no match instead of hitting a script
        // error.
        QString text;
        bool done = false;
        page()->runJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"), [&](const QVariant &value) {
            text = value.toString();
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return text;
    }
    // Waits in the same way as pageText() but keeps the value's own type: a script's true compares
    // equal to QVariant(true), and numbers are read with toInt().
    QVariant evaluate(const QString &script) const
    {
        QVariant result;
        bool done = false;
        page()->runJavaScript(script, [&](const QVariant &value) {
            result = value;
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return result;
    }
    bool isHome() const { return _window->isHomeUrl(_window->currentUrl()); }
};

// An empty subclass gives these cases a suite name of their own, so a test filter can run them
// apart from the screenshots.
class BrowsePage : public BrowseFixture
{
};
class WindowScreenshots : public BrowseFixture
{
};

} // namespace browse_page_test

using namespace browse_page_test;

TEST_F(BrowsePage, HomePageShowsVersionSystemAndTestModeRows)
{
    openHome();
    // The address can change before the document has its text, hence this second wait. The checks
    // below then share one copy of the text.
    EXPECT_TRUE(waitUntil([this] { return pageText().contains(QStringLiteral("About the Zentrel Player")); }));
    const QString text = pageText();
    EXPECT_TRUE(text.contains(applicationVersion())) << text.toStdString();
    EXPECT_TRUE(text.contains(QSysInfo::prettyProductName())) << text.toStdString();
    EXPECT_TRUE(text.contains(QSysInfo::currentCpuArchitecture()));
    EXPECT_FALSE(text.contains(QStringLiteral("Screen:"))) << "a test-mode row";
    EXPECT_FALSE(text.contains(QStringLiteral("Testcases")));
    EXPECT_TRUE(text.contains(QStringLiteral("Peer Reviewed Research Using Zentrel")));
    // A linked sheet that failed to load would have no rules to count, so the count shows that the
    // style sheet was found and parsed.
    EXPECT_EQ(evaluate(QStringLiteral("document.styleSheets.length > 0 && document.styleSheets[0].cssRules.length > 100")),
              QVariant(true))
        << "the Bootstrap style sheet beside the page";
    // naturalWidth is 0 for an image that did not load, so the exact width also proves that the
    // emblem was found.
    EXPECT_EQ(evaluate(QStringLiteral("document.querySelector('img.emblem').naturalWidth")).toInt(), 358);
    EXPECT_FALSE(action("actionBrowseShare")->isEnabled()) << "the home page is not shared";
    EXPECT_TRUE(action("actionRefresh")->isEnabled());

    // Refresh builds the page again: now with the test-mode rows.
    playerApp()->setTestMode(true);
    action("actionRefresh")->trigger();
    // "Screen:" was checked to be absent above, so its arrival means that the rebuilt page has
    // replaced the old one.
    ASSERT_TRUE(waitUntil([this] { return pageText().contains(QStringLiteral("Screen:")); }));
    // These numbers describe the display the tests run on: the case needs a 1920 by 1080 screen at
    // scale 1.
    EXPECT_TRUE(pageText().contains(QStringLiteral("width: 1920 height: 1080 scale: 1")));
    EXPECT_TRUE(pageText().contains(QStringLiteral("Testcases")));
}

TEST_F(BrowsePage, TypedAddressesFollowTheRules)
{
    openHome();
    struct Case {
        const char *typed;
        // Every outcome ends on the home page. Blocked also expects a warning in the log, and the
        // two test-mode outcomes expect the mode to be set.
        enum { Home, TestModeOn, TestModeOff, Blocked } outcome;
    };
    // A nonzero number or "true" in any case turns test mode on; "yes" and an empty value turn it
    // off. The testmode rows alternate between on and off, so each one after the first has to
    // change what the row before it left.
    const Case cases[] = {
        {"about:home", Case::Home},       {"about:error", Case::Home},      {"about:", Case::Home},
        {"about:other", Case::Home},      {"javascript:alert(1)", Case::Blocked}, {"file:///etc/hostname", Case::Blocked},
        {"/etc/hostname", Case::Blocked}, {"ztapp:///etc/hostname", Case::Blocked},
        {"testmode=1", Case::TestModeOn}, {"testmode=0", Case::TestModeOff}, {"testmode=TrUe", Case::TestModeOn},
        {"testmode=yes", Case::TestModeOff}, {"testmode=7", Case::TestModeOn}, {"testmode=", Case::TestModeOff},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // The log grows through the whole loop, so the warnings are counted before typing and only
        // the difference is judged.
        const int warnings = windowRuntimeLog().count(QStringLiteral("dangerous scheme blocked"));
        type(QLatin1String(c.typed));
        EXPECT_TRUE(isHome()) << _window->currentUrl().toString().toStdString();
        // The comparison adds 1 for a blocked address and 0 otherwise: exactly one new warning, or
        // none. Nothing is waited for, so the decision must be made while the Return key is
        // handled.
        EXPECT_EQ(windowRuntimeLog().count(QStringLiteral("dangerous scheme blocked")), warnings + (c.outcome == Case::Blocked));
        if (c.outcome == Case::TestModeOn)
            EXPECT_TRUE(playerApp()->testMode());
        if (c.outcome == Case::TestModeOff)
            EXPECT_FALSE(playerApp()->testMode());
    }
    // The address is logged as it was typed, even though the home page is what the window then
    // shows.
    EXPECT_TRUE(windowRuntimeLog().contains(QStringLiteral("User attempting to navigate to: about:error")));

    // Web addresses: typed "http" becomes https; capitals or a bare host stay http.
    struct Web {
        const char *typed;
        const char *scheme;
    };
    // QUrl turns a scheme into lower case, which is why "HTTP" is expected to read back as "http".
    // Only the scheme is compared, so no server has to answer.
    const Web web[] = {{"http://127.0.0.1:9/page", "https"}, {"HTTP://127.0.0.1:9/page", "http"}, {"localhost", "http"}};
    for (const Web &w : web) {
        SCOPED_TRACE(w.typed);
        type(QLatin1String(w.typed));
        EXPECT_EQ(_window->currentUrl().scheme(), QLatin1String(w.scheme));
        // Ends the load just started, so that it doesn't run on into the next address.
        _window->stopLoading();
    }
}

TEST_F(BrowsePage, LogPageIsEscapedTitledAndScrolledToItsEnd)
{
    // Enough lines to make the page taller than the window; on a short page scrollY would stay 0
    // and the scroll check could not pass.
    for (int i = 0; i < 300; ++i)
        playerApp()->log(QStringLiteral("filler line %1").arg(i));
    playerApp()->log(QStringLiteral("a <b>bold</b> & \"quoted\" line"));
    openHome();
    // The page's own titles may follow; when the log page completes, the label names it.
    QString titleAtCompletion;
    // Connected before the address is typed, so the completion can't be missed. The address test
    // passes over other pages, and isNull() keeps the first title found, whatever the label shows
    // later.
    QObject::connect(_window->browser(), &WebBrowserCore::navigateComplete, _window,
                     [&] {
                         if (addressLine() == QLatin1String("about:log") && titleAtCompletion.isNull())
                             titleAtCompletion = child<QLabel>("browserTitleLabel")->text();
                     });
    type(QStringLiteral("about:log"));
    ASSERT_TRUE(waitUntil([&] { return !titleAtCompletion.isNull(); }));
    EXPECT_EQ(titleAtCompletion, QStringLiteral("Zentrel Log"));
    EXPECT_TRUE(waitUntil([this] { return pageText().contains(QStringLiteral("a <b>bold</b> & \"quoted\" line")); }));
    // Had the tags been taken as markup, the text above would lack them and the document would
    // hold one b element. The two checks cover both sides of the escaping.
    EXPECT_EQ(evaluate(QStringLiteral("document.getElementsByTagName('b').length")).toInt(), 0);
    EXPECT_TRUE(waitUntil([this] { return evaluate(QStringLiteral("window.scrollY")).toInt() > 0; }))
        << "scrolled to the end";
    EXPECT_TRUE(action("actionBrowseShare")->isEnabled()) << "the log page may be shared";
    EXPECT_TRUE(_window->isLogUrl(_window->currentUrl()));
}

TEST_F(BrowsePage, TitlesWithAColonAreNotShown)
{
    makeWindow(false);
    QLabel *title = child<QLabel>("browserTitleLabel");
    // The signal is emitted by hand, so the titles are exact and no page has to load. The label is
    // updated before emit returns, which is why nothing is waited for.
    emit _window->browser()->titleChanged(QStringLiteral("Welcome"));
    EXPECT_EQ(title->text(), QStringLiteral("Welcome"));
    emit _window->browser()->titleChanged(QStringLiteral("Session 12:30"));
    // A refused title leaves the previous one standing; the label is not cleared.
    EXPECT_EQ(title->text(), QStringLiteral("Welcome"));
}

TEST_F(BrowsePage, LaunchLinksRunTheTestAndLeaveThePage)
{
    QTemporaryDir folder;
    // The log is expected to name the script without folder or extension: linked.ztx becomes
    // 'linked'.
    const QString script = folder.filePath(QStringLiteral("linked.ztx"));
    writeFile(script, "<values>\n/v = 1\n</values>\n");
    openHome();
    const QUrl before = _window->currentUrl();
    setMessageBoxesSuppressed(true);
    // The log and the address are checked right after this call, so the link has to be handled
    // inside navigate() and never become the current page.
    _window->navigate(QUrl(localLaunchLink(script, QStringLiteral("monkey"))));
    EXPECT_TRUE(windowRuntimeLog().contains(QStringLiteral("Script='linked'")));
    EXPECT_EQ(_window->currentUrl(), before);
    EXPECT_EQ(addressLine(), QStringLiteral("about:home"));
}

TEST_F(BrowsePage, ErrorPageAndLocalFilesMayBeShared)
{
    QTemporaryDir target;
    // Where the run's error report leaves it: the program's temporary folder.
    QDir temp;
    ASSERT_TRUE(tempDirectory(temp));
    const QString errors = temp.absoluteFilePath(QStringLiteral("Errors.htm"));
    writeFile(errors, "<html><head><title>Errors</title></head><body><p>One error</p></body></html>");
    openHome();
    // As the run's error report opens it.
    ASSERT_TRUE(ZTPlayerMainWindow::navigateMainWindowCallback(QUrl::fromLocalFile(errors).toString()));
    // The address line shows the short name about:error in place of the report's file path.
    ASSERT_TRUE(waitUntil([this] { return addressLine() == QLatin1String("about:error"); }));
    EXPECT_TRUE(pageText().contains(QStringLiteral("One error")));
    ASSERT_TRUE(action("actionBrowseShare")->isEnabled());
    {
        // The dialog opens and closes inside trigger(), so its answer has to be in place
        // beforehand. The inner scope ends the answering before the case goes on.
        ModalAnswers answers({choosePath(target.path())});
        action("actionBrowseShare")->trigger();
        ASSERT_EQ(answers.answered(), 1);
    }
    // The export keeps the file name and copies the content unchanged.
    EXPECT_EQ(readFile(QDir(target.path()).filePath(QStringLiteral("Errors.htm"))), readFile(errors));
    EXPECT_TRUE(windowRuntimeLog().contains(QStringLiteral("\tActivity\tExported file!")));
    // Home again: nothing to share.
    action("actionHome")->trigger();
    ASSERT_TRUE(waitUntil([this] { return addressLine() == QLatin1String("about:home"); }));
    EXPECT_FALSE(action("actionBrowseShare")->isEnabled());
}

TEST_F(WindowScreenshots, EveryPageAsANewUserSeesIt)
{
    QTemporaryDir folder;
    // A new user: test mode off, a library of three tests loaded at start.
    playerApp()->setTestMode(false);
    // Only addresses are added to the library; no script files are written to the folder.
    for (const char *name : {"flanker", "stroop", "first-experiment"})
        addTest(QUrl::fromLocalFile(folder.filePath(QLatin1String(name) + QStringLiteral(".ztx"))).toString());
    openHome();
    ASSERT_TRUE(_tests->loadTests());
    ASSERT_EQ(_window->size(), QSize(1280, 800));
    QWidget *web = _window->browser()->browserWidget();
    ASSERT_TRUE(web);
    // The web view's rectangle in window coordinates, so that it can be laid over a screenshot of
    // the whole window.
    const QRect webArea(web->mapTo(_window, QPoint(0, 0)), web->size());
    // The page reaches the screen a moment after it loaded: the emblem's blue, and no orange
    // test-mode button.
    const QRgb emblemBlue = qRgb(0x1f, 0x4e, 0x79);
    const QRgb testModeOrange = qRgb(0xf0, 0xad, 0x4e);
    QImage home;
    // Each poll takes a new picture, and home keeps the last. More than 16 colours rules out a
    // blank area, the blue shows that the emblem is drawn, and a single orange pixel means an
    // older page is still on screen.
    ASSERT_TRUE(waitUntil([&] {
        home = screenshot(_window, QStringLiteral("browse-home"));
        return colourCount(home, webArea) > 16 && pixelsNear(home, webArea, emblemBlue) > 100
            && pixelsNear(home, webArea, testModeOrange) == 0;
    })) << "a blank or stale web area";
    auto *tabs = child<QTabBar>("tabBar");
    EXPECT_GE(tabs->mapTo(_window, QPoint(0, 0)).y(), webArea.bottom()) << "the tab bar is below the pages";
    // QRect::bottom() is the last row inside the rectangle, while the mapped point lies one row
    // below the bar. With top 0 and height 800 they are 799 and 800, hence the 1.
    EXPECT_EQ(tabs->mapTo(_window, QPoint(0, tabs->height())).y(), _window->centralWidget()->geometry().bottom() + 1);

    for (int i = 0; i < 40; ++i)
        playerApp()->log(QStringLiteral("Run line %1\tSubjectID=1\tGroupID=1").arg(i));
    type(QStringLiteral("about:log"));
    ASSERT_TRUE(waitUntil([this] { return addressLine() == QLatin1String("about:log"); }));
    ASSERT_TRUE(waitUntil([this] { return pageText().contains(QStringLiteral("Run line 39")); }));
    QImage log;
    ASSERT_TRUE(waitUntil([&] {
        log = screenshot(_window, QStringLiteral("browse-log"));
        // The document can be ready while the screen still shows the home page, so the emblem's
        // blue has to be gone too. A page of plain text has few colours, hence the lower limit.
        return colourCount(log, webArea) > 4 && pixelsNear(log, webArea, emblemBlue) == 0;
    }));

    // Tests: three tests, one selected, Random ids.
    tabs->setCurrentIndex(1);
    child<QTableView>("testsTableView")->selectRow(1);
    child<QRadioButton>("randomValueRadioButton")->setChecked(true);
    QTest::qWait(50);
    screenshot(_window, QStringLiteral("tests"));

    // Data: three rows, offline.
    QDir files;
    ASSERT_TRUE(pendingFilesDirectory(files));
    // The window is closed before the files are written, so the one made below finds all three
    // when it starts.
    closeWindow();
    for (const char *name : {"first-experiment_raw", "first-experiment_summary", "stroop_raw"}) {
        auto run = RunInfoPointer::create();
        run->accountId = 0;
        run->experimentId = QStringLiteral("first-experiment");
        run->experimentName = QStringLiteral("first-experiment");
        run->scriptUrl = QStringLiteral("first-experiment.ztx");
        run->version = QStringLiteral("6.6.1");
        run->groupId = QStringLiteral("1");
        run->subjectId = QStringLiteral("1");
        run->monkeyMode = QStringLiteral("monkey");
        const QString temp = QLatin1String(name) + QStringLiteral(".iqdat");
        writeFile(files.absoluteFilePath(temp), "subject\tgroup\r\n1\t1\r\n");
        // Each data file gets a record of its own, tied to it by the file name in temp; the table
        // is expected to show one row for each.
        ZTDataFile file(QLatin1String(name), temp, QStringLiteral("first-experiment.ztx"), QStringLiteral("raw"),
                        QStringLiteral("iqdat"), QDateTime::currentDateTime(), QUrl(),
                        QNetworkRequest{QUrl(QStringLiteral("https://h.example/u"))}, run, true);
        ASSERT_TRUE(file.save());
    }
    // Set before the window is made, so that it starts offline.
    setReachable(false);
    makeWindow();
    // The earlier tabs pointer belonged to the closed window, so the bar is looked up again.
    child<QTabBar>("tabBar")->setCurrentIndex(2);
    ASSERT_EQ(_data->rowCount(), 3);
    child<QTableView>("dataTableView")->selectRow(0);
    ASSERT_TRUE(action("actionOfflineIndicator")->isVisible());
    QTest::qWait(50);
    screenshot(_window, QStringLiteral("data-offline"));

    // The export dialog.
    {
        // trigger() doesn't return while the dialog is open, so the picture is taken from inside
        // the answer. Cancelling at the end lets trigger() return.
        ModalAnswers answers({[this](QWidget *dialog) {
            QTest::qWait(200);
            screenshot(dialog, QStringLiteral("export-dialog"));
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Export Files"));
            cancelDialog()(dialog);
        }});
        action("actionDataSend")->trigger();
        EXPECT_EQ(answers.answered(), 1);
    }
}
