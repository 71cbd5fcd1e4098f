// ZentrelPlayer SCRIPT [RUNMODE]: runs a local script file in desktop mode, so its data are
// written beside the script; the exit code is the run's outcome (0, 1 or 2).
#include "Notification.h"
#include "Runtime.h"
#include "ZTRuntimeApplication.h"
#include "qt/WebBrowserCore.h"

#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

using namespace zentrel;

namespace {

const char kVersionText[] = "6.6.1";
constexpr int kDesktopMode = 0;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    // Run windows turn touches into mouse events themselves and report them unhandled: Qt's own
    // mouse events made of the same touch would press twice.
    QCoreApplication::setAttribute(Qt::AA_SynthesizeMouseForUnhandledTouchEvents, false);
    WebBrowserCore::registerSchemes();
    QCoreApplication::setApplicationName(QStringLiteral("ZentrelPlayer"));

    if (!initializeRuntime(kDesktopMode, QLatin1String(kVersionText), nullptr, nullptr, nullptr))
        return -2;

    ZTRuntimeApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QTextStream out(stdout);
    if (args.size() < 2 || args.size() > 3) {
        QTextStream(stderr) << "usage: ZentrelPlayer SCRIPT [RUNMODE]\n";
        return 1;
    }
    const QFileInfo info(args.at(1));
    const QString scriptPath = info.exists() ? info.absoluteFilePath() : args.at(1);
    const QString runMode = args.value(2);

    QString finishPage;
    const int outcome = runScriptFile(0, QString(), info.completeBaseName(), scriptPath, QString(),
                                      QString(), QString(), runMode, QString(), finishPage, QString(),
                                      QString(), QString(), true);
    for (const NotificationRef &n : collectedNotifications())
        out << n->typeName() << ": " << n->text() << '\n';
    out << "Outcome: " << outcome << '\n';
    return outcome;
}
