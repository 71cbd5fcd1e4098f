// Every example a new user is pointed to runs whole under the automatic responder, and its first
// text is readable on screen: one frame is read back from the run widget while that text shows,
// and inside the text's rectangle both its colour and its background's occur (a box of one
// colour would be text the participant cannot read). A shape its header calls a circle is as
// wide as it is high on the screen.
#include "app/Environment.h"
#include "script/Notification.h"
#include "model/PropertyBag.h"
#include "values/RandomGenerator.h"
#include "script/Runtime.h"
#include "script/Script.h"
#include "values/ScriptValue.h"
#include "stimuli/Stimulus.h"
#include "model/ZTKeywords.h"
#include "app/RunWindow.h"
#include "app/ZTRunWidget.h"

#include "support/FakePad.h"
#include "support/StandinServer.h"
#include "support/VideoClips.h"

#include <gtest/gtest.h>

#include <memory>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

using namespace zentrel;

namespace {

const QString kExamplesFolder = QStringLiteral(ZT_TEST_SOURCE_DIR "/../examples");

struct Example {
    const char *script;                // under examples/
    const char *firstText;             // the text element shown first
    const char *circle = nullptr;      // a circle shape it shows, if any
};

const Example kExampleTable[] = {
    {"hello.ztx", "greeting"},
    {"first-script.ztx", "word"},
    {"first-experiment.ztx", "fixation"},
    {"choice.ztx", "fixation"},
    {"monkey-demo.ztx", "fixation"},
    {"screencapture.ztx", "side"},
    {"computer.ztx", "facts"},
    {"includes/main.ztx", "welcome"},
    {"batch/batch.ztx", "word"},
    {"batch/first.ztx", "word"},
    {"batch/second.ztx", "word"},
    {"questions.ztx", "enjoy"},  // the rating's question
    {"survey.ztx", "intro"},
    {"web-include.ztx", "fixation"},
    {"pad-trial.ztx", "fixation"},  // answered through the fake pad
    {"stimuli/stimuli.ztx", "title", "dot"},  // its video clip is made first, as its README says
    {"media.ztx", "heading"},          // likewise (media/README.md)
    {"sound.ztx", "listen"},
    {"voice.ztx", "say"},
    {"eyetracker.ztx", "fixation"},  // with the test tracker plug-ins
    {"dragdrop.ztx", "task"},
};

void PrintTo(const Example &example, std::ostream *out) { *out << example.script; }

// The runnable scripts under examples/; the files in a "parts" folder are pieces of another.
QSet<QString> runnableExamples()
{
    QSet<QString> found;
    QDirIterator it(kExamplesFolder, {QStringLiteral("*.ztx")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(kExamplesFolder).relativeFilePath(it.next());
        if (!path.split(QLatin1Char('/')).contains(QStringLiteral("parts")))
            found.insert(path);
    }
    return found;
}

// Leaves out the data folders that runs of the examples in place have left: their rows are not
// this run's.
void copyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QFileInfo &entry : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isDir() && entry.fileName() == QLatin1String("data"))
            continue;
        if (entry.isDir())
            copyFolder(entry.filePath(), target);
        else
            QFile::copy(entry.filePath(), target);
    }
}

