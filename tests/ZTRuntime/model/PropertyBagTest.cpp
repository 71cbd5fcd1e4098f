/*
 * Checks how elements enter the Script's object table, how their names are judged, how properties
 * are reached by name and where messages go. A message is not always kept by the element that
 * raised it: a refused duplicate passes it to the first holder of the key, and an owned element to
 * its outermost owner. While the Script is building, messages are just collected; when it runs,
 * they are posted as well, and NotificationRecorder catches them. With no Script current, messages
 * are dropped.
 */
#include "model/Element.h"
#include "script/Notification.h"
#include "model/PropertyBag.h"
#include "script/Script.h"
#include "values/ScriptValue.h"
#include "model/ZTKeywords.h"

#include "support/NotificationRecorder.h"
#include "support/RecordingElement.h"

#include <gtest/gtest.h>

#include <memory>

using namespace zentrel;

namespace {

// The codes come in the order of reporting with repeats kept, so a test can compare number and
// order in one go.
QList<int> codesOf(const PropertyBag &bag)
{
    QList<int> codes;
    for (const NotificationRef &n : bag.notifications())
        codes << n->code();
    return codes;
}

} // namespace

TEST(PropertyBag, DuplicateNamedAndSingleInstanceObjects)
{
    Script script;
    script.setBuilding(true);
    RecordingElement first(IT_TRIAL, QStringLiteral("t1"));
    // The key is lower-cased, so "T1" meets the entry "trial.t1" and is refused. The message is
    // kept by the first element but shows the name as the second one spells it.
    RecordingElement second(IT_TRIAL, QStringLiteral("T1"));
    EXPECT_EQ(script.objects().value(QStringLiteral("trial.t1")), &first);
    EXPECT_TRUE(first.isEnteredInObjects());
    EXPECT_FALSE(second.isEnteredInObjects());
    ASSERT_EQ(first.notifications().size(), 1);
    EXPECT_EQ(first.notifications().first()->code(), 34);
    EXPECT_EQ(first.notifications().first()->text(), QStringLiteral("<trial T1> is defined more than once."));
    EXPECT_EQ(first.notifications().first()->type(), NotificationType::ScriptError);
    EXPECT_TRUE(second.notifications().isEmpty());

    // This type needs no name, so making the first one raises nothing. Both fall back on the
    // keyword "values" as key, which is why the second is a duplicate.
    RecordingElement values1(IT_VALUES, QString());
    RecordingElement values2(IT_VALUES, QString());
    EXPECT_EQ(codesOf(values1), QList<int>{34}) << "single instance: no error 35, a duplicate is 34";
    EXPECT_EQ(values1.notifications().first()->text(), QStringLiteral("<values values> is defined more than once."));
}

TEST(PropertyBag, UnnamedObjectsNeedANameAndRefusedOnesReportToTheFirst)
{
    Script script;
    script.setBuilding(true);
    // The missing name is reported, yet the element is entered all the same, under its bare
    // keyword.
    RecordingElement first(IT_TEXT, QString());
    EXPECT_EQ(codesOf(first), QList<int>{35});
    EXPECT_EQ(first.notifications().first()->text(), QStringLiteral("Name of element is missing."));
    EXPECT_EQ(script.objects().value(QStringLiteral("text")), &first);

    RecordingElement second(IT_TEXT, QString());
    EXPECT_FALSE(second.isEnteredInObjects());
    // The refused one's messages are kept where its header line will be posted.
    EXPECT_TRUE(second.notifications().isEmpty());
    // The second 35 was raised by the refused element and is kept by the first, next to its own.
    EXPECT_EQ(codesOf(first), (QList<int>{35, 35}));
    second.reportErrorText(QStringLiteral("from the second"));
    EXPECT_EQ(first.notifications().last()->text(), QStringLiteral("from the second"));
    EXPECT_EQ(first.errorCount(), 2) << "two equal 35s count once, the third error once";
}

