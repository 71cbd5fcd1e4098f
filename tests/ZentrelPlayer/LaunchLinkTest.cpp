// Launch links: the version test, the offline values, the repeated decoding, the command line,
// and runScript's checks, each answered by the self-answering box that names the problem.
#include "ZTPApplication.h"
#include "ZTPDataManager.h"
#include "ZTPTestManager.h"

#include "net/ZTNetwork.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QFileOpenEvent>
#include <QUrl>

namespace launch_link_test {

// The Qt messages of a scope (the self-answering boxes log themselves there).
class MessageCapture
{
public:
    // The handler is installed before _lines is constructed. s_current is still null then, so a
    // message arriving in between is dropped instead of reaching an unbuilt list.
    MessageCapture() : _previous(qInstallMessageHandler(&MessageCapture::handler)) { s_current = this; }
    // Puts back the handler found at construction. Captures must not be nested: there is one
    // s_current, and the inner capture's end would leave the outer one recording nothing.
    ~MessageCapture()
    {
        qInstallMessageHandler(_previous);
        s_current = nullptr;
    }
    QString text() const { return _lines.join(QLatin1Char('\n')); }

private:
    // Static because Qt takes a plain function pointer, so the object is reached through
    // s_current. Messages are recorded and not passed on to the previous handler.
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (s_current)
            s_current->_lines << message;
    }
    static inline MessageCapture *s_current = nullptr;
    QtMessageHandler _previous;
    QStringList _lines;
};

zentrel::ZTPApplication *app() { return zentrel::ZTPApplication::instance(); }

} // namespace launch_link_test

using namespace launch_link_test;
using zentrel::ZTPApplication;

TEST(LaunchLink, RequiredVersionAgainstThePlayers)
{
    struct Case {
        const char *required;
        bool tooOld;
    } cases[] = {{"", false},      {"6.6.2", true},  {"6.6", false}, {"6.6.1", false}, {"6.5.9", false},
                 {"7", true},      {"6.7.0", true},  {"6.6.1.1", true}, {"abc", false}, {"6..9", false}};
    for (const Case &c : cases)
        EXPECT_EQ(ZTPApplication::compareWithPlayerVersion(QLatin1String(c.required)), c.tooOld) << c.required;
    // The second argument stands in for the player's own version, so 6.6.1 is too new for a 6.5
    // player.
    EXPECT_TRUE(ZTPApplication::compareWithPlayerVersion(QStringLiteral("6.6.1"), QStringLiteral("6.5")));
}

TEST(LaunchLink, OfflineValues)
{
    // Any nonzero number counts as offline, negative ones included, and so does "true" in any
    // case. "yes" is not a recognised word and reads as false.
    for (const char *on : {"TRUE", "true", "2", "-1"})
        EXPECT_TRUE(ZTPApplication::offlineValue(QLatin1String(on))) << on;
    for (const char *off : {"0", "no", "", "yes"})
        EXPECT_FALSE(ZTPApplication::offlineValue(QLatin1String(off))) << off;
}

TEST(LaunchLink, DecodedItemsAndNamesWithoutCase)
{
    // The first and last items have the same name apart from case; the lookup ignores case and
    // takes the first.
    const QList<QPair<QString, QString>> items{
        {QStringLiteral("finishpage"), QStringLiteral("https%253A%252F%252Fexample.org%252Fdone")},
        {QStringLiteral("DataUrl"), QStringLiteral("https://example.org/?q=%20x")},
        {QStringLiteral("Trailing"), QStringLiteral("abc%")},
        {QStringLiteral("FINISHPAGE"), QStringLiteral("second")},
    };
    // The value was encoded twice: "%253A" becomes "%3A" and then ":", so one pass would not be
    // enough. The raw lookup below returns the same item untouched.
    EXPECT_EQ(ZTPApplication::queryItemValue(items, QStringLiteral("FinishPage")), QStringLiteral("https://example.org/done"));
    EXPECT_EQ(ZTPApplication::rawQueryItemValue(items, QStringLiteral("FinishPage")),
              QStringLiteral("https%253A%252F%252Fexample.org%252Fdone"));
    // Escapes after the address's own colon are the address's.
    EXPECT_EQ(ZTPApplication::queryItemValue(items, QStringLiteral("DataUrl")), QStringLiteral("https://example.org/?q=%20x"));
    // A percent sign with no digits after it is no escape and stays as it is, and the repeated
    // decoding has to end on it.
    EXPECT_EQ(ZTPApplication::queryItemValue(items, QStringLiteral("Trailing")), QStringLiteral("abc%"));
    // QString compares null and empty as equal, so this accepts either for a missing name.
    EXPECT_EQ(ZTPApplication::queryItemValue(items, QStringLiteral("Missing")), QString());
}