// The rows of the raw data files a run left below folder, as column -> cell.
QList<QHash<QString, QString>> rawRows(const QString &folder)
{
    QList<QHash<QString, QString>> rows;
    QDirIterator it(folder, {QStringLiteral("*_raw_*.ztdat")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        if (lines.isEmpty())
            continue;
        const QStringList header = lines.takeFirst().split(QLatin1Char('\t'));
        for (const QString &line : qAsConst(lines)) {
            const QStringList cells = line.split(QLatin1Char('\t'));
            QHash<QString, QString> row;
            for (int i = 0; i < header.size(); ++i)
                row.insert(header.at(i), cells.value(i));
            rows << row;
        }
    }
    return rows;
}

std::string rowText(const QHash<QString, QString> &row)
{
    QStringList cells;
    for (auto it = row.cbegin(); it != row.cend(); ++it)
        cells << it.key() + QLatin1Char('=') + it.value();
    cells.sort();
    return cells.join(QLatin1Char(' ')).toStdString();
}

QRgb opaque(const ZTColor &color) { return qRgb(color.red(), color.green(), color.blue()); }

// What the run widget showed while the first text was on screen.
struct Sighting {
    QImage frame;
    QRect rect;  // device pixels
    QRgb text = 0;
    QRgb background = 0;
};

class ExampleRun : public ::testing::TestWithParam<Example>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_dir.isValid());
        setApplicationInfo(0, QStringLiteral("6.6.1"));
        setNotificationHandler(nullptr);
        clearCollectedNotifications();
        clearCollectedErrorTexts();
        RandomGenerator::setSeedBaseForTesting(1);
    }
    void TearDown() override { RandomGenerator::clearSeedBaseForTesting(); }

    // Reads the frame back from inside the run's own event passes, once the first text is
    // staged (its frame is presented in the same pass) and while the first trial runs.
    void watchFirstText(const QString &name, const char *circle)
    {
        _watch.setTimerType(Qt::PreciseTimer);
        _watch.setInterval(1);
        QObject::connect(&_watch, &QTimer::timeout, [this, name, circle] {
            Script *script = Script::current();
            if (!script || !script->currentTrial() || !g_runWindow)
                return;
            if (circle) {
                auto *shape = dynamic_cast<Stimulus *>(script->findStimulus(QLatin1String(circle)));
                if (shape && shape->isPresented() && _circleRect.isNull())
                    _circleRect = shape->screenRect();
            }
            auto *text = dynamic_cast<Stimulus *>(script->findStimulus(name));
            ZTRunWidget *widget = g_runWindow->openGLWidget();
            if (_seen || !text || !widget || !text->isPresented())
                return;
            _seen = true;
            ScriptValue value;
            text->getProperty(PROP_TEXTCOLOR, value, -1);
            _sighting.text = opaque(value.toColor());
            text->getProperty(PROP_TEXTBGCOLOR, value, -1);
            const ZTColor background = value.toColor();
            // A transparent background shows the screen through it.
            _sighting.background = opaque(background.alpha() == 0 ? script->screenColor() : background);
            const double ratio = widget->devicePixelRatioF();
            const QRect r = text->screenRect();
            _sighting.rect = QRect(qRound(r.left() * ratio), qRound(r.top() * ratio), qRound(r.width() * ratio),
                                   qRound(r.height() * ratio));
            _sighting.frame = widget->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        });
        _watch.start();
    }

    QTemporaryDir _dir;
    QTimer _watch;
    bool _seen = false;
    Sighting _sighting;
    QRect _circleRect;  // the circle's rectangle when it was first seen
};

} // namespace

