// Opening addresses outside the program: the desktop's handler (a recording URL handler), a
// named browser found running (a stand-in called firefox or firefox-esr that records its
// arguments), and the addresses and schemes that are refused.
#include "app/Environment.h"
#include "net/DesktopBrowser.h"

#include "support/UrlRecorder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

using namespace zentrel;

namespace desktop_browser_test {

class DesktopBrowser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *scheme : {"http", "https", "file", "zentrel", "zentrel6", "zentrel61", "ftp", "javascript"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &_recorder, "record");
    }
    void TearDown() override
    {
        for (const char *scheme : {"http", "https", "file", "zentrel", "zentrel6", "zentrel61", "ftp", "javascript"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        setApplicationInfo(0, QStringLiteral("6.6.1"));
    }
    UrlRecorder _recorder;
};

TEST_F(DesktopBrowser, TheDesktopHandlerGetsWebPagesFilesAndLaunchLinks)
{
    setApplicationInfo(5, QStringLiteral("6.1.0"));
    const struct {
        const char *given;
        const char *handed;  // null: refused
    } cases[] = {
        {"https://lab.test/finish?id=a b", "https://lab.test/finish?id=a%20b"},
        {"https://lab.test/x%20y?q=%26", "https://lab.test/x%20y?q=%26"},  // escapes stay as they are
        {"/home/u/page.html", "file:///home/u/page.html"},
        {"zentrel61://run?ExperimentId=7", "zentrel61://run?ExperimentId=7"},
        {"javascript:alert(1)", nullptr},
        {"ftp://lab.test/f", nullptr},
        {"-x", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given);
        _recorder.urls.clear();
        const bool opened = openUrlInBrowser(QString(), QString::fromUtf8(c.given));
        EXPECT_EQ(opened, c.handed != nullptr);
        if (c.handed) {
            ASSERT_EQ(_recorder.urls.size(), 1);
            EXPECT_EQ(_recorder.urls.first().toEncoded(), QByteArray(c.handed));
        } else {
            EXPECT_TRUE(_recorder.urls.isEmpty());
        }
    }
}

// Internet Explorer never runs here: asked for, it is simply not found.
TEST_F(DesktopBrowser, InternetExplorerIsNeverFound)
{
    EXPECT_FALSE(openUrlInBrowser(QStringLiteral("iexplore.exe"), QStringLiteral("https://lab.test/a.htm")));
    EXPECT_FALSE(navigateInternetExplorer(QStringLiteral("https://lab.test/a.htm"), QStringLiteral("Zentrel")));
    EXPECT_TRUE(_recorder.urls.isEmpty());
}

// "firefox.exe" is a running firefox or firefox-esr, started again with the address as one
// argument of its own; an address that could pass for an option and other schemes are refused.
TEST_F(DesktopBrowser, ARunningFirefoxGetsTheAddressAsOneArgument)
{
    for (const char *name : {"firefox", "firefox-esr"}) {
        SCOPED_TRACE(name);
        QTemporaryDir folder;
        const QString program = QDir(folder.path()).filePath(QLatin1String(name));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZT_BROWSER_STAND_IN), program));
        QProcess running;
        running.start(program, {QStringLiteral("--stay")});
        ASSERT_TRUE(running.waitForStarted(30000));

        EXPECT_FALSE(openUrlInBrowser(QStringLiteral("firefox.exe"), QStringLiteral("-x")));
        EXPECT_FALSE(openUrlInBrowser(QStringLiteral("firefox.exe"), QStringLiteral("javascript:alert(1)")));
        EXPECT_TRUE(openUrlInBrowser(QStringLiteral("firefox.exe"), QStringLiteral("https://lab.test/a b;touch x")));
        const QString args = program + QStringLiteral(".args");
        QElapsedTimer guard;  // a hang guard for the detached start, not a timing bound
        guard.start();
        while (!QFile::exists(args) && guard.elapsed() < 30000)
            QThread::msleep(20);
        QFile recorded(args);
        ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
        EXPECT_EQ(recorded.readAll(), QByteArray("https://lab.test/a%20b;touch%20x\n"));
        EXPECT_FALSE(QFile::exists(QDir(folder.path()).filePath(QStringLiteral("x"))));
        running.kill();
        running.waitForFinished(10000);
    }
    EXPECT_TRUE(_recorder.urls.isEmpty());
}

} // namespace desktop_browser_test