TEST(LaunchLink, CommandLine)
{
    // The first entry takes the program name's place, as in argv. "-t" is a switch without a
    // value, so the link after it is a positional argument.
    const auto test = ZTPApplication::parseCommandLine({QStringLiteral("p"), QStringLiteral("-t"), QStringLiteral("zentrel6://x")});
    EXPECT_TRUE(test.ok && test.test && !test.compress);
    EXPECT_EQ(test.positional, QStringLiteral("zentrel6://x"));
    // A hand-over of "-t LINK" names the link, never "-t".
    const auto compress = ZTPApplication::parseCommandLine({QStringLiteral("p"), QStringLiteral("--compress")});
    EXPECT_TRUE(compress.ok && compress.compress && compress.positional.isEmpty());
    EXPECT_FALSE(ZTPApplication::parseCommandLine({QStringLiteral("p"), QStringLiteral("--bogus")}).ok);
    // Asking for help gives the same result as an unknown option: ok is false.
    EXPECT_FALSE(ZTPApplication::parseCommandLine({QStringLiteral("p"), QStringLiteral("--help")}).ok);
}

TEST(LaunchLink, ChecksRefuseTheLinkWithTheirMessage)
{
    const QString base = QStringLiteral("zentrel6://run?");
    // Each query has one thing wrong, so the message shows which check refused it. The lower-case
    // "accountid" is still found. The last two rows show that -3 and an encoded web address both
    // pass as ExperimentId, since the complaint moves on to HomeServer.
    struct Case {
        const char *query;
        const char *message;
    } cases[] = {
        {"ExperimentId=5&GroupId=1&SubjectId=1&HomeServer=h", "Missing AccountId"},
        {"accountid=abc&ExperimentId=5&GroupId=1&SubjectId=1&HomeServer=h", "Invalid AccountId"},
        {"AccountId=-1&ExperimentId=5&GroupId=1&SubjectId=1&HomeServer=h", "Invalid AccountId"},
        {"AccountId=1&GroupId=1&SubjectId=1&HomeServer=h", "Missing ExperimentId"},
        {"AccountId=1&ExperimentId=abc&GroupId=1&SubjectId=1&HomeServer=h", "Invalid ExperimentId"},
        {"AccountId=1&ExperimentId=5&SubjectId=1&HomeServer=h", "Missing GroupId"},
        {"AccountId=1&ExperimentId=5&GroupId=1&HomeServer=h", "Missing SubjectId"},
        {"AccountId=1&ExperimentId=-3&GroupId=1&SubjectId=1", "Missing HomeServer"},
        {"AccountId=1&ExperimentId=https%3A%2F%2Fh%2Fs.ztx&GroupId=1&SubjectId=1", "Missing HomeServer"},
    };
    for (const Case &c : cases) {
        // A new capture for each link, so a message from an earlier row can't satisfy a later one.
        MessageCapture capture;
        EXPECT_FALSE(app()->runScript(QUrl(base + QLatin1String(c.query)))) << c.query;
        EXPECT_TRUE(capture.text().contains(QStringLiteral("improperly formed URL.\n") + QLatin1String(c.message)))
            << c.query << ": " << capture.text().toStdString();
    }
}

TEST(LaunchLink, NewerVersionAsksForTheUpdate)
{
    // The link also lacks ExperimentId, GroupId and the rest, yet the update message is expected:
    // the version has to be checked before the other values.
    MessageCapture capture;
    // The box's Cancel counts as handled.
    EXPECT_TRUE(app()->runScript(QUrl(QStringLiteral("zentrel6://run?Version=6.6.2&AccountId=1"))));
    EXPECT_TRUE(capture.text().contains(QStringLiteral("Zentrel Player 6.6.2 or later is required"))) << capture.text().toStdString();
}

