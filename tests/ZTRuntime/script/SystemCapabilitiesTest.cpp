/*
 * Checks the capability report line by line as notifications, with their order, type and text. A
 * report opens with an empty line, a heading and the timer resolution, goes on with four lines for
 * each monitor, and ends with at most one line about video sync. Two tests pass made-up values to
 * the function with three arguments; the last calls the one without arguments and compares it with
 * what Qt says about the screens. A value that is poor or unknown shows in the notification type,
 * which becomes a warning.
 */
#include "script/SystemCapabilities.h"

#include "graphics/GraphicsBase.h"

#include "support/NotificationRecorder.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

using namespace zentrel;

namespace {

// One expected notification. The text is given as the report words it; expectLines() puts it
// through stored() before comparing.
struct Line {
    NotificationType type;
    const char *text;
};

// The text as a notification keeps it (its line breaks normalised).
QString stored(const char *text)
{
    // Goes through a real notification, so expected texts get the same treatment as posted ones.
    // Compared raw, a text with its closing line feed would not match.
    return Notification::create(NotificationType::Text, 0, QString::fromUtf8(text))->text();
}

// The counts are compared first, and a mismatch returns before either list is read past its end.
// It leaves only this helper; the calling test goes on.
void expectLines(const NotificationRecorder &recorder, const std::vector<Line> &expected)
{
    ASSERT_EQ(recorder.count(), int(expected.size()));
    for (int i = 0; i < recorder.count(); ++i) {
        const Notification &n = *recorder.all().at(i);
        EXPECT_EQ(n.type(), expected[size_t(i)].type) << i;
        EXPECT_EQ(n.text(), stored(expected[size_t(i)].text)) << i;
        EXPECT_EQ(n.code(), 0);
        // Together with the empty name this says that the line belongs to no script element.
        EXPECT_EQ(n.elementType(), -1);
        EXPECT_TRUE(n.elementName().isEmpty());
    }
}

} // namespace

TEST(SystemCapabilities, LinesPerMonitorInOrderWithTheirTypes)
{
    MonitorCapabilities first;
    first._name = QStringLiteral("DP-1");
    first._colorDepth = 16;
    first._width = 1920;
    first._height = 1080;
    first._refreshRate = 59.94;
    MonitorCapabilities second;
    second._name = QStringLiteral("HDMI-2");
    // The second monitor is poor in each respect: a depth of 4 bits, no usable height and no
    // refresh rate. Each must turn its own line into a warning while the heading stays bold.
    second._colorDepth = 4;
    second._width = 800;
    // A height of 0 alone makes the mode unavailable, even though a width is given.
    second._height = 0;
    second._refreshRate = 0.0;
    NotificationRecorder recorder;
    reportSystemCapabilities(0.0001, {first, second}, 1);
    expectLines(recorder, {
        {NotificationType::Text, ""},
        {NotificationType::ScriptBold, "Checking system capabilities...\n"},
        {NotificationType::Text, "Timer resolution: 0.0001000000000000000 milliseconds\n"},
        {NotificationType::ScriptBold, "Display: 0: DP-1\n"},
        {NotificationType::Text, "Color resolution: 16 bits per pixel\n"},
        {NotificationType::Text, "Display mode: 1920 x 1080\n"},
        {NotificationType::Text, "Refresh Rate: 59.94 Hz\n"},
        {NotificationType::ScriptBold, "Display: 1: HDMI-2\n"},
        {NotificationType::ScriptWarning, "Color resolution: 4 bits per pixel\n"},
        {NotificationType::ScriptWarning, "Display mode not available\n"},
        {NotificationType::ScriptWarning, "Refresh Rate is unknown. Use 'refreshrate' command.\n"},
        {NotificationType::Text, "Videosync support: WaitForVerticalBlank mode.\n"},
    });
}

TEST(SystemCapabilities, SlowTimerAndVideoSyncModes)
{
    const struct {
        int mode;
        NotificationType type;
        const char *text;  // null: nothing posted
    } modes[] = {
        {0, NotificationType::ScriptWarning, "Videosync not supported.\n"},
        {2, NotificationType::Text, "Videosync support: GetVerticalBlankStatus mode.\n"},
        {3, NotificationType::Text, "Videosync support: DXGIWaitForVBlankMode.\n"},
        {4, NotificationType::Text, nullptr},
        {-1, NotificationType::Text, nullptr},
    };
    for (const auto &m : modes) {
        NotificationRecorder recorder;
        reportSystemCapabilities(1.5, {}, m.mode);
        // Three opening lines are posted in any case, so a video-sync line makes four. The modes 4
        // and -1 add none.
        ASSERT_EQ(recorder.count(), m.text ? 4 : 3) << m.mode;
        // At 1.5 ms the timer line is a warning.
        EXPECT_EQ(recorder.all().at(2)->type(), NotificationType::ScriptWarning);
        EXPECT_EQ(recorder.all().at(2)->text(), stored("Timer resolution: 1.5000000000000000000 milliseconds\n"));
        if (m.text) {
            EXPECT_EQ(recorder.all().at(3)->type(), m.type);
            EXPECT_EQ(recorder.all().at(3)->text(), stored(m.text));
        }
    }
    NotificationRecorder recorder;
    // Exactly 1.0 ms still counts as good: the limit itself does not warn.
    reportSystemCapabilities(1.0, {}, 1);
    EXPECT_EQ(recorder.all().at(2)->type(), NotificationType::Text);
}

TEST(SystemCapabilities, TheMachineReportsTheNanosecondCounterAndItsScreens)
{
    NotificationRecorder recorder;
    reportSystemCapabilities();
    const QList<QScreen *> screens = QGuiApplication::screens();
    // The video-sync line only from a display that found its monitors.
    const GraphicsBase *display = GraphicsBase::existingInstance();
    // Without a display object, or with one that has found no monitors, the report must end after
    // the last screen.
    const int syncLines = display && display->monitorCount() > 0 ? 1 : 0;
    // One screen without a display gives 3 + 4 = 7 lines; with a display that has monitors it is
    // 8.
    ASSERT_EQ(recorder.count(), 3 + 4 * screens.size() + syncLines);
    if (!syncLines) {
        for (const NotificationRef &line : recorder.all())
            EXPECT_FALSE(line->text().startsWith(QStringLiteral("Videosync"))) << line->text().toStdString();
    }
    // One nanosecond is 0.000001 ms.
    EXPECT_EQ(recorder.all().at(2)->text(), stored("Timer resolution: 0.0000010000000000000 milliseconds\n"));
    QScreen *primary = QGuiApplication::primaryScreen();
    // The primary screen has to come first: its heading follows the three opening lines at index
    // 3, and its display mode stands two further on, after the color line.
    EXPECT_EQ(recorder.all().at(3)->text(), stored(QStringLiteral("Display: 0: %1\n").arg(primary->name()).toUtf8().constData()));
    EXPECT_EQ(recorder.all().at(5)->text(), stored(QStringLiteral("Display mode: %1 x %2\n")
                                                       .arg(primary->size().width())
                                                       .arg(primary->size().height())
                                                       .toUtf8()
                                                       .constData()));
}
