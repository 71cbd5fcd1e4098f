// Instruction pages and HTML pages, shown through the shared page windows, and the built-in
// zentrel object.
#include "app/Environment.h"
#include "script/ErrorTable.h"
#include "flow/HtmlPage.h"
#include "script/Logger.h"
#include "flow/Page.h"
#include "values/ScriptExpression.h"
#include "values/ZTColor.h"
#include "graphics/ZTFontBase.h"
#include "model/ZTKeywords.h"
#include "questions/HtmlPageWnd.h"
#include "questions/PageWnd.h"
#include "app/QtUtil.h"
#include "net/ZTNetwork.h"

#include "support/BuiltScript.h"
#include "support/PostedEvents.h"
#include "support/ServedFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <memory>

using namespace zentrel;

// Its own namespace: the sources of a test executable are compiled in batches.
namespace pagetest {

// Shows the page and returns the text its window then holds. A window that is not an HTML window
// is taken to be a plain page window without a check, so a third kind would need a branch of its
// own.
QString show(Page *page)
{
    InstructWnd *window = page->pageWindow();
    EXPECT_NE(window, nullptr);
    // The expectation above only records the failure and goes on, so null still has to be caught
    // here.
    if (!window)
        return QString();
    window->show(nullptr, page, ZTColor(), ZTColor(), ZTFontBase());
    if (auto *html = dynamic_cast<HtmlPageWnd *>(window))
        return html->shownText();
    return static_cast<PageWnd *>(window)->shownText();
}

// Gives null both for an unknown name and for an element that is not a page.
Page *pageOf(BuiltScript &b, const char *name)
{
    return dynamic_cast<Page *>(b.script.findPage(QString::fromLatin1(name)));
}

// Parses the text with the given element as its owner and returns the result as text. Tests also
// call it for its effect alone: "values.n = 2" changes the script.
QString evaluate(PropertyBag *owner, const char *text)
{
    ScriptExpression expression;
    EXPECT_TRUE(expression.parse(owner, QString::fromLatin1(text))) << text;
    return expression.evaluate().toString();
}

bool hasText(const BuiltScript &b, const QString &part)
{
    // Searches what the script's recorder has collected so far, so a message that comes later
    // needs a new call.
    for (const NotificationRef &n : b.recorder.all()) {
        if (n->text().contains(part))
            return true;
    }
    return false;
}

// Turns the event loop until the condition holds; a hang guard, not a timing.
template <typename Condition>
bool spinUntil(Condition condition)
{
    QElapsedTimer guard;
    guard.start();
    // Each turn waits in steps of 20 and then asks again, up to 30 seconds in all.
    while (!condition() && guard.elapsed() < 30000)
        zentrel::processEventsWaiting(20);
    // Asked once more, so a condition met during the last turn still counts as success.
    return condition();
}

TEST(PageElement, TheBodyIsCleanedInItsOrder)
{
    // In the first case the caret gives a line break and the \r\n after it a single blank, hence
    // "\n second". In the fourth, ~" becomes a quote, ~t a tab and ~~ a tilde, while the unknown
    // ~x stays as written.
    const struct {
        const char *body;
        const char *shown;
    } cases[] = {
        // Script line breaks become blanks, the caret a line break.
        {"first line^\r\nsecond\nthird", "first line\n second third"},
        // A tilde does not protect a caret; it stays before the line break.
        {"a~^b", "a~\nb"},
        {"one~ntwo", "one\ntwo"},
        {"say ~\"hi~\" ~t~~ ~x", "say \"hi\" \t~ ~x"},
        // Without a close mark nothing is expanded.
        {"50 <% percent", "50 <% percent"},
    };
    for (const auto &c : cases) {
        // The body follows the tag directly, so no blank or line break is added to the text under
        // test.
        const QByteArray text = QByteArray("<page p>") + c.body + "</page>\n";
        BuiltScript b(text.constData());
        Page *page = pageOf(b, "p");
        ASSERT_NE(page, nullptr) << c.body;
        EXPECT_EQ(show(page), QString::fromUtf8(c.shown)) << c.body;
        EXPECT_EQ(page->plainText(), QString::fromUtf8(c.shown)) << c.body;
    }
}

TEST(PageElement, InlineExpressionsAreExpandedAtEveryShowing)
{
    BuiltScript b("<values>\n/n = 1\n</values>\n<page p>Count <% values.n %>.</page>\n");
    ASSERT_TRUE(b.built) << b.errors().join(QLatin1Char('|')).toStdString();
    Page *page = pageOf(b, "p");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(show(page), QStringLiteral("Count 1."));
    // Changes the value after the page was shown once. Text expanded only at the first showing
    // would still read 1.
    evaluate(page, "values.n = 2");
    EXPECT_EQ(show(page), QStringLiteral("Count 2."));
    // A content write replaces the text and cleans it again.
    EXPECT_TRUE(page->setProperty(PROP_CONTENT, ScriptValue(QStringLiteral("Now^<% values.n * 10 %>")), -1));
    // The property returns the cleaned text with its expression still in place: the caret is
    // already a line break, while the 20 appears only at the next showing.
    EXPECT_EQ(evaluate(page, "page.p.content"), QStringLiteral("Now\n<% values.n * 10 %>"));
    EXPECT_EQ(show(page), QStringLiteral("Now\n20"));
}

TEST(PageElement, EachPageClassHasOneWindowThatAPagesEndTakesAlong)
{
    BuiltScript b("<page a>A</page>\n<page b>B</page>\n");
    Page *a = pageOf(b, "a");
    Page *b2 = pageOf(b, "b");
    ASSERT_TRUE(a && b2);
    // Both pages are of the same class and so share one window object.
    EXPECT_EQ(a->pageWindow(), b2->pageWindow());
    // Leaves "A" in the shared window, so that an empty text further down proves the window is a
    // new one. Comparing addresses would not, as a new window may get the old address.
    EXPECT_EQ(show(a), QStringLiteral("A"));
    {
        // This page belongs to no script, and its end at the closing brace takes the shared window
        // along although a and b live on.
        Page gone(QStringLiteral("gone"));
        EXPECT_NE(gone.pageWindow(), nullptr);
    }
    // A new window; the one shown before went with the page.
    EXPECT_EQ(static_cast<PageWnd *>(b2->pageWindow())->shownText(), QString());
}

TEST(HtmlPageElement, AMissingFileIsError12)
{
    BuiltScript b("<htmlpage h>\n</htmlpage>\n");
    EXPECT_FALSE(b.built);
    EXPECT_TRUE(b.errors().contains(QStringLiteral("Mandatory attribute 'file' is not defined.")))
        << b.errors().join(QLatin1Char('|')).toStdString();
}

TEST(HtmlPageElement, ServedPagesLoadExpandAndReadAsPlainText)
{
    ServedFolder served;
    ASSERT_TRUE(served.isRunning());
    QFile file(served.path() + QStringLiteral("/intro.htm"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html><body><p>Hello <b><% values.who %></b></p></body></html>");
    // Closing writes the buffered text out, so the file is complete before the script asks the
    // server for it.
    file.close();
    const QString url = served.url(QStringLiteral("/files/intro.htm"));
    // Both pages use the same placeholder, and a single arg() fills the two of them with one
    // address.
    const QByteArray text = QStringLiteral("<values>\n/who = \"you\"\n</values>\n"
                                           "<htmlpage one>\n/file = \"%1\"\n</htmlpage>\n"
                                           "<htmlpage two>\n/file = \"%1\"\n</htmlpage>\n")
                                .arg(url)
                                .toUtf8();
    BuiltScript b(text.constData());
    ASSERT_TRUE(b.built) << b.errors().join(QLatin1Char('|')).toStdString();
    // Named by two pages, entered once.
    EXPECT_EQ(b.script.referencedFiles(), QStringList({url}));
    auto *page = dynamic_cast<HtmlPage *>(pageOf(b, "one"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(evaluate(page, "htmlpage.one.file"), url);
    const QString shown = show(page);
    // The window holds the page's HTML with its tags, and only the expression has been replaced.
    // The plain text below is the same page without tags.
    EXPECT_EQ(shown, QStringLiteral("<html><body><p>Hello <b>you</b></p></body></html>"));
    EXPECT_EQ(static_cast<HtmlPageWnd *>(page->pageWindow())->address(), url);
    EXPECT_EQ(page->plainText(), QStringLiteral("Hello you"));
}

TEST(HtmlPageElement, AFailedDownloadIsError66)
{
    ServedFolder served;
    ASSERT_TRUE(served.isRunning());
    const QString url = served.url(QStringLiteral("/files/missing.htm"));
    const QByteArray text = QStringLiteral("<htmlpage h>\n/file = \"%1\"\n</htmlpage>\n").arg(url).toUtf8();
    BuiltScript b(text.constData());
    const QString expected = QStringLiteral("Unable to load the html file '%1'.").arg(url);
    // The download fails only while the event loop turns, after the script was built, so the
    // message has to be waited for.
    EXPECT_TRUE(spinUntil([&] { return hasText(b, expected); }));
    // The message must also name the page it concerns, or an author with several pages could not
    // find the wrong one.
    for (const NotificationRef &n : b.recorder.all()) {
        if (n->text() == expected)
            EXPECT_EQ(n->elementName(), QStringLiteral("h"));
    }
}

TEST(HtmlPageElement, AScriptTornDownWhileItsPageIsFetchedIsLeftAlone)
{
    ServedFolder served;
    ASSERT_TRUE(served.isRunning());
    QFile file(served.path() + QStringLiteral("/late.htm"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<p>late</p>");
    file.close();
    const QString url = served.url(QStringLiteral("/slow/late.htm"));
    const QByteArray text = QStringLiteral("<htmlpage h>\n/file = \"%1\"\n</htmlpage>\n").arg(url).toUtf8();
    // Stands apart from the recorder inside the built script, which is gone once the script is
    // torn down, so that messages arriving later are still seen.
    NotificationRecorder recorder;
    ZTNetwork *network = ZTNetwork::create();
    // Counted before the script is built. The wait below compares with this number and not with 0,
    // so requests left from elsewhere do not hold it up.
    const int pendingBefore = network->pendingCount();
    {
        auto b = std::make_unique<BuiltScript>(text.constData());
        EXPECT_TRUE(b->built);
        // The server must have received the request before the teardown, or there would be no
        // fetch under way to outlive the script.
        ASSERT_TRUE(spinUntil([&] { return served.server().requestCount(QStringLiteral("/slow/late.htm")) == 1; }));
        b.reset();  // tears the script down while the answer is still on its way
    }
    // Until the answer has come and what it set off is done: nothing may reach the freed page or
    // script.
    EXPECT_TRUE(spinUntil([&] { return network->pendingCount() <= pendingBefore; }));
    // The end of the request may have queued further events. They are delivered now, so that
    // whatever they do happens inside this test.
    EXPECT_TRUE(deliverPostedEvents());
    for (const NotificationRef &n : recorder.all())
        EXPECT_FALSE(n->text().contains(QLatin1String("Unable to load the html file"))) << n->text().toStdString();
}

TEST(ZentrelObject, ExpressionsReadTheProgramFacts)
{
    // Fixes the mode and the version that the expressions below read.
    setApplicationInfo(0, QStringLiteral("6.6.1"));
    BuiltScript b("<values>\n/newer = 0\n</values>\n");
    PropertyBag *zentrel = b.script.zentrelObject();
    ASSERT_NE(zentrel, nullptr);
    EXPECT_EQ(evaluate(zentrel, "zentrel.version"), QStringLiteral("6.6.1"));
    EXPECT_EQ(evaluate(zentrel, "zentrel.build"), QStringLiteral("6581"));
    EXPECT_EQ(evaluate(zentrel, "zentrel.applicationmode"), QStringLiteral("0"));
    // A month of three letters, a day of two places and a year of four digits. A day below ten may
    // have a blank in its first place, as in "Jan  5 2024", which is why the class allows one.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}$"))
                    .match(evaluate(zentrel, "zentrel.releasedate"))
                    .hasMatch())
        << evaluate(zentrel, "zentrel.releasedate").toStdString();
    // The version is a text: a branch compares it as one.
    EXPECT_EQ(evaluate(zentrel, "if (zentrel.version == \"6.6.1\") 1 else 2"), QStringLiteral("1"));
    ScriptValue value;
    // The build consists of digits but is still held as text, just like the version.
    EXPECT_TRUE(zentrel->getProperty(PROP_BUILD, value, -1));
    EXPECT_EQ(value.kind(), SV_STRING);
    // A property the object does not offer is refused, although the object itself exists.
    EXPECT_FALSE(zentrel->getProperty(PROP_NAME, value, -1));

    setApplicationInfo(5, QStringLiteral("6.6.1"));
    // The script was not built anew, so the mode is read at each evaluation and not stored when
    // the object is made.
    EXPECT_EQ(evaluate(zentrel, "zentrel.applicationmode"), QStringLiteral("5"));
    // Puts the first mode back, as the setting is not tied to this script and would otherwise
    // reach later tests.
    setApplicationInfo(0, QStringLiteral("6.6.1"));
}

TEST(ZentrelObject, AWriteIsError74)
{
    BuiltScript b("<values>\n/a = 1\n</values>\n");
    PropertyBag *zentrel = b.script.zentrelObject();
    ASSERT_NE(zentrel, nullptr);
    for (const char *name : {"version", "build", "releasedate", "applicationmode"}) {
        // Notifications add up over the loop, so each write is checked against the count just
        // before it: one refused write, one message.
        const int before = zentrel->notifications().size();
        EXPECT_FALSE(zentrel->setPropertyByName(QString::fromLatin1(name), ScriptValue(QStringLiteral("7"))));
        ASSERT_EQ(zentrel->notifications().size(), before + 1) << name;
        // Only the fixed beginning of the message is compared, up to the first percent sign, where
        // the inserted values start.
        EXPECT_TRUE(zentrel->notifications().last()->text().startsWith(errorText(74).section(QLatin1Char('%'), 0, 0)))
            << zentrel->notifications().last()->text().toStdString();
    }
}

} // namespace pagetest