TEST(LaunchLink, NavLinkWaitsForTheNetwork)
{
    zentrel::ZTNetwork *network = zentrel::ZTNetwork::instance();
    ASSERT_NE(network, nullptr);
    // The network object is shared with the other tests, so it is made reachable again before
    // anything about the pending address is checked.
    network->setNetworkReachable(false);
    EXPECT_TRUE(app()->runScript(QUrl(QStringLiteral("zentrel6://example.org/page?nav=1"))));
    // Copied while still offline, because the network's return clears it. The launch scheme has
    // become https; host, path and query are unchanged.
    const QUrl pending = app()->pendingNavigateUrl();
    network->setNetworkReachable(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(pending, QUrl(QStringLiteral("https://example.org/page?nav=1")));
    // The network's return takes it to the browser.
    EXPECT_FALSE(app()->pendingNavigateUrl().isValid());
}

TEST(LaunchLink, HandOverMessagesReadWholeOrNotAtAll)
{
    QByteArray whole;
    {
        // The third string is null, not empty. QDataStream writes the two differently, so the
        // reader can be held to the distinction.
        QDataStream out(&whole, QIODevice::WriteOnly);
        out << QStringList{QStringLiteral("ZentrelPlayer"), QStringLiteral("zentrel6://run?nav"), QString()};
    }
    struct Case {
        const char *name;
        QByteArray bytes;
        // 1 means a complete list was read, 0 that the bytes end too early, and -1 that they can't
        // be a valid list.
        int result;
    } cases[] = {
        {"whole", whole, 1},
        {"a piece", whole.left(9), 0},
        {"nothing yet", QByteArray(), 0},
        // Counts and lengths no argument list has are refused before anything is allocated.
        {"a huge count", QByteArray::fromHex("2a0a2a0a"), -1},
        {"a huge string", QByteArray::fromHex("00000001" "7ffffffe"), -1},
        {"an odd length", QByteArray::fromHex("00000001" "00000003" "004100"), -1},
    };
    for (const Case &c : cases) {
        QDataStream in(c.bytes);
        // The writer above keeps its default stream version; a short string list has the same
        // layout in both.
        in.setVersion(QDataStream::Qt_5_6);
        QStringList list;
        EXPECT_EQ(ZTPApplication::readHandOver(in, list), c.result) << c.name;
        if (c.result == 1) {
            EXPECT_EQ(list.size(), 3);
            EXPECT_EQ(list.at(1), QStringLiteral("zentrel6://run?nav"));
            EXPECT_TRUE(list.at(2).isNull());
        }
    }
}

// File-open events never come on this platform; the handler still schedules a launch link.
TEST(LaunchLink, FileOpenEventSchedulesLaunchLinksOnly)
{
    QFileOpenEvent other(QUrl(QStringLiteral("https://example.org/x")));
    // sendEvent() calls the handler directly, so the result can be read at once, before the event
    // loop has a chance to run the scheduled link.
    QCoreApplication::sendEvent(app(), &other);
    EXPECT_FALSE(app()->pendingScriptUrl().isValid());
    // QUrl lowers the scheme when it parses, so a link in capitals is recognised and compares
    // equal below.
    const QUrl link(QStringLiteral("ZENTREL6://run?nav=1"));
    QFileOpenEvent event(link);
    QCoreApplication::sendEvent(app(), &event);
    EXPECT_EQ(app()->pendingScriptUrl(), link);
    // A newer link replaces the waiting one.
    const QUrl newer(QStringLiteral("zentrel6://run?nav=2"));
    app()->scheduleScript(newer);
    EXPECT_EQ(app()->pendingScriptUrl(), newer);
    // Runs the waiting link now instead of leaving it to the event loop. The method is found by
    // name at run time, so renaming it would break this call without a compile error.
    QMetaObject::invokeMethod(app(), "runPendingScript");
    EXPECT_FALSE(app()->pendingScriptUrl().isValid());
}
