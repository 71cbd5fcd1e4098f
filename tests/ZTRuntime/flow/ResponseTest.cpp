// Response elements and the responsemode of events, built from script text: the window bounds,
// the centre's clamping and adaptation, the condition lists, the speech signal and the messages.
#include "flow/Event.h"
#include "flow/Response.h"
#include "script/Notification.h"
#include "script/Script.h"
#include "values/ScriptValue.h"
#include "values/Statistics.h"

#include "support/BuiltScript.h"

#include <stdexcept>

#include <gtest/gtest.h>

using namespace zentrel;

namespace {

// The cast gives null for a name the script does not hold as well as for an element that is not a
// Response, so a test checks the result before it dereferences it.
Response *responseElement(BuiltScript &s, const char *name)
{
    return dynamic_cast<Response *>(s.script.responses().value(QString::fromLatin1(name), nullptr));
}

// A block's statistics: n trials of the latency, the first `correct` of them correct.
Statistics blockStatistics(int n, int correct, qint64 latency)
{
    // All n trials share one latency, so their mean and their median both equal it and the
    // window's choice of metric cannot change a row's outcome. With n = 10 and correct = 6 the
    // block stands at 60 percent.
    Statistics statistics;
    for (int i = 0; i < n; ++i)
        statistics.update(latency, i < correct, true);
    return statistics;
}

// The window is laid around the centre after clamping, not around the configured one: a centre of
// 500 raised to a minimum of 600 with width 100 gives 550 to 650. A maximum of 0 sets no upper
// limit, or the first row's centre would fall to 0.
TEST(ResponseWindow, BoundsAroundTheCentre)
{
    struct Row {
        qint64 center, width, minCenter, maxCenter;
        qint64 current, start, end;
    };
    // A start that would be negative is cut to 0 without moving the end: centre 50 and width 200
    // give -50 to 150, reported as 0 to 150. A negative centre is itself raised to 0 first, so -30
    // with width 20 ends at 10 and not at -20.
    const Row rows[] = {
        {500, 200, 0, 0, 500, 400, 600},
        {500, 201, 0, 0, 500, 399, 601},  // h = 100.5 rounded half up
        {50, 200, 0, 0, 50, 0, 150},      // never below 0
        {-30, 20, 0, 0, 0, 0, 10},
        {500, 100, 600, 0, 600, 550, 650},
        {500, 100, 0, 450, 450, 400, 500},
    };
    for (const Row &r : rows) {
        ResponseWindow window;
        window.center = ScriptExpression(ScriptValue(r.center));
        window.width = ScriptExpression(ScriptValue(r.width));
        window.minCenter = ScriptExpression(ScriptValue(r.minCenter));
        window.maxCenter = ScriptExpression(ScriptValue(r.maxCenter));
        EXPECT_EQ(window.currentCenter(), r.current) << r.center << " " << r.width;
        EXPECT_EQ(window.windowStart(), r.start) << r.center << " " << r.width;
        EXPECT_EQ(window.windowEnd(), r.end) << r.center << " " << r.width;
    }
}

// With no condition lists set, adjust() falls back on built-in limits and moves the offset by 33
// ms. The latency limit is inclusive: for a centre of 500, a block at 600 still counts as within
// it and one at 601 does not.
TEST(ResponseWindow, AdjustWithoutConditions)
{
    struct Row {
        int n, correct;
        qint64 latency;
        qint64 offset;
    };
    const Row rows[] = {
        {10, 5, 900, 33},    // 50 percent: up
        {10, 6, 700, 33},    // 60 percent and slower than centre + 100: up
        {10, 6, 600, 0},     // 60 percent within centre + 100: nothing
        {10, 9, 600, -33},   // 90 percent within centre + 100: down
        {10, 9, 601, 0},
        {10, 7, 400, 0},     // 70 percent: nothing
    };
    for (const Row &r : rows) {
        // The offset stays in the window between blocks, so each row needs a new window to start
        // from zero.
        ResponseWindow window;
        window.center = ScriptExpression(ScriptValue(qint64(500)));
        window.adjust(blockStatistics(r.n, r.correct, r.latency));
        EXPECT_EQ(window.adaptiveOffset, r.offset) << r.correct << " " << r.latency;
    }
}

TEST(ResponseElement, AttributesConditionsAndSignal)
{
    BuiltScript s(R"(<text target>
/items = ("x")
</text>
<response fast>
/mode = window
/rwstimulus = text.target
/rwhitstimulus = text.target
/rwcenter = 500
/rwwidth = 200
/rwinccondition = [(60, 100)]
/rwlatencymetric = median
/srsignal = hypothesis
/srthreshold = 5
</response>
<response plain>
/mode = anykey
</response>
)");
    ASSERT_TRUE(s.built) << s.errors().join(QLatin1Char('\n')).toStdString();
    Response *fast = responseElement(s, "fast");
    Response *plain = responseElement(s, "plain");
    ASSERT_TRUE(fast && plain);
    EXPECT_EQ(fast->mode(), 6);
    EXPECT_EQ(plain->mode(), 1);  // anykey is anyresponse
    // The speech signal picks the event id: 39 for hypothesis, 38 for an element that sets no
    // /srsignal.
    EXPECT_EQ(fast->speechEventId(), 39);
    EXPECT_EQ(plain->speechEventId(), 38);
    // An element without a /timeout reports -1.
    EXPECT_EQ(fast->timeout(), -1);
    // Comparing the whole list shows that the obsolete command is the script's sole warning. It
    // does not stop the build either, as the assertion above has passed.
    EXPECT_EQ(s.texts(NotificationType::ScriptWarning),
              QStringList({QStringLiteral("This command 'srthreshold' is obsolete and will be ignored.")}));

    // This is a reference to the element's own window, so the adjustments made here show up in the
    // windowcenter property read below.
    ResponseWindow &window = fast->window();
    EXPECT_EQ(window.latencyMetric, 2);
    ASSERT_EQ(window.incConditions.size(), 1);
    // At most 60 percent and at least 100 ms above the configured centre: up.
    window.adjust(blockStatistics(10, 6, 600));
    EXPECT_EQ(window.adaptiveOffset, 33);
    // The pair (60, 100) needs both halves to hold. Here 60 percent fits but 599 is 1 ms short of
    // 500 + 100; in the next block 900 is slow enough but 70 percent is too many correct. Neither
    // moves the offset, and the earlier 33 is kept rather than reset.
    window.adjust(blockStatistics(10, 6, 599));
    EXPECT_EQ(window.adaptiveOffset, 33);
    window.adjust(blockStatistics(10, 7, 900));
    EXPECT_EQ(window.adaptiveOffset, 33);

    ScriptValue center;
    ASSERT_TRUE(fast->getPropertyByName(QStringLiteral("windowcenter"), center));
    // The configured 500 plus the one step of 33.
    EXPECT_EQ(center.toInteger(), 533);
    ASSERT_TRUE(fast->setPropertyByName(QStringLiteral("windowonset"), ScriptValue(qint64(7))));
    ScriptValue onset;
    ASSERT_TRUE(fast->getPropertyByName(QStringLiteral("windowonset"), onset));
    EXPECT_EQ(onset.toInteger(), 7);
}

TEST(ResponseElement, RefusedValues)
{
    struct Row {
        const char *body;
        QStringList errors;
    };
    // The last row expects two messages from one element: the check for missing stimuli goes on
    // after the first one it finds.
    const Row rows[] = {
        {"/mode = quick", {"'quick' is not a valid setting."}},
        {"/mode = free\n/rwinccondition = [(120, 100)]", {"'[(120, 100)]' is not a valid setting."}},
        {"/mode = free\n/rwlatencymetric = mode", {"'mode' is not a valid setting."}},
        {"/mode = free\n/rwstimulus = nothere", {"Could not locate stimulus 'nothere'."}},
        {"/mode = window", {"Mandatory attribute 'rwstimulus' is not defined.",
                            "Mandatory attribute 'rwhitstimulus' is not defined."}},
    };
    for (const Row &r : rows) {
        const QByteArray text = QByteArray("<response r>\n") + r.body + "\n</response>\n";
        BuiltScript s(text.constData());
        QStringList errors = s.errors();
        // Only the messages themselves, not the element's header lines.
        QStringList found;
        // Gathering the expected messages that did occur lets further messages pass, while a
        // failure still shows which one is absent.
        for (const QString &e : r.errors)
            if (errors.contains(e))
                found << e;
        EXPECT_EQ(found, r.errors) << r.body << "\n" << errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(s.built) << r.body;
    }
}

// The window mode's missing stimuli are reported with the attribute they name as the error's
// attribute, and the response element as its element.
TEST(ResponseElement, AMissingWindowStimulusNamesItsAttribute)
{
    // Each element leaves out the stimulus the other one gives, so a message that named a fixed
    // attribute, or the wrong element, would fail for one of them.
    BuiltScript s("<text mark>\n/items = (\"+\")\n</text>\n<response r>\n/mode = window\n/rwstimulus = mark\n</response>\n"
                  "<response q>\n/mode = window\n/rwhitstimulus = mark\n</response>\n");
    QStringList seen;
    for (const NotificationRef &n : s.recorder.all()) {
        if (n->code() == 12)
            seen << QStringLiteral("%1 %2 %3").arg(n->elementName(), n->attributeName(), n->text());
    }
    // Joining the entries also checks their number and their order, which follows the order of the
    // elements in the script.
    EXPECT_EQ(seen.join(QLatin1Char('|')).toStdString(),
              "r rwhitstimulus Mandatory attribute 'rwhitstimulus' is not defined.|"
              "q rwstimulus Mandatory attribute 'rwstimulus' is not defined.");
}

namespace {

// A response element whose owner lookups throw for the name "boom", as a reader failing deep
// inside an expression's parse would.
class ThrowingResponse : public Response
{
public:
    explicit ThrowingResponse(const QString &name) : Response(name) {}
    bool hasCustomProperty(const QString &name) const override
    {
        // Throwing for this one name leaves the lookups of the element's other settings to the
        // base class, so they parse as usual.
        if (name == QLatin1String("boom"))
            throw std::runtime_error("no room");
        return Response::hasCustomProperty(name);
    }
};

Element *makeThrowingResponse(int, const QString &name) { return new ThrowingResponse(name); }

} // namespace

TEST(ResponseElement, ASettingThatThrowsIsReportedAsUnparsable)
{
    // This has to stand before the script is built, because the build creates its response
    // elements through the replaced factory row.
    Script::FactoryRowOverride throwing(IT_RESPONSE, &makeThrowingResponse);
    BuiltScript s("<response r>\n/mode = free\n/timeout = boom\n/rwwidth = 200\n</response>\n");
    EXPECT_TRUE(s.errors().contains(QStringLiteral("Unable to parse command.")))
        << s.errors().join(QLatin1Char('|')).toStdString();
    Response *r = responseElement(s, "r");
    ASSERT_NE(r, nullptr);
    // Confirms that the element came from the replaced factory; with a plain Response the error
    // above would not have come from the throw.
    EXPECT_NE(dynamic_cast<ThrowingResponse *>(r), nullptr);
    ScriptValue width;
    ASSERT_TRUE(r->getPropertyByName(QStringLiteral("windowwidth"), width));
    EXPECT_EQ(width.toInteger(), 200) << "the settings after the failing one still apply";
}

TEST(EventResponseMode, KeywordsTimeoutWindowAndNamedElements)
{
    BuiltScript s(R"(<values>
/t = 1500
</values>
<text target>
/items = ("x")
</text>
<response fast>
/mode = correct
</response>
<trial a>
/validresponse = (57)
/responsemode = anykey
</trial>
<trial b>
/responsemode = timeout(values.t)
</trial>
<trial c>
/validresponse = (57)
/responsemode = window(400, 800, text.target)
</trial>
<trial d>
/validresponse = (57)
/responsemode = response.fast
</trial>
)");
    ASSERT_TRUE(s.built) << s.errors().join(QLatin1Char('\n')).toStdString();
    // A keyword such as anykey still gives the trial a response object of its own to query, though
    // the script names no response element for it.
    EXPECT_EQ(s.event("a")->responseSettings()->mode(), 1);
    Response *b = s.event("b")->responseSettings();
    EXPECT_EQ(b->mode(), 5);
    // The timeout is given as an expression and reads 1500 from values.t.
    EXPECT_EQ(b->timeout(), 1500);
    Response *c = s.event("c")->responseSettings();
    EXPECT_EQ(c->mode(), 6);
    // The arguments are centre, width and stimulus: 400 less half of 800 is 0, and 400 plus that
    // half is 800.
    EXPECT_EQ(c->window().windowStart(), 0);
    EXPECT_EQ(c->window().windowEnd(), 800);
    EXPECT_NE(c->window().stimulus, nullptr);
    // The pointers are compared because a trial naming a response element shares that element
    // instead of taking a copy of its settings.
    EXPECT_EQ(s.event("d")->responseSettings(), responseElement(s, "fast"));

    // Twice the centre of 400 is 800, so a width of 900 is refused, while trial c above sits
    // exactly on the limit and is accepted.
    BuiltScript wide("<text target>\n/items = (\"x\")\n</text>\n<trial w>\n/validresponse = (57)\n/responsemode = window(400, 900, text.target)\n</trial>\n");
    EXPECT_TRUE(wide.errors().contains(
        QStringLiteral("Invalid setting. Window width must not be greater than twice the window center.")))
        << wide.errors().join(QLatin1Char('\n')).toStdString();
    BuiltScript unknown("<trial u>\n/validresponse = (57)\n/responsemode = sometimes\n</trial>\n");
    EXPECT_TRUE(unknown.errors().contains(QStringLiteral("'sometimes' is not a valid setting.")));
}

} // namespace