TEST(PropertyBag, NameRules)
{
    struct Row {
        const char *name;
        bool valid;
    };
    // Blank, dot and hyphen are refused, while underscore, dollar sign, a leading digit and a
    // letter outside ASCII are accepted. The last name is given as UTF-8 bytes; its escape ends at
    // the "r", which is no hex digit.
    const Row rows[] = {{"my item", false}, {"a.b", false}, {"x-y", false}, {"_x", true}, {"$1", true},
                        {"2nd", true}, {"\xc3\x84rger", true}};
    for (const Row &row : rows) {
        Script script;
        script.setBuilding(true);
        const QString name = QString::fromUtf8(row.name);
        RecordingElement element(IT_TEXT, name);
        EXPECT_EQ(element.name(), name) << "the name is kept either way";
        EXPECT_EQ(element.qualifiedName(), QStringLiteral("text.") + name);
        // For a valid name no message at all is expected, so another complaint about the element
        // would fail the row too.
        EXPECT_EQ(element.notifications().isEmpty(), row.valid) << row.name;
        if (!row.valid) {
            EXPECT_EQ(element.notifications().first()->text(),
                      QStringLiteral("<text %1> element name contains invalid characters.").arg(name));
            EXPECT_EQ(element.notifications().first()->code(), 0);
        }
    }
    Script script;
    RecordingElement unnamed(IT_PICTURE, QString());
    // hasName tells whether a name was given. name() cannot be used for that, because it falls
    // back on the keyword.
    EXPECT_FALSE(unnamed.hasName());
    EXPECT_EQ(unnamed.name(), QStringLiteral("picture"));
    EXPECT_EQ(unnamed.qualifiedName(), QStringLiteral("picture"));
}

TEST(PropertyBag, PropertiesByName)
{
    Script script;
    script.setBuilding(true);
    RecordingElement element(IT_TEXT, QStringLiteral("t1"));
    ScriptValue value;
    EXPECT_TRUE(element.getPropertyByName(QStringLiteral("NAME"), value));
    EXPECT_EQ(value.toString(), QStringLiteral("t1"));
    EXPECT_FALSE(element.getPropertyByName(QStringLiteral("nosuchproperty"), value));

    // An unknown property just returns false without a message. A known but readonly one, tried
    // next, returns false and also reports, quoting the property name in the caller's spelling.
    EXPECT_FALSE(element.setPropertyByName(QStringLiteral("nosuchproperty"), ScriptValue(1)));
    EXPECT_TRUE(element.notifications().isEmpty());
    EXPECT_FALSE(element.setPropertyByName(QStringLiteral("TypeName"), ScriptValue(1)));
    ASSERT_EQ(element.notifications().size(), 1);
    EXPECT_EQ(element.notifications().first()->code(), 0);
    EXPECT_EQ(element.notifications().first()->text(),
              QStringLiteral("Unable to set the value of readonly property 'TypeName' on element 'text.t1'."));

    EXPECT_TRUE(element.hasProperty(QStringLiteral("Items")));
    EXPECT_TRUE(element.hasPropertyId(PROP_NAME));
    // Property ids run from 0 to kPropertyCount - 1. The check has to refuse both neighbours of
    // that range, since the count itself is one past the last entry.
    EXPECT_FALSE(element.hasPropertyId(-1));
    EXPECT_FALSE(element.hasPropertyId(kPropertyCount));
    EXPECT_EQ(element.propertyEntry(kPropertyCount), nullptr);
    ASSERT_NE(element.propertyEntry(PROP_NAME), nullptr);
    EXPECT_EQ(element.indexedPropertyId(), PROP_ITEMS);
    EXPECT_TRUE(element.isStimulus());

    PropertyValueList pairs;
    element.collectPropertyValues(pairs);
    // The names are built from the qualified name and the property keyword, which keeps the
    // properties of different elements apart in the map that the Script collects below.
    EXPECT_TRUE(pairs.contains({QStringLiteral("text.t1.name"), QStringLiteral("t1")}));
    EXPECT_TRUE(pairs.contains({QStringLiteral("text.t1.typename"), QStringLiteral("text")}));
    QMap<QString, QString> all;
    script.collectAllPropertyValues(all);
    EXPECT_EQ(all.value(QStringLiteral("text.t1.typename")), QStringLiteral("text"));
}

