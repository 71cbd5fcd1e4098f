// The browser of html stimuli and pages: a page by address or by
// its text, about:blank, a failing link as a warning, a failure of set HTML as an error, and
// the nesting of set HTML.
#include "script/Notification.h"
#include "questions/WebBrowser.h"

#include "support/NotificationRecorder.h"

#include <QFile>
#include <QUrl>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace zentrel;

namespace web_browser_test {

// Drives the browser classes with real pages from a temporary folder, the loopback address and the
// program's own scheme, and checks where the page ends up, what is reported and what a page can
// reach. In script mode a navigation waits inside the call; otherwise the test has to poll the
// load state while Qt's events run. The Browser fixture creates its browser in script mode during
// SetUp, whereas BrowserCore leaves that to create(), so that a test picks the mode before it
// navigates. Results are read from the view's title and address, from recorded notifications and
// from scripts run in the page.
class Browser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile page(dir.filePath(QStringLiteral("page.html")));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<html><body><p id='x'>served</p></body></html>");
        page.close();
        host.resize(320, 240);
        host.show();
        // The browser is created only once its window is on screen; ten seconds without that end
        // the test here.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, 10000));
        ASSERT_TRUE(browser.createBrowser(&host, QRect(0, 0, 320, 240), false, true, false, true));
        // The spy starts after the creation, so it holds only navigations completed from then on.
        done = std::make_unique<QSignalSpy>(&browser, &WebBrowserCore::navigateComplete);
    }
    // The last navigation ended: true when it completed, false when it failed or took too long.
    // Script mode waits inside the call already.
    bool waitForLoad()
    {
        // 1200 rounds of 50 ms make a limit of about a minute, and each round lets Qt's events
        // run, without which the load could not go on.
        for (int i = 0; i < 1200 && browser.isLoading(); ++i)
            QTest::qWait(50);
        // A failed load also ends the loading state, so the completion signal is needed to tell
        // the two apart.
        const bool completed = !browser.isLoading() && !done->isEmpty();
        // Emptied for the next load; a signal left over would make a later failure look completed.
        done->clear();
        return completed;
    }
    // Null until SetUp() has created the browser, so waitForLoad() must not be called earlier.
    std::unique_ptr<QSignalSpy> done;

    QTemporaryDir dir;
    // Declared before the browser, so the browser is destroyed first and its window after it.
    QWidget host;
    WebBrowser browser;
    NotificationRecorder recorder;
};

// Exposes the core's error hook.
class ProbedBrowser : public WebBrowser
{
public:
    using WebBrowser::handleError;
};

TEST_F(Browser, AnAddressWithoutTextIsNavigatedToAndWithTextIsItsBase)
{
    const QString address = dir.filePath(QStringLiteral("page.html"));
    // An empty text means the address itself is loaded, and a plain file path ends up as a file
    // address in the view.
    browser.showPage(address, QString());
    ASSERT_TRUE(waitForLoad()) << (recorder.count() ? recorder.all().first()->text().toStdString() : std::string());
    EXPECT_EQ(browser.view()->url(), QUrl::fromLocalFile(address));

    browser.showPage(address, QStringLiteral("<p>own text</p>"));
    EXPECT_EQ(browser.htmlDepth(), 0) << "the guard ends with the call";
    ASSERT_TRUE(waitForLoad());
    // With a text of its own the page is not read from the file, yet the core still reports the
    // file as its address.
    EXPECT_EQ(browser.url(), QUrl::fromLocalFile(address));

    // For about:blank the text is passed over and the view stays blank.
    browser.showPage(QStringLiteral("about:blank"), QStringLiteral("<p>not shown</p>"));
    // The result does not matter here; the call only lets any loading end before the address is
    // read.
    waitForLoad();
    EXPECT_EQ(browser.view()->url().toString(), QStringLiteral("about:blank"));
    // None of the three pages may have left a notification.
    EXPECT_EQ(recorder.count(), 0);
}

TEST_F(Browser, AFailingLinkIsAWarning)
{
    // The test counts on nothing listening at port 1 of the loopback address, so that the
    // connection fails.
    browser.showPage(QStringLiteral("http://127.0.0.1:1/none.html"), QString());
    EXPECT_FALSE(waitForLoad());
    ASSERT_EQ(recorder.count(), 1);
    const NotificationRef n = recorder.all().first();
    EXPECT_EQ(n->type(), NotificationType::ScriptWarning);
    // The notification keeps the lines as one.
    // The engine gives no status text, as for an HTTP status.
    EXPECT_TRUE(n->text().startsWith(QStringLiteral("WebView Load Error:  URL: "))) << n->text().toStdString();
    // The address has to appear in the text, so that the warning says which link failed.
    EXPECT_TRUE(n->text().contains(QStringLiteral("URL: http://127.0.0.1:1/none.html")))
        << n->text().toStdString();
}

TEST(BrowserErrors, AFailureOfSetHtmlIsAnExecutionError)
{
    NotificationRecorder recorder;
    ProbedBrowser browser;  // no view: the text never loads, the failure is the setting's
    browser.setHtmlGuarded(QStringLiteral("http://127.0.0.1/base/"), QStringLiteral("<p>x</p>"));
    // This failure names the address just given to setHtmlGuarded() and becomes an execution error
    // with code 46; the next one names another address and stays a warning, as for any failing
    // link.
    browser.handleError(QStringLiteral("http://127.0.0.1/base/"), QStringLiteral("Navigation failed"));
    browser.handleError(QStringLiteral("http://127.0.0.1/later/"), QStringLiteral("Navigation failed"));
    ASSERT_EQ(recorder.count(), 2);
    EXPECT_EQ(recorder.all()[0]->type(), NotificationType::ExecutionError);
    EXPECT_EQ(recorder.all()[0]->code(), 46);
    EXPECT_EQ(recorder.all()[1]->type(), NotificationType::ScriptWarning);
}

} // namespace web_browser_test

// The core itself, in both modes, with real pages from files and from the loopback stand-in.
#include "app/Environment.h"
#include "app/ZTRunLoop.h"
#include "support/PostedEvents.h"
#include "support/ServedFolder.h"
#include "support/UrlRecorder.h"

#include <QImage>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QKeyEvent>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace web_browser_test {

// Key events that reach the application object itself.
class AppKeys : public QObject
{
public:
    // A filter on the application object sees the events of the other objects in its thread too,
    // which is why eventFilter() compares the receiver.
    AppKeys() { QCoreApplication::instance()->installEventFilter(this); }
    // Taken off again so that each AppKeys collects only during its own lifetime.
    ~AppKeys() override { QCoreApplication::instance()->removeEventFilter(this); }
    QList<QPair<int, int>> keys;  // type, key

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == QCoreApplication::instance()
            && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease))
            keys << qMakePair(int(event->type()), static_cast<QKeyEvent *>(event)->key());
        // The keys are only noted; false lets them go on to their receiver.
        return false;
    }
};

class BrowserCore : public ::testing::Test
{
protected:
    // Creates no browser, because the mode is fixed at the first creation and each test needs its
    // own.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        host.resize(400, 300);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, 10000));
    }
    // The mode is the last argument: with true, navigate() returns after the load, with false at
    // once.
    void create(bool scriptMode) { ASSERT_TRUE(browser.createBrowser(&host, QRect(0, 0, 400, 300), true, true, false, scriptMode)); }
    // Gives back the full path. The file is closed, and its contents written out, when the
    // function returns, so a page can be loaded right after. A subfolder in the name has to exist
    // already.
    QString write(const QString &name, const QByteArray &text)
    {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(text);
        return file.fileName();
    }
    // Waits for the core's load state to end (both modes).
    bool settle()
    {
        // Tells only that loading ended, not that it went well; tests look at the title or address
        // for that.
        for (int i = 0; i < 1200 && browser.isLoading(); ++i)
            QTest::qWait(50);
        return !browser.isLoading();
    }
    // A value the page computes, read through the engine directly. The minute is a hang guard: a
    // loaded machine's renderer can take many seconds over a page of megabytes.
    QVariant evaluate(const QString &script)
    {
        bool done = false;
        QVariant value;
        // The engine answers later through the callback, so the loop below has to run Qt's events
        // until done is set.
        browser.view()->page()->runJavaScript(script, [&](const QVariant &v) {
            value = v;
            done = true;
        });
        for (int i = 0; i < 1200 && !done; ++i)
            QTest::qWait(50);
        // Still an invalid value when no answer came in time.
        return value;
    }
    // An asynchronous answer of the page (a fetch, say) that it stores in window.result.
    QString pageResult(const QString &script)
    {
        // Clears the answer of an earlier script first, which would otherwise be taken for this
        // one.
        evaluate(QStringLiteral("window.result = undefined;") + script);
        for (int i = 0; i < 200; ++i) {
            // undefined is turned into null, which means not answered yet; any other value comes
            // as a string, so false arrives as "false" and ends the wait.
            const QVariant v = evaluate(QStringLiteral("window.result === undefined ? null : String(window.result)"));
            if (v.isValid() && !v.isNull())
                return v.toString();
            QTest::qWait(50);
        }
        // No test expects this text, so a page that never answers fails its comparison with a
        // readable message.
        return QStringLiteral("(no answer)");
    }
    // The id is put between single quotes in the script, so it must not contain one.
    void click(const QString &id) { evaluate(QStringLiteral("document.getElementById('%1').click()").arg(id)); }

    QTemporaryDir dir;
    QWidget host;
    WebBrowserCore browser;
};

TEST_F(BrowserCore, AddressesAndWaits)
{
    create(true);
    // Script mode waits for the page.
    browser.navigate(QString());
    EXPECT_FALSE(browser.isLoading());
    EXPECT_EQ(browser.url().toString(), QStringLiteral("about:blank"));
    const QString path = write(QStringLiteral("bare.html"), "<title>bare</title>");
    browser.navigate(path);
    EXPECT_FALSE(browser.isLoading());
    EXPECT_EQ(browser.url(), QUrl::fromLocalFile(path));
    EXPECT_EQ(browser.view()->title(), QStringLiteral("bare"));

    // A second creation keeps the control and the mode.
    QWidget *widget = browser.browserWidget();
    // The call passes false for the mode, but the first creation's true stays; only the geometry
    // is taken over.
    EXPECT_TRUE(browser.createBrowser(&host, QRect(10, 10, 200, 100), false, false, false, false));
    EXPECT_EQ(browser.browserWidget(), widget);
    EXPECT_TRUE(browser.scriptMode());
    EXPECT_EQ(widget->geometry(), QRect(10, 10, 200, 100));
}

TEST_F(BrowserCore, BrowseReturnsAtOnceAndReportsLoadingOnlyOnChanges)
{
    create(false);
    QSignalSpy loading(&browser, &WebBrowserCore::loadingChanged);
    QSignalSpy back(&browser, &WebBrowserCore::canGoBackChanged);
    const QString first = write(QStringLiteral("a.html"), "<title>a</title>");
    const QString second = write(QStringLiteral("b.html"), "<title>b</title>");
    browser.navigate(first);
    EXPECT_TRUE(browser.isLoading()) << "the Browse page does not wait";
    // Sent while the first page is still loading. The signals then read true, false and not true,
    // true, false, and the title below shows that the second page won.
    browser.navigate(second);
    ASSERT_TRUE(settle());
    ASSERT_GE(loading.size(), 2);
    EXPECT_TRUE(loading.first().first().toBool());
    EXPECT_FALSE(loading.at(1).first().toBool()) << "two navigations in a row: one change to true";
    // The history state comes after every change, also when it stays the same.
    const int before = back.size();
    // The page stays the same, so the history state does too, and only the reload can add to the
    // count.
    browser.reload();
    ASSERT_TRUE(settle());
    EXPECT_GT(back.size(), before);
    EXPECT_EQ(browser.view()->title(), QStringLiteral("b"));
}

TEST_F(BrowserCore, SetHtmlHidesTheWidgetAndShowsItOnlyIfItWasVisible)
{
    create(false);
    // Starts as true so that the check below also fails if no loading change is ever signalled.
    bool visibleWhileLoading = true;
    QObject::connect(&browser, &WebBrowserCore::loadingChanged, [&](bool on) {
        if (on)
            visibleWhileLoading = browser.browserWidget()->isVisible();
    });
    browser.browserWidget()->show();
    // An empty base address makes the core report about:blank, though the text is loaded.
    browser.setHtml(QString(), QStringLiteral("<title>t</title>"));
    EXPECT_FALSE(browser.isLoading()) << "setHtml waits on the Browse page too";
    EXPECT_FALSE(visibleWhileLoading);
    EXPECT_TRUE(browser.browserWidget()->isVisible());
    EXPECT_EQ(browser.url().toString(), QStringLiteral("about:blank"));
    EXPECT_EQ(browser.view()->title(), QStringLiteral("t"));

    // A widget hidden beforehand stays hidden, while the new title shows that the text was loaded
    // all the same.
    browser.browserWidget()->hide();
    browser.setHtml(QString(), QStringLiteral("<title>u</title>"));
    EXPECT_FALSE(browser.browserWidget()->isVisible());
    EXPECT_EQ(browser.view()->title(), QStringLiteral("u"));
}

// A launch link goes to the desktop (the player's handler) on the Browse page and nowhere in
// script mode; the page stays either way. So do unknown schemes, which never open.
TEST_F(BrowserCore, LaunchLinksAndUnknownSchemes)
{
    for (const bool scriptMode : {false, true}) {
        SCOPED_TRACE(scriptMode);
        // Each round needs a core of its own, since a second creation would keep the first mode.
        WebBrowserCore core;
        ASSERT_TRUE(core.createBrowser(&host, QRect(0, 0, 400, 300), false, true, false, scriptMode));
        UrlRecorder recorder;
        // While a handler is set, Qt calls the named slot instead of the desktop, so nothing is
        // really opened and the recorder sees each address.
        QDesktopServices::setUrlHandler(QStringLiteral("zentrel6"), &recorder, "record");
        QDesktopServices::setUrlHandler(QStringLiteral("unknownthing"), &recorder, "record");
        const QString page = write(QStringLiteral("links.html"),
                                   "<title>links</title><a id='launch' href='zentrel6:run?ExperimentId=x'>l</a>"
                                   "<a id='unknown' href='unknownthing:x'>u</a>"
                                   "<iframe id='frame' src='about:blank'></iframe>");
        core.navigate(page);
        for (int i = 0; i < 1200 && core.isLoading(); ++i)
            QTest::qWait(50);
        // The fixture's evaluate() works on its own browser, so this runs scripts in the local
        // core and waits until each has finished.
        auto run = [&](const QString &script) {
            bool done = false;
            core.view()->page()->runJavaScript(script, [&](const QVariant &) { done = true; });
            for (int i = 0; i < 1200 && !done; ++i)
                QTest::qWait(50);
        };
        run(QStringLiteral("document.getElementById('launch').click()"));
        run(QStringLiteral("document.getElementById('unknown').click()"));
        // A frame inside the page is covered as well, not only a clicked link.
        run(QStringLiteral("document.getElementById('frame').contentWindow.location.href='zentrel6:frame'"));
        // The two launch addresses reach the desktop on their way through the engine; in script
        // mode none comes, and the pause only gives a stray one its chance.
        if (scriptMode)
            QTest::qWait(500);
        else
            EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.urls.size() >= 2; }, 60000));
        // Removed before the checks: a failing ASSERT leaves the function at once, and the handler
        // would then still point to a recorder that is gone.
        QDesktopServices::unsetUrlHandler(QStringLiteral("zentrel6"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("unknownthing"));
        if (scriptMode) {
            EXPECT_TRUE(recorder.urls.isEmpty());
        } else {
            // Exactly two, so the unknown scheme was not passed on either.
            ASSERT_EQ(recorder.urls.size(), 2);
            EXPECT_EQ(recorder.urls.at(0), QUrl(QStringLiteral("zentrel6:run?ExperimentId=x")));
            EXPECT_EQ(recorder.urls.at(1), QUrl(QStringLiteral("zentrel6:frame")));
        }
        EXPECT_EQ(core.view()->url(), QUrl::fromLocalFile(page));
        EXPECT_FALSE(core.isLoading());
    }
}

// New windows never open: a window the page asks for replaces it instead; a script's window
// without a click is refused outright.
TEST_F(BrowserCore, NewWindowsReplaceThePage)
{
    create(false);
    const QString target = write(QStringLiteral("target.html"), "<title>target</title>");
    const QString page = write(QStringLiteral("opener.html"),
                               "<title>opener</title><a id='blank' target='_blank' href='target.html'>t</a>");
    browser.navigate(page);
    ASSERT_TRUE(settle());
    evaluate(QStringLiteral("window.open('target.html')"));
    // settle() returns at once when nothing is loading, so the pause gives a window that did open
    // time to show itself.
    QTest::qWait(300);
    ASSERT_TRUE(settle());
    EXPECT_EQ(browser.view()->title(), QStringLiteral("opener")) << "a script's own window is refused";

    // Windows of a click (a user gesture, which the test host's input does not reach the page
    // with) stand in for by letting scripts open them.
    browser.view()->page()->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    // Both a link with a target and a named window of a script have to end in the same view.
    for (const QString &open : {QStringLiteral("document.getElementById('blank').click()"),
                                QStringLiteral("window.open('target.html', 'other')")}) {
        SCOPED_TRACE(open.toStdString());
        browser.navigate(page);
        ASSERT_TRUE(settle());
        // Without the opener back in place, the title left from the round before would end the
        // wait below at once.
        ASSERT_EQ(browser.view()->title(), QStringLiteral("opener"));
        evaluate(open);
        // Waits for the title because the load state could still be idle just after the click.
        for (int i = 0; i < 1200 && browser.view()->title() != QLatin1String("target"); ++i)
            QTest::qWait(50);
        // The view follows to the target, while the core keeps the address passed to navigate().
        EXPECT_EQ(browser.view()->url(), QUrl::fromLocalFile(target));
        EXPECT_EQ(browser.url(), QUrl::fromLocalFile(page)) << "the core's address is the one it started";
    }
}

TEST_F(BrowserCore, KeysArePostedInScriptModeOnly)
{
    for (const bool scriptMode : {true, false}) {
        SCOPED_TRACE(scriptMode);
        WebBrowserCore core;
        ASSERT_TRUE(core.createBrowser(&host, QRect(0, 0, 400, 300), false, true, false, scriptMode));
        core.navigate(write(QStringLiteral("keys.html"), "<title>keys</title><p>text</p>"));
        for (int i = 0; i < 1200 && core.isLoading(); ++i)
            QTest::qWait(50);
        // The view hands its keyboard focus to this inner widget, so the keys have to be sent
        // there to take the real path.
        QWidget *proxy = core.view()->focusProxy();
        ASSERT_NE(proxy, nullptr);
        // Made after the page has loaded, so only the key click below is collected.
        AppKeys keys;
        QTest::keyClick(proxy, Qt::Key_A);
        // The copies are posted as the proxy gets the keys.
        ASSERT_TRUE(deliverPostedEvents());
        // The run reads the copies only, never the page's own events as well.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
        // The answer depends on the receiver: the same key press is refused for the page's widgets
        // and accepted for the application object. Otherwise one key would count twice in a run.
        EXPECT_FALSE(ZTRunLoop::acceptsEvent(proxy, &press));
        EXPECT_FALSE(ZTRunLoop::acceptsEvent(core.view(), &press));
        EXPECT_TRUE(ZTRunLoop::acceptsEvent(QCoreApplication::instance(), &press));
        if (scriptMode) {
            // One click is a press and a release, in that order, and neither may come twice.
            ASSERT_EQ(keys.keys.size(), 2);
            EXPECT_EQ(keys.keys.at(0), qMakePair(int(QEvent::KeyPress), int(Qt::Key_A)));
            EXPECT_EQ(keys.keys.at(1), qMakePair(int(QEvent::KeyRelease), int(Qt::Key_A)));
        } else {
            EXPECT_TRUE(keys.keys.isEmpty());
        }
    }
}

TEST_F(BrowserCore, PageContentsAndScriptsTakeTextsAsTheyAre)
{
    create(true);
    // Before the first navigation there is no document to fill, and the call says so with false.
    EXPECT_FALSE(browser.setPageContents(QStringLiteral("<p>x</p>"))) << "no document yet";
    browser.navigate(write(QStringLiteral("c.html"), "<title>c</title><body></body>"));
    // Holds both kinds of quotes, a backslash and a closing script tag, each of which could end a
    // script string or element too early.
    const QString text = QStringLiteral("<p id='p'>it's \"quoted\" \\ </script><script>window.bad=1</script></p>");
    EXPECT_TRUE(browser.setPageContents(QStringLiteral("<body>") + text + QStringLiteral("</body>")));
    // The stray closing tag is dropped and the script element stays in the paragraph, so its
    // source shows up in the text content.
    EXPECT_EQ(evaluate(QStringLiteral("document.getElementById('p').textContent")).toString(),
              QStringLiteral("it's \"quoted\" \\ window.bad=1"));
    // The script element is in the document but has not run.
    EXPECT_FALSE(evaluate(QStringLiteral("window.bad === 1")).toBool());
    browser.appendScript(QStringLiteral("window.appended = 'a</script>b';"));
    EXPECT_EQ(evaluate(QStringLiteral("window.appended")).toString(), QStringLiteral("a</script>b"));
    browser.runJavaScript(QStringLiteral("window.ran = 2;"));
    EXPECT_EQ(evaluate(QStringLiteral("window.ran")).toInt(), 2);
    EXPECT_EQ(WebBrowserCore::toScriptString(QStringLiteral("a\"b</script>")), QStringLiteral("\"a\\\"b\\u003c/script>\""));
}

// A remote page gets nothing local; the program's scheme serves only its list; permissions are
// denied.
TEST_F(BrowserCore, RemotePagesStayRemote)
{
    ServedFolder served;
    ASSERT_TRUE(served.isRunning());
    QFile remote(QDir(served.path()).filePath(QStringLiteral("remote.html")));
    ASSERT_TRUE(remote.open(QIODevice::WriteOnly));
    remote.write("<title>remote</title><a id='local' href='file:///etc/hostname'>f</a>");
    remote.close();
    const QString own = write(QStringLiteral("own.html"), "<title>own</title>");
    // Put on the list on purpose: the fetches below then fail because of who asks, not because the
    // page is unlisted.
    WebBrowserCore::admitLocalPage(own);
    const QString ownUrl = WebBrowserCore::localPageUrl(own).toString(QUrl::FullyEncoded);
    // An empty address would make the fetches below fail for the wrong reason.
    ASSERT_FALSE(ownUrl.isEmpty());

    create(false);
    browser.navigate(served.url(QStringLiteral("/files/remote.html")));
    ASSERT_TRUE(settle());
    ASSERT_EQ(browser.view()->title(), QStringLiteral("remote"));
    // Both outcomes are stored in window.result, so a refusal is an answer of its own and does not
    // have to be told from a timeout.
    const QString fetch = QStringLiteral("fetch(%1).then(r => r.text()).then(t => window.result = 'read ' + t,"
                                         " e => window.result = 'failed');");
    EXPECT_EQ(pageResult(fetch.arg(WebBrowserCore::toScriptString(QUrl::fromLocalFile(own).toString()))), QStringLiteral("failed"));
    EXPECT_EQ(pageResult(fetch.arg(WebBrowserCore::toScriptString(ownUrl))), QStringLiteral("failed"));
    EXPECT_EQ(pageResult(QStringLiteral("var i = new Image(); i.onload = () => window.result = 'loaded';"
                                        "i.onerror = () => window.result = 'failed'; i.src = %1;")
                             .arg(WebBrowserCore::toScriptString(ownUrl))),
              QStringLiteral("failed"));
    EXPECT_EQ(pageResult(QStringLiteral("Notification.requestPermission().then(p => window.result = p);")),
              QStringLiteral("denied"));
    // Tries to leave for a local page twice, once by script and once by a link, and the title
    // afterwards must still be the remote one.
    evaluate(QStringLiteral("location.href = %1").arg(WebBrowserCore::toScriptString(ownUrl)));
    click(QStringLiteral("local"));
    // A refused navigation may never start loading, so there is nothing to wait for but a pause.
    QTest::qWait(500);
    ASSERT_TRUE(settle());
    EXPECT_EQ(browser.view()->title(), QStringLiteral("remote"));

    // The program's own page, by its scheme, reads it; a path off the list does not.
    browser.navigate(QUrl::fromLocalFile(own).toString());
    ASSERT_TRUE(settle());
    // A file address on the list is loaded through the program's scheme rather than as a file.
    EXPECT_EQ(browser.view()->url().scheme(), QStringLiteral("ztapp"));
    EXPECT_EQ(browser.view()->title(), QStringLiteral("own"));
    // Pages of the scheme's origin load its parts (no fetch: the scheme sends no CORS headers).
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString listed = dir.filePath(QStringLiteral("listed.png"));
    const QString unlisted = dir.filePath(QStringLiteral("unlisted.png"));
    // Both pictures have the same contents and folder, so only the list can make their results
    // differ.
    ASSERT_TRUE(picture.save(listed) && picture.save(unlisted));
    WebBrowserCore::admitLocalPage(listed);
    const QString image = QStringLiteral("var i = new Image(); i.onload = () => window.result = 'loaded';"
                                         "i.onerror = () => window.result = 'failed'; i.src = %1;");
    // Builds the address by hand for any path, listed or not, and returns it as a quoted script
    // string.
    auto schemeUrl = [](const QString &path) {
        QUrl url;
        url.setScheme(QStringLiteral("ztapp"));
        url.setPath(path);
        return WebBrowserCore::toScriptString(url.toString(QUrl::FullyEncoded));
    };
    EXPECT_EQ(pageResult(image.arg(schemeUrl(listed))), QStringLiteral("loaded"));
    EXPECT_EQ(pageResult(image.arg(schemeUrl(unlisted))), QStringLiteral("failed"));
    // With its dots resolved this path is the unlisted picture again, and the detour must not
    // help.
    EXPECT_EQ(pageResult(image.arg(schemeUrl(dir.path() + QStringLiteral("/sub/../unlisted.png")))), QStringLiteral("failed"));
    EXPECT_EQ(pageResult(image.arg(schemeUrl(QStringLiteral("/page/none")))), QStringLiteral("failed"));
}

// The program's own pages: generated text under the file's own address, relative parts from
// its folder, a reload showing the file itself; texts past the data-address limit too.
TEST_F(BrowserCore, OwnPagesComeThroughTheScheme)
{
    QDir(dir.path()).mkpath(QStringLiteral("www"));
    // The title differs from the generated one below, which shows whether the text or the file was
    // loaded.
    const QString home = write(QStringLiteral("www/home.html"), "<title>template</title>");
    write(QStringLiteral("www/style.css"), "p { color: rgb(1, 2, 3); }");
    const QString log = write(QStringLiteral("log.txt"), "plain log");
    // Admitting the folder covers the style sheet too, which is never admitted by itself; the log
    // lies outside and is admitted alone.
    WebBrowserCore::admitLocalFolder(QDir(dir.path()).filePath(QStringLiteral("www")));
    WebBrowserCore::admitLocalPage(log);
    create(false);

    browser.setHtml(QUrl::fromLocalFile(home).toString(),
                    QStringLiteral("<link rel='stylesheet' href='style.css'><title>generated</title><p id='p'>x</p>"));
    EXPECT_EQ(browser.view()->title(), QStringLiteral("generated"));
    EXPECT_EQ(browser.view()->url().scheme(), QStringLiteral("ztapp"));
    // The address holds the path with links resolved, so the comparison needs the canonical form
    // in case the temporary folder is reached through one.
    EXPECT_EQ(browser.view()->url().path(), QFileInfo(home).canonicalFilePath());
    // The colour stands only in style.css, so seeing it proves that the relative link was found in
    // the folder of home.html.
    EXPECT_EQ(evaluate(QStringLiteral("getComputedStyle(document.getElementById('p')).color")).toString(),
              QStringLiteral("rgb(1, 2, 3)"));

    // 3 * 1024 * 1024 is 3145728 letters. The title goes into the head, so the body's text has
    // exactly this length if nothing was cut.
    const QString big = QStringLiteral("<title>Log</title><pre>") + QString(3 * 1024 * 1024, QLatin1Char('l')) + QStringLiteral("</pre>");
    browser.setHtml(QUrl::fromLocalFile(log).toString(), big);
    EXPECT_EQ(browser.view()->title(), QStringLiteral("Log"));
    EXPECT_EQ(evaluate(QStringLiteral("document.body.textContent.length")).toInt(), 3 * 1024 * 1024);
    // The generated text belongs to one load only; after the reload the nine characters of the
    // file are shown.
    browser.reload();
    ASSERT_TRUE(settle());
    EXPECT_EQ(evaluate(QStringLiteral("document.body.textContent")).toString(), QStringLiteral("plain log"));
}

TEST(BrowserOutsideAddresses, OnlyWebPagesLaunchLinksAndOwnPages)
{
    setApplicationInfo(5, QStringLiteral("6.6.1"));  // the player's launch-link schemes
    QTemporaryDir dir;
    const QString own = dir.filePath(QStringLiteral("own.html"));
    const QString other = dir.filePath(QStringLiteral("other.html"));
    // Both files exist, so being admitted is the only difference between them.
    for (const QString &path : {own, other}) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
    }
    WebBrowserCore::admitLocalPage(own);
    // The same page in its second form: an admitted path is accepted as a file address and under
    // the program's scheme.
    QUrl ownScheme;
    ownScheme.setScheme(QStringLiteral("ztapp"));
    ownScheme.setPath(own);
    const struct
    {
        QUrl url;
        bool accepted;
    } cases[] = {
        {QUrl(QStringLiteral("https://example.org/x")), true},
        {QUrl(QStringLiteral("http://127.0.0.1/x")), true},
        {QUrl(QStringLiteral("zentrel6:run?ExperimentId=1")), true},
        {QUrl(QStringLiteral("about:home")), true},
        {QUrl(QStringLiteral("about:log")), true},
        {QUrl::fromLocalFile(own), true},
        {ownScheme, true},
        {QUrl::fromLocalFile(other), false},
        {QUrl(QStringLiteral("ztapp:/etc/passwd")), false},
        {QUrl(QStringLiteral("javascript:alert(1)")), false},
        {QUrl(QStringLiteral("ftp://example.org/")), false},
        {QUrl(QStringLiteral("about:blank")), false},
        {QUrl(), false},
    };
    // Among the about addresses home and log pass and blank does not; an empty address is refused
    // like an unknown scheme.
    for (const auto &c : cases)
        EXPECT_EQ(WebBrowserCore::isAcceptedOutsideUrl(c.url), c.accepted) << c.url.toString().toStdString();
}

} // namespace web_browser_test
