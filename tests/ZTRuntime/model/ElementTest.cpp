/*
 * Checks how an element turns its attribute text into commands and then applies them.
 * parseAttributeText scans a range of text into an ordered list of commands with name, id and
 * value; parse then applies that list, priority attributes first, and reports what the element
 * does not handle. In RecordingElement the test sets which ids are handled, and a list keeps what
 * was applied and in which order. The Scripts are in building mode, so messages stay on the
 * element, where messagesOf gives them as "code:text". The last tests cover event handling, name
 * properties and audit lines.
 */
#include "data/DataManager.h"
#include "model/Element.h"
#include "script/Notification.h"
#include "script/Script.h"
#include "values/ScriptValue.h"
#include "model/ZTKeywords.h"
#include "model/ZTSchemaRegistry.h"

#include "support/RecordingElement.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace zentrel;

// Its own namespace: the sources of a test executable are compiled in batches.
namespace element_test {

namespace {

QString q(const char *utf8) { return QString::fromUtf8(utf8); }

// One expected command. The value is compared untrimmed, with the blanks around it, and an id of
// -1 stands for a name that is no known attribute.
struct Command {
    const char *name;
    int id;
    const char *value;
};

} // namespace

TEST(Element, CommandScan)
{
    struct Row {
        const char *body;
        std::vector<Command> commands;
        QStringList messages;
    };
    // A slash starts a new command inside a value just when a known attribute name and an equals
    // sign follow. In "/select = 1 /nosuch = 2" the name is unknown, and in "/items = 1 /select"
    // the equals sign is missing, so both stay part of the value before them. A closing "</text>"
    // ends the scan, and the select behind it is not read. An unknown name standing alone,
    // "/nosuch", becomes a command with id -1, whereas "/nosuch = 2" gives no command but message
    // 14.
    const Row rows[] = {
        {"  /items = (\"a\", \"b\")  /select = sequence",
         {{"items", MEM_ITEMS, " (\"a\", \"b\")  "}, {"select", MEM_SELECT, " sequence"}}, {}},
        {"/ITEMS=(\"a\")", {{"items", MEM_ITEMS, "(\"a\")"}}, {}},
        {"/ items = (\"a\")", {{"items", MEM_ITEMS, " (\"a\")"}}, {}},
        {"junk /items = (\"a\")", {{"items", MEM_ITEMS, " (\"a\")"}}, {"22:Setting has invalid text 'junk '."}},
        {"/items = (\"pics/a.jpg\") /select = 1", {{"items", MEM_ITEMS, " (\"pics/a.jpg\") "}, {"select", MEM_SELECT, " 1"}}, {}},
        {"/select = 1 /nosuch = 2", {{"select", MEM_SELECT, " 1 /nosuch = 2"}}, {}},
        {"/nosuch", {{"nosuch", -1, ""}}, {}},
        {"/select = 1 /a/items = 2", {{"select", MEM_SELECT, " 1 /a"}, {"items", MEM_ITEMS, " 2"}}, {}},
        {"/items = 1 </text> /select = 2", {{"items", MEM_ITEMS, " 1 "}}, {}},
        {"/items =/text>", {{"items", MEM_ITEMS, ""}}, {}},
        {"/items = 1 /select", {{"items", MEM_ITEMS, " 1 /select"}}, {}},
        {"/items", {{"items", MEM_ITEMS, ""}}, {}},
        {"/items x", {{"items", MEM_ITEMS, ""}}, {}},
        {"/", {{"", -1, ""}}, {}},
        {"/items = a * b / c", {{"items", MEM_ITEMS, " a * b / c"}}, {}},
        // Nothing found but text left: the rule of the value check applies.
        {"/nosuch = 2", {}, {"14:nosuch is not a valid attribute."}},
        {"/a/items = 1", {}, {"14:a is not a valid attribute."}},
        {"just words", {}, {"22:Setting has invalid text 'just words'."}},
        {" just words < /TEXT >", {}, {"22:Setting has invalid text 'just words '."}},
        {"/items bad", {}, {"22:Setting has invalid text '/items bad'."}},
        {"", {}, {}},
        {" \t\n", {}, {}},
    };
    for (const Row &row : rows) {
        Script script;
        script.setBuilding(true);
        RecordingElement element(IT_TEXT, QStringLiteral("t"));
        const QString body = q(row.body);
        // The header "<text t>" is 8 characters long, so the scan starts at offset 8. The end is
        // exclusive and is also the return value: for the body "/items" that is 14.
        EXPECT_EQ(element.parseAttributeText(QStringLiteral("<text t>") + body, 8, 8 + body.size()), 8 + body.size());
        // This holds for the empty body too: having been given attribute text is what counts, not
        // whether a command was found.
        EXPECT_TRUE(element.hasAttributes());
        const QList<AttributeCommand> &commands = element.attributeCommands();
        // The loop below indexes both lists, so a difference in size has to end the test here.
        ASSERT_EQ(commands.size(), int(row.commands.size())) << row.body;
        for (int i = 0; i < commands.size(); ++i) {
            EXPECT_EQ(commands[i].name, q(row.commands[size_t(i)].name)) << row.body;
            EXPECT_EQ(commands[i].id, row.commands[size_t(i)].id) << row.body;
            EXPECT_EQ(commands[i].value, q(row.commands[size_t(i)].value)) << row.body;
            // Scanning just records the commands; the flag is set when they are applied.
            EXPECT_FALSE(commands[i].applied);
        }
        EXPECT_EQ(messagesOf(element), row.messages) << row.body;
        EXPECT_EQ(script.currentElement(), nullptr) << "the scan leaves no message context behind";
        EXPECT_EQ(script.currentAttributeName(), QString());
    }
}

TEST(Element, PriorityFlags)
{
    Script script;
    script.setBuilding(true);
    RecordingElement counter(IT_COUNTER, QStringLiteral("c"));
    counter.parseAttributeText(QStringLiteral("/items = (1) /select = noreplace"), 0, 33);
    ASSERT_EQ(counter.attributeCommands().size(), 2);
    // The scan keeps the text order and merely marks the command. Moving priority commands to the
    // front is left to parse.
    EXPECT_EQ(counter.attributeCommands()[0].priority, 0);
    EXPECT_EQ(counter.attributeCommands()[1].priority, 1) << "select is the counter's mandatory priority attribute";
}

TEST(Element, PriorityAttributesFirstThenTextOrder)
{
    Script script;
    script.setBuilding(true);
    RecordingElement trial(IT_TRIAL, QStringLiteral("t"));
    int priorityCount = 0;
    const ZTTypeSchema *record = ZTSchemaRegistry::typeSchema(IT_TRIAL, &priorityCount);
    ASSERT_NE(record, nullptr);
    // One attribute is left out below, so at least three are needed for two to remain. With fewer,
    // the reversed order could not be told from the record order.
    ASSERT_GT(priorityCount, 2);
    // A non-priority command first, then the priority attributes in reverse record order,
    // leaving out validresponse.
    QString body = QStringLiteral("/timeout = 1 ");
    QStringList expected;
    // The body gets the attributes from last to first while prepend builds the expected list from
    // first to last. The test passes only if parse follows the record and not the text.
    for (int i = priorityCount - 1; i >= 0; --i) {
        const QString keyword = attributeKeyword(record->priorityAttributes[i].id);
        if (keyword == QLatin1String("validresponse"))
            continue;
        body += QStringLiteral("/%1 = x ").arg(keyword);
        expected.prepend(keyword);
    }
    expected << QStringLiteral("timeout");
    // Whatever the body uses has to be listed as handled, or parse would report it as invalid and
    // the check for no messages would fail.
    trial.handled = {MEM_TIMEOUT};
    for (int i = 0; i < priorityCount; ++i)
        trial.handled.insert(record->priorityAttributes[i].id);
    trial.parseAttributeText(body, 0, body.size());
    trial.parse();
    EXPECT_EQ(trial.appliedNames(), expected);
    EXPECT_TRUE(trial.notifications().isEmpty()) << "none of the trial's priority attributes is mandatory";
    for (const AttributeCommand &command : trial.attributeCommands())
        EXPECT_TRUE(command.applied);
}

TEST(Element, RepeatedPriorityCommandAndUnhandledCommands)
{
    Script script;
    script.setBuilding(true);
    RecordingElement text(IT_TEXT, QStringLiteral("t"));
    const QString body = QStringLiteral("/fontstyle = a /items = 1 /nosuch /items = 2");
    // Leaving fontstyle out of the handled set makes it fail when applied, although it is a known
    // attribute.
    text.handled = {MEM_ITEMS};
    text.parseAttributeText(body, 0, body.size());
    // There are three commands and not four: "/nosuch" has no equals sign and stays in the value
    // of the first items.
    ASSERT_EQ(text.attributeCommands().size(), 3);
    text.parse();
    QStringList applied;
    for (const AttributeCommand &command : text.applied)
        applied << command.name + command.value;
    // items has priority for a text, but the priority pass takes just its first command. The
    // second one waits for its turn in the text order, after fontstyle. The unhandled fontstyle is
    // listed too, since it was offered to the element.
    EXPECT_EQ(applied, (QStringList{"items 1 /nosuch ", "fontstyle a ", "items 2"}));
    EXPECT_EQ(messagesOf(text), QStringList{QStringLiteral("13:fontstyle is not a valid attribute.")});
    ASSERT_EQ(text.notifications().size(), 1);
    EXPECT_EQ(text.notifications().first()->attributeName(), QStringLiteral("fontstyle"));
    EXPECT_EQ(script.currentElement(), nullptr);
    EXPECT_EQ(script.currentAttributeName(), QString());

    RecordingElement other(IT_TEXT, QStringLiteral("u"));
    other.parseAttributeText(QStringLiteral("/nosuch"), 0, 7);
    other.parse();
    // A name that is no known attribute gives code 14, while a known one the element does not
    // handle gives 13, as fontstyle did above.
    EXPECT_EQ(messagesOf(other), QStringList{QStringLiteral("14:nosuch is not a valid attribute.")});
    EXPECT_EQ(other.notifications().first()->attributeName(), QStringLiteral("nosuch"));

    // Parsing again applies every command again.
    const int before = text.applied.size();
    text.parse();
    EXPECT_EQ(text.applied.size(), before + 3);
}

TEST(Element, MandatoryPriorityAttribute)
{
    Script script;
    script.setBuilding(true);
    RecordingElement counter(IT_COUNTER, QStringLiteral("c"));
    // select is mandatory for a counter but missing from the text, so parse reports code 12 and
    // carries on with items.
    counter.handled = {MEM_ITEMS};
    counter.parseAttributeText(QStringLiteral("/items = (1, 2)"), 0, 15);
    counter.parse();
    EXPECT_EQ(messagesOf(counter), QStringList{QStringLiteral("12:Mandatory attribute 'select' is not defined.")});
    EXPECT_EQ(counter.appliedNames(), QStringList{QStringLiteral("items")}) << "the rest is still applied";
    // Valid attribute ids run from 0 to kAttributeCount - 1. The values just outside both ends
    // must be turned down and not used as an index.
    EXPECT_FALSE(counter.applyAttributeById(-1));
    EXPECT_FALSE(counter.applyAttributeById(kAttributeCount));
}

TEST(Element, ParseWithoutAttributeTextOnlyAppliesDefaults)
{
    Script script;
    script.setBuilding(true);
    RecordingElement element(IT_TEXT, QStringLiteral("t"));
    // Without a preceding parseAttributeText the defaults are applied and the start is logged, but
    // the finishing line is not written.
    element.parse();
    EXPECT_EQ(element.defaultsApplied, 1);
    EXPECT_FALSE(element.hasAttributes());
    EXPECT_TRUE(script.loadTiming().contains(QStringLiteral("Parsing text")));
    EXPECT_FALSE(script.loadTiming().contains(QStringLiteral("Finished parsing text")));
    // An empty text still counts as attribute text, so this time parse runs through to the
    // finishing line.
    element.parseAttributeText(QString(), 0, 0);
    element.parse();
    EXPECT_EQ(element.defaultsApplied, 2);
    EXPECT_TRUE(script.loadTiming().contains(QStringLiteral("Finished parsing text")));
}

TEST(Element, ApplyingKeepsTheApplicationResponsive)
{
    Script script;
    script.setBuilding(true);
    RecordingElement element(IT_TEXT, QStringLiteral("t"));
    bool ran = false;
    // A zero timer fires when events are processed. The test runs no event loop itself, so the
    // flag can be set only if applyAttributes processes events on the way.
    QTimer::singleShot(0, [&ran] { ran = true; });
    element.applyAttributes();
    EXPECT_TRUE(ran);
}

TEST(Element, NameAndTypeNameProperties)
{
    Script script;
    script.setBuilding(true);
    RecordingElement unnamed(IT_PICTURE, QString());
    ScriptValue value;
    // An unnamed element gives its keyword as its name, so here the name and the type name are the
    // same text.
    ASSERT_TRUE(unnamed.getProperty(PROP_NAME, value, -1));
    EXPECT_EQ(value.toString(), QStringLiteral("picture"));
    ASSERT_TRUE(unnamed.getProperty(PROP_TYPENAME, value, -1));
    EXPECT_EQ(value.toString(), QStringLiteral("picture"));
    EXPECT_FALSE(unnamed.getProperty(PROP_ITEMS, value, -1));
    EXPECT_TRUE(unnamed.isElement());
}

TEST(Element, Audit)
{
    Script script;
    script.setBuilding(true);
    auto *data = new DataManager();
    script.setDataElement(data);
    RecordingElement element(IT_TRIAL, QStringLiteral("t1"));
    // With audit switched off the call must leave no trace, neither in the element nor in the data
    // manager.
    element.recordAudit();
    EXPECT_EQ(element.auditText(), QString());
    EXPECT_TRUE(data->auditLines().isEmpty());
    data->setRecordsAudit(true);
    element.recordAudit();
    // Just the beginning is compared, the qualified name and a blank. The next check then requires
    // the data manager to hold exactly the element's own text.
    EXPECT_TRUE(element.auditText().startsWith(QStringLiteral("trial.t1 "))) << element.auditText().toStdString();
    EXPECT_EQ(data->auditLines(), QStringList{element.auditText()});
}

} // namespace element_test