TEST(PropertyBag, MessagesGoToTheOutermostOwner)
{
    Script script;
    script.setBuilding(true);
    // Set by hand here in place of a running parse. The message takes the attribute name from the
    // Script and not from the element, as the last check shows.
    script.setCurrentAttributeName(QStringLiteral("select"));
    RecordingElement text(IT_TEXT, QStringLiteral("t"));
    RecordingElement counter(IT_COUNTER, &text, QStringLiteral("c"), true);
    EXPECT_FALSE(counter.isEnteredInObjects()) << "owned objects stay out of the element map";
    // The counter keeps nothing. The notification goes to the text and carries the text's type and
    // name, so the reader is led to the element that encloses the counter.
    counter.reportScriptError(24, QStringLiteral("x"));
    EXPECT_TRUE(counter.notifications().isEmpty());
    ASSERT_EQ(text.notifications().size(), 1);
    const NotificationRef &n = text.notifications().first();
    EXPECT_EQ(n->elementType(), int(IT_TEXT));
    EXPECT_EQ(n->elementName(), QStringLiteral("t"));
    EXPECT_EQ(n->attributeName(), QStringLiteral("select"));
}

TEST(PropertyBag, CollectedWhileBuildingPostedWhileRunning)
{
    // Created before the Script and the element so that it is listening from the first message on.
    NotificationRecorder recorder;
    Script script;
    script.setBuilding(true);
    RecordingElement element(IT_TEXT, QStringLiteral("t"));
    element.reportWarning(QStringLiteral("w"));
    element.reportScriptError(13, QStringLiteral("x"));
    EXPECT_EQ(recorder.count(), 0);
    EXPECT_EQ(element.notifications().first()->type(), NotificationType::ScriptError)
        << "a warning given while building is an error";
    // Collected messages, though they count as errors of the element, neither stop the batch nor
    // raise the Script's own error count.
    EXPECT_FALSE(script.abortBatch());
    EXPECT_EQ(script.errorCount(), 0);

    // From here on messages are posted at once. The warning now keeps its level and leaves the
    // batch running.
    script.setBuilding(false);
    element.reportWarning(QStringLiteral("w"));
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_EQ(recorder.all().last()->type(), NotificationType::ScriptWarning);
    EXPECT_FALSE(script.abortBatch());
    EXPECT_EQ(script.errorCount(), 0);

    element.reportScriptError(13, QStringLiteral("y"));
    ASSERT_EQ(recorder.count(), 2);
    // The same call gives two levels: the posted notification is an execution error, while the
    // entry kept by the element remains a script error.
    EXPECT_EQ(recorder.all().last()->type(), NotificationType::ExecutionError);
    EXPECT_EQ(recorder.all().last()->text(), QStringLiteral("y is not a valid attribute."));
    EXPECT_EQ(element.notifications().last()->type(), NotificationType::ScriptError)
        << "the collected entry keeps its level";
    EXPECT_TRUE(script.abortBatch());
    EXPECT_EQ(script.errorCount(), 1);
    // Counted are the first warning, made an error by building mode, and the two messages with
    // code 13. The warning given while running is left out. The Script's count is 1 because just
    // the last error occurred while it was running.
    EXPECT_EQ(element.errorCount(), 3);
}

TEST(PropertyBag, NothingWithoutAScript)
{
    NotificationRecorder recorder;
    // An unnamed text would raise code 35 under a Script. With none current, that message and the
    // two reported below must disappear without being collected or posted.
    RecordingElement element(IT_TEXT, QString());
    element.reportScriptError(13, QStringLiteral("x"));
    element.reportWarningText(QStringLiteral("w"));
    EXPECT_TRUE(element.notifications().isEmpty());
    EXPECT_EQ(recorder.count(), 0);
    EXPECT_EQ(element.owningScript(), nullptr);
}

TEST(PropertyBag, ErrorCountSkipsRepeats)
{
    Script script;
    script.setBuilding(true);
    RecordingElement element(IT_TEXT, QStringLiteral("t"));
    element.reportErrorText(QStringLiteral("same"));
    element.reportErrorText(QStringLiteral("same"));
    element.reportWarningText(QStringLiteral("warning"));
    // The second "same" repeats the message before it and is skipped, and the warning is no error,
    // so the count is 1.
    EXPECT_EQ(element.errorCount(), 1);
    // The message before this one is the warning, so the comparison fails and the same text counts
    // again, giving 2.
    element.reportErrorText(QStringLiteral("same"));
    EXPECT_EQ(element.errorCount(), 2) << "equal only to an earlier, not the previous, message";
}
