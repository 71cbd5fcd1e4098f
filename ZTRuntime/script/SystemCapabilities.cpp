/*
 * Gathers the timer resolution, the monitors and the video-sync mode, and posts them as
 * notifications, one per line of the report. The variant without arguments reads the machine and
 * hands the values to the other, which only formats them and decides between plain text and
 * warning. Monitor data comes from the graphics object once it has monitors, and from Qt's screens
 * otherwise. Nothing is kept between calls, so each report reads the values anew.
 */
#include "script/SystemCapabilities.h"

#include "graphics/GraphicsBase.h"
#include "script/Notification.h"
#include "app/PrecisionTimer.h"

#include <QGuiApplication>
#include <QLocale>
#include <QScreen>

namespace zentrel {

namespace {

void post(NotificationType type, const QString &text)
{
    postNotification(Notification::create(type, 0, text, -1, QString(), QString()));
}

// The index is the video-sync mode, so the order of the texts must follow the mode numbers.
const char *const kVideoSyncTexts[] = {
    "Videosync not supported.\n",
    "Videosync support: WaitForVerticalBlank mode.\n",
    "Videosync support: GetVerticalBlankStatus mode.\n",
    "Videosync support: DXGIWaitForVBlankMode.\n",
};

// Without a display that found its monitors there is no frame pacing to report on: -1 posts no
// video-sync line rather than a warning about a display that is not there.
int currentVideoSyncMode()
{
    GraphicsBase *display = GraphicsBase::existingInstance();
    return display && display->monitorCount() > 0 ? display->videoSyncMode() : -1;
}

} // namespace

QList<MonitorCapabilities> monitorCapabilities()
{
    QList<MonitorCapabilities> monitors;
    // QGuiApplication's screen functions need a GUI application: with a plain QCoreApplication, or
    // none, the cast gives null and the list stays empty.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return monitors;
    // The display's own numbering once it has found its monitors.
    if (GraphicsBase *display = GraphicsBase::existingInstance()) {
        for (int m = 0; m < display->monitorCount(); ++m) {
            const GraphicsBase::MonitorInfoBase *record = display->monitorInfo(m);
            if (!record)
                continue;
            MonitorCapabilities monitor;
            monitor._name = record->_name;
            monitor._colorDepth = record->_colorDepth;
            // Scales the rectangle to pixels; adding 0.5 before the cut to int rounds to nearest.
            // A width of 1097 at scale 1.75 is 1919.75 and gives 1920, where the bare cast would
            // give 1919.
            monitor._width = int(record->screenRect.width() * record->screenScale + 0.5);
            monitor._height = int(record->screenRect.height() * record->screenScale + 0.5);
            monitor._refreshRate = record->_refreshRate;
            monitors << monitor;
        }
        // A display that yielded no record falls through to Qt's screens.
        if (!monitors.isEmpty())
            return monitors;
    }
    QList<QScreen *> screens = QGuiApplication::screens();
    if (QScreen *primary = QGuiApplication::primaryScreen()) {
        // Taken out before it is put in front, or the primary screen would be listed twice.
        screens.removeAll(primary);
        screens.prepend(primary);
    }
    for (QScreen *screen : qAsConst(screens)) {
        MonitorCapabilities monitor;
        monitor._name = screen->name();
        monitor._colorDepth = screen->depth();
        // QScreen::size is in device-independent pixels; the ratio turns it into the pixels of the
        // display mode.
        const QSize size = screen->size() * screen->devicePixelRatio();
        monitor._width = size.width();
        monitor._height = size.height();
        monitor._refreshRate = screen->refreshRate();
        monitors << monitor;
    }
    return monitors;
}

void reportSystemCapabilities()
{
    reportSystemCapabilities(PrecisionTimer::tickMsecs(), monitorCapabilities(), currentVideoSyncMode());
}

void reportSystemCapabilities(double tickMs, const QList<MonitorCapabilities> &monitors, int videoSyncMode)
{
    post(NotificationType::Text, QString());
    post(NotificationType::ScriptBold, QStringLiteral("Checking system capabilities...\n"));
    // Exactly 1 ms still passes as plain text; only a coarser timer is a warning.
    post(tickMs <= 1.0 ? NotificationType::Text : NotificationType::ScriptWarning,
         QStringLiteral("Timer resolution: %1 milliseconds\n").arg(QString::number(tickMs, 'f', 19)));
    for (int i = 0; i < monitors.size(); ++i) {
        const MonitorCapabilities &monitor = monitors.at(i);
        // The name goes in last, so a percent sign followed by a digit in it is not taken for a
        // place marker.
        post(NotificationType::ScriptBold, QStringLiteral("Display: %1: %2\n").arg(i).arg(monitor._name));
        // An unknown depth is 0 and so falls under the warning as well.
        post(monitor._colorDepth >= 8 ? NotificationType::Text : NotificationType::ScriptWarning,
             QStringLiteral("Color resolution: %1 bits per pixel\n").arg(monitor._colorDepth));
        if (monitor._width != 0 && monitor._height != 0)
            post(NotificationType::Text, QStringLiteral("Display mode: %1 x %2\n").arg(monitor._width).arg(monitor._height));
        else
            post(NotificationType::ScriptWarning, QStringLiteral("Display mode not available\n"));
        if (monitor._refreshRate != 0.0)
            post(NotificationType::Text,
                 QStringLiteral("Refresh Rate: %1 Hz\n")
                     .arg(QString::number(monitor._refreshRate, 'g', QLocale::FloatingPointShortest)));
        else
            post(NotificationType::ScriptWarning, QStringLiteral("Refresh Rate is unknown. Use 'refreshrate' command.\n"));
    }
    // The bounds check drops -1 and modes beyond the table. The sizeof quotient counts the
    // entries, so 0 to 3 pass now and a further text widens the range.
    if (videoSyncMode >= 0 && videoSyncMode < int(sizeof kVideoSyncTexts / sizeof *kVideoSyncTexts))
        post(videoSyncMode == 0 ? NotificationType::ScriptWarning : NotificationType::Text,
             QLatin1String(kVideoSyncTexts[videoSyncMode]));
}

} // namespace zentrel
