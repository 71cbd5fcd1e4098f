// The build of a script of N text+trial pairs spread over 10 include files, at N = 1,000 and
// 4,000: the time per element should not grow with the script (no quadratic path or name
// checks). Each build is also given as a ratio to a baseline that only cuts the same texts
// into tags. Prints t(4N)/t(N); about 4 is linear.
#include "script/Notification.h"
#include "script/Script.h"
#include "script/ScriptLoad.h"
#include "model/TagScanner.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace zentrel;

namespace {

// Writes a generated script to a temporary folder for each size, then times the engine's build of
// it and a bare tag scan of the same texts in alternating rounds. The fastest round of each
// counts, which keeps passing disturbances out of the ratios. Generation happens once per size,
// outside both timings, and the scan works on texts kept in memory while the build starts from the
// main file's path and text.
constexpr int kFiles = 10;
constexpr int kRounds = 3;

// With this handler installed, a failed build shows only through the result of build(), printed as
// "ERRORS".
void dropNotification(const NotificationRef &) {}

QString writeText(const QString &path, const QString &text)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text.toUtf8());
    return text;
}

struct Scripts {
    QString mainPath;
    QString mainText;
    QStringList texts;  // every file's text, for the baseline
};

Scripts generate(const QString &folder, int pairs)
{
    Scripts scripts;
    QString main;
    for (int f = 0; f < kFiles; ++f) {
        const QString name = QStringLiteral("part%1.ztx").arg(f);
        main += QStringLiteral("<include>\n/file = \"%1\"\n</include>\n").arg(name);
        QString part;
        // Deals the pairs out in turn: with 1000 pairs, file 3 gets 3, 13, ... 993, so each file
        // holds 100 and no name occurs twice.
        for (int i = f; i < pairs; i += kFiles) {
            // arg() replaces every %1 at once; the percent signs in "50%" have no digit after them
            // and stay as they are.
            part += QStringLiteral("<text t%1>\n/items = (\"Item %1\")\n/position = (50%, 50%)\n</text>\n"
                                   "<trial tr%1>\n/stimulusframes = [1 = t%1]\n/validresponse = (\" \")\n"
                                   "/timeout = 1000\n</trial>\n").arg(i);
        }
        scripts.texts << writeText(QDir(folder).filePath(name), part);
    }
    scripts.mainPath = QDir(folder).filePath(QStringLiteral("main.ztx"));
    scripts.mainText = writeText(scripts.mainPath, main);
    // The scan does not follow includes, so the main text is added beside the ten parts.
    scripts.texts << main;
    return scripts;
}

double scanMs(const QStringList &texts)
{
    QElapsedTimer timer;
    timer.start();
    int count = 0;
    for (const QString &text : texts) {
        int position = 0;
        for (;;) {
            int type = -1;
            QString name;
            const int behind = findElementOpenTag(text, position, type, name);
            if (behind < 0)
                break;
            int tagStart = -1;
            // The next search starts behind this element; a negative position ends the scan of
            // this text.
            position = findElementCloseTag(text, behind, type, tagStart);
            ++count;
            if (position < 0)
                break;
        }
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    if (count == 0)
        std::fprintf(stderr, "no tags scanned\n");
    return ms;
}

double buildMs(const Scripts &scripts, bool &ok)
{
    clearRootScriptPath();
    auto *script = new Script;
    QElapsedTimer timer;
    timer.start();
    script->setScriptPath(scripts.mainPath);
    script->createBuiltInObjects();
    ok = script->build(scripts.mainPath, scripts.mainText);
    // Read before the delete, so tearing the script down is not counted.
    const double ms = timer.nsecsElapsed() / 1e6;
    delete script;
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    // Must precede the QApplication, which picks its platform on construction; a value already set
    // wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    setNotificationHandler(&dropNotification);
    QTemporaryDir dir;
    const int sizes[] = {1000, 4000};
    double best[2] = {0, 0};
    for (int s = 0; s < 2; ++s) {
        // A folder per size, since both sizes use the same file names.
        const QString folder = QDir(dir.path()).filePath(QString::number(sizes[s]));
        QDir().mkpath(folder);
        const Scripts scripts = generate(folder, sizes[s]);
        double build = 1e300;
        double scan = 1e300;
        bool ok = true;
        for (int r = 0; r < kRounds; ++r) {
            bool built = false;
            build = std::min(build, buildMs(scripts, built));
            // One failed round marks the size, even if another round gave the best time.
            ok = ok && built;
            scan = std::min(scan, scanMs(scripts.texts));
        }
        best[s] = build;
        std::printf("N=%d pairs over %d includes: build %.1f ms (%s), scan baseline %.2f ms, build/scan %.1f\n",
                    sizes[s], kFiles, build, ok ? "no errors" : "ERRORS", scan, build / scan);
    }
    // For example, 20 ms and 90 ms print 4.50, while quadratic growth would near 16. The target is
    // only printed: the exit code stays 0.
    std::printf("t(4N)/t(N) = %.2f (target <= 5)\n", best[1] / best[0]);
    return 0;
}