TEST(Examples, TheTableHoldsEveryRunnableExample)
{
    QSet<QString> listed;
    for (const Example &example : kExampleTable)
        listed.insert(QString::fromLatin1(example.script));
    EXPECT_EQ(listed, runnableExamples());
    const QString readme = QString::fromUtf8([] {
        QFile file(kExamplesFolder + QStringLiteral("/README.md"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }());
    for (const QString &script : listed)
        EXPECT_TRUE(readme.contains(QStringLiteral("scripts/run examples/") + script)) << script.toStdString();
}

TEST_P(ExampleRun, RunsToOutcomeZeroWithItsFirstTextReadable)
{
    copyFolder(kExamplesFolder, _dir.path());
    const QString script = QDir(_dir.path()).filePath(QLatin1String(GetParam().script));
    // The web example reads its trials from the stand-in at the address its README names.
    std::unique_ptr<StandinServer> server;
    if (QLatin1String(GetParam().script) == QLatin1String("web-include.ztx")) {
        StandinServer::Options options;
        options.port = 8765;
        server.reset(new StandinServer(QDir(_dir.path()).filePath(QStringLiteral("web")), options));
        if (!server->isRunning())
            GTEST_SKIP() << "port 8765 is taken: the example's stand-in cannot start";
    }
    const QString scriptName = QLatin1String(GetParam().script);
    if (scriptName == QLatin1String("stimuli/stimuli.ztx") || scriptName == QLatin1String("media.ztx")) {
        QString reason;
        const QString folder =
            QDir(_dir.path()).filePath(scriptName == QLatin1String("media.ztx") ? QStringLiteral("media") : QStringLiteral("stimuli"));
        const QString clip = video_clips::makeVideoClip(folder, QStringLiteral("I420"), QSize(320, 240), 10,
                                                        QStringLiteral("smpte"), reason);
        if (clip.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        // A clip made by hand in the examples folder was copied along: the test's own replaces it.
        QFile::remove(QDir(folder).filePath(QStringLiteral("clip.avi")));
        ASSERT_TRUE(QFile::rename(clip, QDir(folder).filePath(QStringLiteral("clip.avi"))));
    }
    watchFirstText(QLatin1String(GetParam().firstText), GetParam().circle);
    // The eye-tracker example loads the test tracker from the folder its README names.
    struct TrackerFolder {
        explicit TrackerFolder(bool on) : on(on)
        {
            if (on)
                qputenv("ZTEYETRACKERS", QByteArray(ZT_TEST_EYETRACKERS_DIR));
        }
        ~TrackerFolder()
        {
            if (on)
                qunsetenv("ZTEYETRACKERS");
        }
        bool on;
    } trackers(QLatin1String(GetParam().script) == QLatin1String("eyetracker.ztx"));
    std::unique_ptr<FakePad> pad;
    if (QLatin1String(GetParam().script) == QLatin1String("pad-trial.ztx")) {
        pad = std::make_unique<FakePad>();
        ASSERT_TRUE(pad->isRunning());
        pad->listInSettings();
    }
    QString finishPage;
    const int outcome = runScriptFile(0, QString(), QFileInfo(script).completeBaseName(), script, QString(), QString(),
                                      QString(), QStringLiteral("monkey"), QString(), finishPage, QString(), QString(),
                                      QString(), true);
    _watch.stop();
    EXPECT_EQ(outcome, 0);
    EXPECT_TRUE(collectedErrorTexts().isEmpty()) << collectedErrorTexts().join(QLatin1Char('|')).toStdString();
    if (pad) {
        // Each trial set its marker line at onset and cleared the lines at erase.
        const QStringList commands = pad->commands(QStringLiteral("LC"));
        EXPECT_TRUE(commands.contains(QStringLiteral("LS 1")) || commands.contains(QStringLiteral("LS 2")))
            << commands.join(QLatin1Char(',')).toStdString();
        EXPECT_TRUE(commands.contains(QStringLiteral("LC")));
        setSettingValue(SettingKey::ResponsePadPorts, QStringList());
    }
    const QList<QHash<QString, QString>> rows = rawRows(_dir.path());
    if (scriptName == QLatin1String("eyetracker.ztx")) {
        // The responder looks at the word: each trial is answered by the gaze, none times out.
        ASSERT_EQ(rows.size(), 4);
        for (const auto &row : rows) {
            const QString expected = row.value(QStringLiteral("trialcode")) == QLatin1String("lookleft")
                                         ? QStringLiteral("left") : QStringLiteral("right");
            EXPECT_EQ(row.value(QStringLiteral("response")), expected) << rowText(row);
            EXPECT_EQ(row.value(QStringLiteral("correct")), QStringLiteral("1")) << rowText(row);
        }
    }
    if (scriptName == QLatin1String("web-include.ztx")) {
        // Its header quotes a message over two comment lines: the elements after it still count,
        // so the six trials of its block run and write the columns of its data element.
        ASSERT_EQ(rows.size(), 6);
        for (const auto &row : rows) {
            EXPECT_EQ(QStringList(row.keys()).size(), 7) << rowText(row);
            const QString trial = row.value(QStringLiteral("trialcode"));
            EXPECT_TRUE(trial == QLatin1String("lefttrial") || trial == QLatin1String("righttrial")) << rowText(row);
            EXPECT_EQ(row.value(QStringLiteral("stimulusitem1")), QStringLiteral("+")) << rowText(row);
            EXPECT_EQ(row.value(QStringLiteral("stimulusitem2")),
                      trial == QLatin1String("lefttrial") ? QStringLiteral("<") : QStringLiteral(">"))
                << rowText(row);
            EXPECT_EQ(row.value(QStringLiteral("correct")), QStringLiteral("1")) << rowText(row);
        }
    }
    if (scriptName == QLatin1String("dragdrop.ztx")) {
        // The responder drags each trial's shape onto a box: the row names both, the box is the
        // response, and the right box for the shape scores correct.
        ASSERT_EQ(rows.size(), 8);
        for (const auto &row : rows) {
            const QString trial = row.value(QStringLiteral("trialcode"));
            const QString source = row.value(QStringLiteral("lastdropsource"));
            const QString target = row.value(QStringLiteral("lastdroptarget"));
            EXPECT_EQ(source, trial == QLatin1String("sortcircle") ? QStringLiteral("circle") : QStringLiteral("square"))
                << rowText(row);
            EXPECT_TRUE(target == QLatin1String("roundbox") || target == QLatin1String("squarebox")) << rowText(row);
            EXPECT_EQ(row.value(QStringLiteral("response")), target) << rowText(row);
            const bool right = (source == QLatin1String("circle")) == (target == QLatin1String("roundbox"));
            EXPECT_EQ(row.value(QStringLiteral("correct")), right ? QStringLiteral("1") : QStringLiteral("0"))
                << rowText(row);
        }
    }
    if (scriptName == QLatin1String("media.ztx")) {
        // The space bar ends the video's and the GIF's trials while they play. (The web page's
        // key can be lost to the browser's start on a loaded machine: that trial may time out.)
        ASSERT_EQ(rows.size(), 3);
        const QStringList items = {QStringLiteral("media/clip.avi"), QStringLiteral("media/spinner.gif"),
                                   QStringLiteral("media/page.html")};
        for (int i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows.at(i).value(QStringLiteral("stimulusitem2")), items.at(i)) << rowText(rows.at(i));
            if (i < 2)
                EXPECT_EQ(rows.at(i).value(QStringLiteral("response")), QStringLiteral("57")) << rowText(rows.at(i));
        }
    }
    if (GetParam().circle) {
        ASSERT_FALSE(_circleRect.isNull()) << "the circle never showed";
        EXPECT_EQ(_circleRect.width(), _circleRect.height()) << "an oval, not a circle";
    }
    ASSERT_TRUE(_seen) << "the first text never showed";
    ASSERT_FALSE(_sighting.frame.isNull());
    const QRect inside = _sighting.rect.intersected(_sighting.frame.rect());
    ASSERT_FALSE(inside.isEmpty());
    EXPECT_NE(_sighting.text, _sighting.background) << "text and background in one colour";
    int textPixels = 0;
    int backgroundPixels = 0;
    QSet<QRgb> colours;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb pixel = _sighting.frame.pixel(x, y) | 0xFF000000u;
            textPixels += pixel == _sighting.text;
            backgroundPixels += pixel == _sighting.background;
            colours.insert(pixel);
        }
    }
    EXPECT_GT(colours.size(), 1) << "the text's rectangle is a block of one colour";
    EXPECT_GT(textPixels, 0) << "no pixel of the text colour " << std::hex << _sighting.text;
    EXPECT_GT(backgroundPixels, 0) << "no pixel of the background colour " << std::hex << _sighting.background;
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleRun, ::testing::ValuesIn(kExampleTable),
                         [](const ::testing::TestParamInfo<Example> &info) {
                             std::string name = info.param.script;
                             for (char &c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });
