// The browser of html stimuli and pages: a page by address or by
// its text, about:blank, a failing link as a warning, a failure of set HTML as an error, and
// the nesting of set HTML.
#include "Notification.h"
#include "qt/WebBrowser.h"

#include "support/NotificationRecorder.h"

#include <QFile>
#include <QUrl>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace zentrel;

namespace web_browser_test {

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
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, 10000));
        ASSERT_TRUE(browser.createBrowser(&host, QRect(0, 0, 320, 240), false, true, false, true));
    }
    // The navigation ends: true when it completed, false when it failed or took too long.
    bool waitForLoad()
    {
        QSignalSpy loading(&browser, &WebBrowserCore::loadingChanged);
        QSignalSpy done(&browser, &WebBrowserCore::navigateComplete);
        for (int i = 0; i < 600 && browser.isLoading(); ++i)
            QTest::qWait(50);
        return !browser.isLoading() && !done.isEmpty();
    }

    QTemporaryDir dir;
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
    browser.showPage(address, QString());
    ASSERT_TRUE(waitForLoad()) << (recorder.count() ? recorder.all().first()->text().toStdString() : std::string());
    EXPECT_EQ(browser.view()->url(), QUrl::fromLocalFile(address));

    browser.showPage(address, QStringLiteral("<p>own text</p>"));
    EXPECT_EQ(browser.htmlDepth(), 0) << "the guard ends with the call";
    ASSERT_TRUE(waitForLoad());
    EXPECT_EQ(browser.url(), QUrl::fromLocalFile(address));

    browser.showPage(QStringLiteral("about:blank"), QStringLiteral("<p>not shown</p>"));
    waitForLoad();
    EXPECT_EQ(browser.view()->url().toString(), QStringLiteral("about:blank"));
    EXPECT_EQ(recorder.count(), 0);
}

TEST_F(Browser, AFailingLinkIsAWarning)
{
    browser.showPage(QStringLiteral("http://127.0.0.1:1/none.html"), QString());
    EXPECT_FALSE(waitForLoad());
    ASSERT_EQ(recorder.count(), 1);
    const NotificationRef n = recorder.all().first();
    EXPECT_EQ(n->type(), NotificationType::ScriptWarning);
    // The notification keeps the lines as one.
    EXPECT_TRUE(n->text().startsWith(QStringLiteral("WebView Load Error: Navigation failed")));
    EXPECT_TRUE(n->text().contains(QStringLiteral("URL: http://127.0.0.1:1/none.html")))
        << n->text().toStdString();
}

TEST(BrowserErrors, AFailureOfSetHtmlIsAnExecutionError)
{
    NotificationRecorder recorder;
    ProbedBrowser browser;  // no view: the text never loads, the failure is the setting's
    browser.setHtmlGuarded(QStringLiteral("http://127.0.0.1/base/"), QStringLiteral("<p>x</p>"));
    browser.handleError(QStringLiteral("http://127.0.0.1/base/"), QStringLiteral("Navigation failed"));
    browser.handleError(QStringLiteral("http://127.0.0.1/later/"), QStringLiteral("Navigation failed"));
    ASSERT_EQ(recorder.count(), 2);
    EXPECT_EQ(recorder.all()[0]->type(), NotificationType::ExecutionError);
    EXPECT_EQ(recorder.all()[0]->code(), 46);
    EXPECT_EQ(recorder.all()[1]->type(), NotificationType::ScriptWarning);
}

} // namespace web_browser_test
