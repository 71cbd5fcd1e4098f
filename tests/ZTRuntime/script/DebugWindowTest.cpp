// A script's debugbreak() reaching the host's debug window, in a whole run under the automatic
// responder: the host is handed the run window and the running script, with the pointer shown
// over a trial that hides it; debugbreak(false) asks for nothing.
#include "app/RunWindow.h"
#include "app/ZTEvent.h"
#include "app/ZTRunLoop.h"
#include "script/Notification.h"
#include "script/Runtime.h"
#include "script/Script.h"
#include "script/Util.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

using namespace zentrel;

namespace debug_window_test {

// What the host callback saw at the moment of the call. The values are copied there because
// pointer visibility and the run loop belong to the running trial and cannot be read back once the
// run has ended.
struct DebugWindowCall {
    bool isMainRunWindow = false;
    QString scriptFile;
    bool trialHidesCursor = false;
    bool cursorShown = false;
};

// The callback is a plain function pointer and cannot carry state, so its records live in a static
// list. Nothing empties the list, so the expected count of one relies on no other test in this
// process adding to it.
QList<DebugWindowCall> &debugWindowCalls()
{
    static QList<DebugWindowCall> calls;
    return calls;
}

// The action events that reach the main run window.
class DebugActionRecorder : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The type check must come before the static_cast, since other events are not ZTEvent
        // objects.
        if (event->type() == ZTEvent::kType) {
            auto *action = static_cast<ZTEvent *>(event);
            if (action->subType() == WM_ZT_ACTION)
                codes << qint64(action->wParam());
        }
        return QObject::eventFilter(watched, event);
    }
    QList<qint64> codes;
};

// Static, so the filter object outlives the window it is installed on.
DebugActionRecorder &debugActions()
{
    static DebugActionRecorder recorder;
    return recorder;
}

void hostDebugWindow(QWidget *window, Script *script)
{
    DebugWindowCall call;
    // The null check keeps a null window from matching a null g_runWindow.
    call.isMainRunWindow = window && window == g_runWindow;
    call.scriptFile = script ? script->fileName() : QString();
    call.trialHidesCursor = g_runLoop && !g_runLoop->isCursorVisible();
    const QCursor *cursor = QGuiApplication::overrideCursor();
    // No override cursor means the ordinary pointer is showing, so only an override with the blank
    // shape counts as hidden.
    call.cursorShown = !cursor || cursor->shape() != Qt::BlankCursor;
    debugWindowCalls() << call;
    // The filter goes on during the call, so codes holds only the actions that reach the window
    // from then on.
    if (window)
        window->installEventFilter(&debugActions());
}

// The two trials differ only in the debugbreak argument, so one recorded call in total shows that
// the default asks for the window and false does not.
const char kDebugScript[] =
    "<trial first>\n"
    "/ontrialend = [script.debugbreak()]\n"
    "/validresponse = (57)\n"
    "/correctresponse = (57)\n"
    "/timeout = 3000\n"
    "</trial>\n"
    "<trial second>\n"
    "/ontrialend = [script.debugbreak(false)]\n"
    "/validresponse = (57)\n"
    "/correctresponse = (57)\n"
    "/timeout = 3000\n"
    "</trial>\n";

} // namespace debug_window_test

using namespace debug_window_test;

TEST(DebugWindowRun, DebugbreakHandsTheHostTheRunWindowWithThePointerShown)
{
    ASSERT_TRUE(initializeRuntime(0, QStringLiteral("6.6.1"), nullptr, &hostDebugWindow, nullptr));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QStringLiteral("debugging.ztx"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kDebugScript);
    file.close();

    QString finishPage;
    const int outcome = runScriptFile(0, QString(), QStringLiteral("debugging"), path, QString(), QString(), QString(),
                                      QStringLiteral("monkey"), QString(), finishPage, QString(), QString(), QString(),
                                      true);
    EXPECT_EQ(outcome, 0) << collectedErrorTexts().join(QLatin1Char('|')).toStdString();
    // Fatal on failure, because first() below needs a list that is not empty.
    ASSERT_EQ(debugWindowCalls().size(), 1) << "debugbreak(false) asks for nothing";
    const DebugWindowCall &call = debugWindowCalls().first();
    EXPECT_TRUE(call.isMainRunWindow);
    EXPECT_EQ(call.scriptFile, QStringLiteral("debugging.ztx"));
    EXPECT_TRUE(call.trialHidesCursor) << "a keyboard trial hides the pointer";
    EXPECT_TRUE(call.cursorShown) << "the host's window gets it back";
    // Comparing the whole list also proves that no second action code reached the window.
    EXPECT_EQ(debugActions().codes, QList<qint64>({qint64(RunWindow::DebugWindowCode)}));
}
