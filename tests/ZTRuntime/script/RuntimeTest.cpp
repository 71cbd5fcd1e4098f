/*
 * Runs small scripts through runScriptFile and checks what the call leaves behind: its return
 * code, the finish-page address it writes back into its argument, and the collected notifications.
 * One helper writes a script into a temporary folder, the other fixes the run's arguments apart
 * from the script, the finish page and the home server. The application info and the notification
 * handler are shared by the whole process, so the fixture sets both again before each test.
 */
#include "data/Encryption.h"
#include "app/Environment.h"
#include "script/Notification.h"
#include "script/Runtime.h"
#include "platform/Settings.h"
#include "app/ZTRuntimeApplication.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

using namespace zentrel;

namespace {

// The file is closed when the function returns, so its text is on disk before a run opens the
// path. A second call for the same folder replaces run.ztx.
QString writeScript(const QTemporaryDir &dir, const char *text)
{
    const QString path = dir.filePath(QStringLiteral("run.ztx"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return path;
}

// finishPage goes in as the page to redirect to and comes out as the address made from it. The
// fixed ids, such as 17 and exp9, are the ones the address test looks for.
int run(const QString &script, QString &finishPage, const QString &homeServer)
{
    return runScriptFile(17, QStringLiteral("exp9"), QStringLiteral("Name"), script, QStringLiteral("g1"),
                         QStringLiteral("s1"), QStringLiteral("n1"), QString(), QString(), finishPage,
                         homeServer, QString(), QString(), true);
}

// Set from the host handler, the way the reachability handler would while the script is active.
void loseNetworkOnError(const NotificationRef &notification)
{
    // The default handler comes first, so the error is still collected as in a normal run.
    defaultNotificationHandler(notification);
    if (notification->type() == NotificationType::ExecutionError)
        ZTRuntimeApplication::networkLostDuringScript = true;
}

class Runtime : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setApplicationInfo(0, QStringLiteral("6.6.1"));
        setNotificationHandler(nullptr);
    }
};

} // namespace

TEST_F(Runtime, FinishPageAddressCarriesTheRunItemsAndTheirKey)
{
    QTemporaryDir dir;
    const QString script = writeScript(dir, "<values>\n</values>\n");
    // The page has a query of its own, so its ? and & must come back inside the one item
    // ztredirect and not as further items.
    QString finishPage = QStringLiteral("https://lab.test/done?x=1&y=2");
    ASSERT_EQ(run(script, finishPage, QStringLiteral("finish.test")), 0);

    const QUrl url(finishPage, QUrl::StrictMode);
    ASSERT_TRUE(url.isValid()) << finishPage.toStdString();
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(url.host(), QStringLiteral("finish.test"));
    EXPECT_EQ(url.path(), QStringLiteral("/zentrel6/finish"));

    const QUrlQuery query(url);
    const auto items = query.queryItems(QUrl::FullyDecoded);
    QStringList names;
    for (const auto &item : items)
        names << item.first;
    // The order counts as well as the names, because the key is made from the items joined in this
    // order.
    EXPECT_EQ(names, QStringList({"accountid", "experimentid", "ztversion", "groupid", "subjectid",
                                  "sessionid", "timestamp", "ztredirect", "key"}));
    EXPECT_EQ(query.queryItemValue("accountid"), QStringLiteral("17"));
    EXPECT_EQ(query.queryItemValue("experimentid"), QStringLiteral("exp9"));
    EXPECT_EQ(query.queryItemValue("ztversion"), QStringLiteral("6.6.1"));
    EXPECT_EQ(query.queryItemValue("ztredirect", QUrl::FullyDecoded),
              QStringLiteral("https://lab.test/done?x=1&y=2"));

    // The key is the other items, encrypted under the finish-page pass phrase.
    QUrlQuery rest;
    // Everything but the key is gathered again in its original order; another order would give a
    // text that differs from the decrypted one.
    for (const auto &item : items) {
        if (item.first != QLatin1String("key"))
            rest.addQueryItem(item.first, item.second);
    }
    const QByteArray cipher = QByteArray::fromBase64(query.queryItemValue("key", QUrl::FullyDecoded).toLatin1());
    QByteArray plain;
    ASSERT_TRUE(decryptAes(cipher, settingDefault(SettingKey::FinishPagePassPhrase).toString(), plain));
    EXPECT_EQ(QString::fromUtf8(plain), rest.toString(QUrl::FullyDecoded));
}

TEST_F(Runtime, FailedRunKeepsTheFinishPage)
{
    QString finishPage = QStringLiteral("https://lab.test/done");
    // A script that can't be opened gives 1, and the page passed in stays as it was.
    EXPECT_EQ(run(QStringLiteral("/nonexistent/missing.ztx"), finishPage, QStringLiteral("finish.test")), 1);
    EXPECT_EQ(finishPage, QStringLiteral("https://lab.test/done"));
    EXPECT_FALSE(collectedErrorTexts().isEmpty());
}

TEST_F(Runtime, EmptyHomeServerGivesAnEmptyAddress)
{
    QTemporaryDir dir;
    QString finishPage = QStringLiteral("https://lab.test/done");
    // The run succeeds, so the given page is replaced even without a home server, here by an empty
    // text.
    ASSERT_EQ(run(writeScript(dir, "<values>\n</values>\n"), finishPage, QString()), 0);
    EXPECT_TRUE(finishPage.isEmpty());
}

TEST_F(Runtime, NetworkLossIsReportedOnlyForAFailedRunWithErrors)
{
    setNotificationHandler(loseNetworkOnError);
    QString finishPage;
    EXPECT_EQ(run(QStringLiteral("/nonexistent/missing.ztx"), finishPage, QString()), 1);
    bool warned = false;
    for (const NotificationRef &n : collectedNotifications()) {
        if (n->type() == NotificationType::ScriptWarning
            && n->text() == QLatin1String("Network became unreachable while script was active."))
            warned = true;
    }
    EXPECT_TRUE(warned);
    setNotificationHandler(nullptr);
}

TEST_F(Runtime, EachRunStartsWithEmptyCollections)
{
    QString finishPage;
    run(QStringLiteral("/nonexistent/a.ztx"), finishPage, QString());
    run(QStringLiteral("/nonexistent/b.ztx"), finishPage, QString());
    for (const QString &text : collectedErrorTexts())
        EXPECT_FALSE(text.contains(QStringLiteral("a.ztx"))) << text.toStdString();
}
