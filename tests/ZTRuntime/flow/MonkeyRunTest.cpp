// Whole scripts run in monkey mode on the test host: the automatic responder answers every trial,
// and the raw data file the run leaves holds what each trial took.
#include "app/Environment.h"
#include "app/PrecisionTimer.h"
#include "app/ZTRunWidget.h"
#include "flow/Trial.h"
#include "graphics/GraphicsBase.h"
#include "platform/GraphicsSync.h"
#include "input/Input.h"
#include "input/SyntheticEvents.h"
#include "script/Script.h"
#include "stimuli/VisualStimulus.h"
#include "app/ZTRunLoop.h"
#include "app/RunWindow.h"
#include "values/ScriptValue.h"
#include "script/Notification.h"
#include "values/RandomGenerator.h"
#include "script/Runtime.h"

#include "support/LatencyBound.h"
#include "support/ToneWriter.h"

#include <gtest/gtest.h>

#include <QAudioDeviceInfo>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QMouseEvent>
#include <QRect>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <cmath>

using namespace zentrel;

namespace {

struct Row {
    QString response;
    QString correct;
    qint64 latency;
    QStringList cells;
};

// Runs a fixture from a folder of its own and reads back the rows of its raw data file.
QList<Row> runMonkey(const char *fixture, QTemporaryDir &dir, QStringList *columns = nullptr)
{
    const QString name = QString::fromLatin1(fixture);
    const QString script = QDir(dir.path()).filePath(name);
    EXPECT_TRUE(QFile::copy(QStringLiteral(ZT_FIXTURES_DIR "/monkey/") + name, script));
    QString finishPage;
    EXPECT_EQ(runScriptFile(3, QStringLiteral("exp"), QStringLiteral("Name"), script, QString(), QString(),
                            QString(), QStringLiteral("monkey"), QString(), finishPage, QString(), QString(),
                            QString(), true),
              0);
    const QStringList files = QDir(QDir(dir.path()).filePath(QStringLiteral("data")))
                                  .entryList({QStringLiteral("*.ztdat")}, QDir::Files);
    EXPECT_EQ(files.size(), 1);
    if (files.isEmpty())
        return {};
    QFile data(QDir(dir.path()).filePath(QStringLiteral("data/") + files.first()));
    EXPECT_TRUE(data.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(data.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return {};
    const QStringList header = lines.takeFirst().split(QLatin1Char('\t'));
    if (columns)
        *columns = header;
    const int response = header.indexOf(QStringLiteral("response"));
    const int correct = header.indexOf(QStringLiteral("correct"));
    const int latency = header.indexOf(QStringLiteral("latency"));
    EXPECT_TRUE(response >= 0 && correct >= 0 && latency >= 0) << header.join(QLatin1Char(' ')).toStdString();
    QList<Row> rows;
    for (const QString &line : qAsConst(lines)) {
        const QStringList cells = line.split(QLatin1Char('\t'));
        rows << Row{cells.value(response), cells.value(correct), cells.value(latency).toLongLong(), cells};
    }
    return rows;
}

class MonkeyRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setApplicationInfo(0, QStringLiteral("6.6.1"));
        setNotificationHandler(nullptr);
        clearCollectedNotifications();
        clearCollectedErrorTexts();
        RandomGenerator::setSeedBaseForTesting(1);
    }
    // A hang guard, not a time limit: a run still going after it is aborted, and hung says so.
    void guardAgainstHang()
    {
        QTimer::singleShot(300000, &guard, [this] {
            if (Script *script = Script::current()) {
                hung = true;
                script->setAbortAll(true);
            }
        });
    }
    QTemporaryDir dir;
    QObject guard;
    bool hung = false;
};

// The columns of the first n stimulus onsets in a raw data header, -1 for one it lacks.
QList<int> stimulusOnsetColumns(const QStringList &columns, int n)
{
    QList<int> found;
    for (int s = 1; s <= n; ++s)
        found << columns.indexOf(QStringLiteral("stimulusonset%1").arg(s));
    return found;
}

} // namespace

TEST_F(MonkeyRun, TenTrialsAtFullCorrectnessAllAnswerTheCorrectKey)
{
    const QList<Row> rows = runMonkey("ten-keyboard-trials.ztx", dir);
    ASSERT_EQ(rows.size(), 10);
    for (const Row &row : rows) {
        EXPECT_EQ(row.response, QStringLiteral("30")) << "the scan code of a";
        EXPECT_EQ(row.correct, QStringLiteral("1"));
        // Drawn 50 ms, within the trials' timeout of 2000 ms.
        EXPECT_TRUE(latencyFromResponder(row.latency, {50, 2000}));
    }
    EXPECT_TRUE(collectedErrorTexts().isEmpty()) << collectedErrorTexts().join(QLatin1Char('|')).toStdString();
}

TEST_F(MonkeyRun, EachStimulusRecordsTheOnsetOfItsFrame)
{
    QStringList columns;
    const QList<Row> rows = runMonkey("frame-onsets.ztx", dir, &columns);
    ASSERT_EQ(rows.size(), 5);
    const double period = GraphicsBase::instance()->framePeriod(0);
    const QList<int> onsetColumns = stimulusOnsetColumns(columns, 3);
    ASSERT_FALSE(onsetColumns.contains(-1)) << columns.join(QLatin1Char(' ')).toStdString();
    const int frameIndex[] = {0, 3, 5};
    for (const Row &row : rows) {
        for (int s = 0; s < 3; ++s) {
            const qint64 onset = row.cells.value(onsetColumns.at(s)).toLongLong();
            // Never before its frame's nominal time, and the frames keep their order.
            EXPECT_GE(onset, qint64(frameIndex[s] * period)) << "stimulus " << s + 1;
            if (s > 0) {
                const qint64 before = row.cells.value(onsetColumns.at(s - 1)).toLongLong();
                EXPECT_GE(onset, before) << "stimulus " << s + 1;
                // Two frames share a blank only when the earlier one missed its own (a busy
                // machine): it reached the screen a period or more after its due blank.
                if (onset == before)
                    EXPECT_GE(before, qint64((frameIndex[s - 1] + 2) * period) - 1)
                        << "stimulus " << s << " shares its blank with the next though it was on time";
            }
        }
    }
}

namespace {

// At each trial's first frame: the blank its opening wait asked the pacer for, the blank the wait
// came back with, and whether the server answered it (a machine busy enough holds an answer past
// the wait's bound, and the trial opens without a blank).
class OpeningWaits : public QObject
{
public:
    struct Wait {
        qint64 target;
        qint64 reached;
        bool answered;
    };
    QList<Wait> waits;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        Q_UNUSED(watched)
        if (event->type() != QEvent::Paint && event->type() != QEvent::UpdateRequest)
            return false;
        Script *script = Script::current();
        auto *trial = script ? dynamic_cast<Trial *>(script->currentTrial()) : nullptr;
        auto *sync = dynamic_cast<GraphicsSync *>(GraphicsSyncBase::existingInstance());
        if (!trial || !sync || trial->framesPresented() != 0 || script->currentTrialNumber() == _trialNumber)
            return false;
        _trialNumber = script->currentTrialNumber();
        waits << Wait{sync->targetMsc(), sync->lastVBlank().msc, sync->lastWaitAnswered()};
        return false;
    }

private:
    int _trialNumber = -1;
};

} // namespace

TEST_F(MonkeyRun, EachTrialOpensAtTheBlankItAskedForByItsCount)
{
    OpeningWaits openings;
    QCoreApplication::instance()->installEventFilter(&openings);
    const QList<Row> rows = runMonkey("frame-onsets.ztx", dir);
    QCoreApplication::instance()->removeEventFilter(&openings);
    ASSERT_EQ(rows.size(), 5);
    auto *sync = dynamic_cast<GraphicsSync *>(GraphicsSyncBase::existingInstance());
    ASSERT_NE(sync, nullptr);
    if (!sync->hasTimeline())
        GTEST_SKIP() << "the pacer runs on a timer here: it asks for no blank by its count";
    ASSERT_EQ(openings.waits.size(), 5);
    int answered = 0;
    for (const OpeningWaits::Wait &wait : qAsConst(openings.waits)) {
        EXPECT_GT(wait.target, 0) << "an explicit blank, not \"the next\" of the server's rounded now";
        if (!wait.answered)
            continue;
        ++answered;
        // The blank asked for; a later one only when this thread was held past it.
        EXPECT_GE(wait.reached, wait.target);
    }
    EXPECT_GT(answered, 0) << "no opening wait of the run was answered";
}

namespace {

// Holds the GUI thread in the paint of one frame of one trial until the trial's clock is 2 ms past
// the blank that frame was due at: its swap then completes after that blank, however busy the
// machine is.
class MissedBlankHold : public QObject
{
public:
    MissedBlankHold(int trialNumber, int frame) : _trialNumber(trialNumber), _frame(frame) {}
    bool held() const { return _held; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (_held || !isFramePaint(watched, event))
            return false;
        Script *script = Script::current();
        auto *trial = script ? dynamic_cast<Trial *>(script->currentTrial()) : nullptr;
        if (!trial || script->currentTrialNumber() != _trialNumber || trial->framesPresented() != _frame)
            return false;
        _held = true;
        const qint64 past = qint64(std::ceil((_frame + 1) * trial->framePeriod())) + 2;
        const PrecisionTimer bound(true);
        while (trial->elapsedMs() < past && bound.elapsedMsecs() < 10000.0) {  // hang guard: 10 s
        }
        return false;
    }

private:
    // The run widget's paint, or its native window's render of the frame.
    static bool isFramePaint(QObject *watched, QEvent *event)
    {
        if (event->type() == QEvent::Paint)
            return qobject_cast<ZTRunWidget *>(watched) != nullptr;
        ZTRunWidget *widget = g_runWindow ? g_runWindow->openGLWidget() : nullptr;
        return event->type() == QEvent::UpdateRequest && widget
               && watched == static_cast<QObject *>(widget->surfaceWindow());
    }

    const int _trialNumber;
    const int _frame;
    bool _held = false;
};

} // namespace

TEST_F(MonkeyRun, AFrameThatMissesItsBlankRecordsTheBlankItReached)
{
    MissedBlankHold hold(2, 1);
    QCoreApplication::instance()->installEventFilter(&hold);
    QStringList columns;
    const QList<Row> rows = runMonkey("missed-blank.ztx", dir, &columns);
    QCoreApplication::instance()->removeEventFilter(&hold);
    ASSERT_TRUE(hold.held()) << "the second trial's second frame was never painted";
    ASSERT_EQ(rows.size(), 3);
    const double period = GraphicsBase::instance()->framePeriod(0);
    const QList<int> onsetColumns = stimulusOnsetColumns(columns, 3);
    ASSERT_FALSE(onsetColumns.contains(-1)) << columns.join(QLatin1Char(' ')).toStdString();
    for (int trial = 0; trial < 3; ++trial) {
        qint64 previous = 0;
        for (int s = 0; s < 3; ++s) {
            const qint64 onset = rows.at(trial).cells.value(onsetColumns.at(s)).toLongLong();
            // A blank's time on the trial's clock: a whole number of periods from the opening
            // blank (whole ms, so up to a ms below).
            const double blanks = std::round(double(onset) / period);
            EXPECT_LT(std::fabs(double(onset) - blanks * period), 1.5)
                << "trial " << trial + 1 << " stimulus " << s + 1 << ": onset " << onset;
            EXPECT_GE(blanks, s + 1) << "a frame reaches the screen at a blank after the one it was drawn after";
            EXPECT_GE(onset, previous);
            previous = onset;
        }
    }
    // Due at the second blank, swapped after it: the third at the earliest.
    const qint64 held = rows.at(1).cells.value(onsetColumns.at(1)).toLongLong();
    EXPECT_GE(held, qint64(3 * period) - 1) << "the held frame's onset " << held << " is its swap's, not its blank's";
}

TEST_F(MonkeyRun, NoCorrectnessWantedAnswersTheOtherKey)
{
    const QList<Row> rows = runMonkey("ten-keyboard-errors.ztx", dir);
    ASSERT_EQ(rows.size(), 10);
    for (const Row &row : rows) {
        EXPECT_EQ(row.response, QStringLiteral("48")) << "the scan code of b";
        EXPECT_EQ(row.correct, QStringLiteral("0"));
    }
}

TEST_F(MonkeyRun, ALateResponseNeverAnswersTheNextTrial)
{
    const QList<Row> rows = runMonkey("late-response.ztx", dir);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).response, QStringLiteral("0")) << "the first trial timed out";
    EXPECT_EQ(rows.at(1).response, QStringLiteral("36")) << "the second takes its own j";
    EXPECT_EQ(rows.at(1).correct, QStringLiteral("1"));
}

TEST_F(MonkeyRun, ATrialWithStopWritesOneRowPerResponse)
{
    const QList<Row> rows = runMonkey("stop-rows.ztx", dir);
    ASSERT_EQ(rows.size(), 3) << "one row per response until /stop holds, and none at the trial's end";
    for (const Row &row : rows) {
        EXPECT_EQ(row.response, QStringLiteral("30"));
        EXPECT_EQ(row.correct, QStringLiteral("1"));
    }
}

TEST_F(MonkeyRun, APlayThroughSoundHoldsItsTrialOnlyWhileItPlays)
{
    if (QAudioDeviceInfo::defaultOutputDevice().isNull())
        GTEST_SKIP() << "no sound server";
    tonewriter::Tone tone;
    tone.seconds = 0.4;
    ASSERT_TRUE(tonewriter::writeTone(QDir(dir.path()).filePath(QStringLiteral("tone.wav")), tone));
    // A sound that never ends its trial would hold the run.
    guardAgainstHang();
    QElapsedTimer run;
    run.start();
    const QList<Row> rows = runMonkey("play-through.ztx", dir);
    const qint64 elapsed = run.elapsed();
    EXPECT_FALSE(hung);
    ASSERT_EQ(rows.size(), 2);
    for (const Row &row : rows) {
        EXPECT_EQ(row.response, QStringLiteral("30")) << "the responder's a, taken once the tone has played";
        EXPECT_EQ(row.correct, QStringLiteral("1"));
    }
    EXPECT_GE(elapsed, 800) << "each trial waited for its tone";
    EXPECT_TRUE(collectedErrorTexts().isEmpty()) << collectedErrorTexts().join(QLatin1Char('|')).toStdString();
}

// A /stop that holds while a play-through tone is staged ends the trial: the frame that would
// start the tone never comes, and a tone left cued would count as playing for ever.
TEST_F(MonkeyRun, AStopBeforeAStagedSoundStartsEndsTheTrial)
{
    if (QAudioDeviceInfo::defaultOutputDevice().isNull())
        GTEST_SKIP() << "no sound server";
    ASSERT_TRUE(tonewriter::writeTone(QDir(dir.path()).filePath(QStringLiteral("tone.wav")), tonewriter::Tone()));
    guardAgainstHang();
    const QList<Row> rows = runMonkey("stop-cut-sound.ztx", dir);
    EXPECT_FALSE(hung) << "the trial waited for a tone that never started";
    ASSERT_EQ(rows.size(), 1) << "no response was taken before /stop held; the next trial took one";
    EXPECT_EQ(rows.first().response, QStringLiteral("30"));
    EXPECT_TRUE(collectedErrorTexts().isEmpty()) << collectedErrorTexts().join(QLatin1Char('|')).toStdString();
}

namespace {

// The number of a pixel cell ("123px" or "123").
int pixels(const QString &cell) { return QString(cell).remove(QStringLiteral("px")).toInt(); }

struct DropRow {
    QString response, correct, source, target;
    qint64 latency = 0, dropLatency = 0;
    QRect piece, leftBox, rightBox;
};

// The drag-drop fixture's cells: the piece and both boxes as rectangles.
DropRow dropRow(const QStringList &header, const Row &row)
{
    const auto cell = [&](const char *column) { return row.cells.value(header.indexOf(QLatin1String(column))); };
    const auto rect = [&](const char *name) {
        const QString prefix = QStringLiteral("shape.%1.").arg(QLatin1String(name));
        const auto at = [&](const char *edge) {
            return pixels(row.cells.value(header.indexOf(prefix + QLatin1String(edge))));
        };
        return QRect(QPoint(at("left"), at("top")), QPoint(at("right"), at("bottom")));
    };
    DropRow drop{row.response, row.correct, cell("lastdropsource"), cell("lastdroptarget"),
                 row.latency, cell("lastdroplatency").toLongLong(), rect("piece"), rect("leftbox"), rect("rightbox")};
    return drop;
}

} // namespace

// The responder drags the piece onto a box: the row names both, the drop on the left box is the
// correct one, and the piece now lies in the middle of the box it was dropped on.
TEST_F(MonkeyRun, TheResponderDragsTheSourceOntoATarget)
{
    QStringList header;
    const QList<Row> rows = runMonkey("drag-drop.ztx", dir, &header);
    EXPECT_TRUE(collectedErrorTexts().isEmpty()) << collectedErrorTexts().join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(rows.size(), 6);
    QSet<QString> targets;
    for (const Row &row : rows) {
        const DropRow drop = dropRow(header, row);
        SCOPED_TRACE(row.cells.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(drop.source, QStringLiteral("piece"));
        ASSERT_TRUE(drop.target == QLatin1String("leftbox") || drop.target == QLatin1String("rightbox"));
        targets << drop.target;
        EXPECT_EQ(drop.response, drop.target);
        EXPECT_EQ(drop.correct, drop.target == QLatin1String("leftbox") ? QStringLiteral("1") : QStringLiteral("0"));
        EXPECT_TRUE(latencyFromResponder(drop.latency, {600, 60000}));
        EXPECT_GE(drop.dropLatency, 0);
        const QRect box = drop.target == QLatin1String("leftbox") ? drop.leftBox : drop.rightBox;
        ASSERT_FALSE(box.isEmpty());
        EXPECT_LE((drop.piece.center() - box.center()).manhattanLength(), 2)
            << "the piece lies in the middle of its box";
    }
    EXPECT_EQ(targets.size(), 2) << "half the drops are meant to be wrong";
}

// A click on the piece or on a box, made before the responder's drag, answers nothing: the trial
// waits for the drop.
TEST_F(MonkeyRun, APlainClickOnTheSourceOrATargetAnswersNothing)
{
    int clicks = 0;
    int clickedTrial = -1;
    QTimer clicker;
    clicker.setInterval(5);
    QObject::connect(&clicker, &QTimer::timeout, [&clicks, &clickedTrial] {
        Input *input = Input::instance();
        Script *script = Script::current();
        if (!input || !input->isActive() || !input->trial() || !script || input->elapsedMs() > 300
            || script->trialCounter() == clickedTrial)
            return;
        clickedTrial = script->trialCounter();
        for (const char *name : {"piece", "leftbox"}) {
            auto *stimulus = dynamic_cast<VisualStimulus *>(script->findStimulus(QString::fromLatin1(name)));
            ASSERT_NE(stimulus, nullptr);
            const QPoint centre = stimulus->screenRect().center();
            ZTRunLoop::postInputEvent(g_runLoop, makeMouseEvent(1, centre, stimulus->monitor()));
            ZTRunLoop::postInputEvent(g_runLoop, makeMouseEvent(2, centre, stimulus->monitor()));
            ++clicks;
        }
    });
    clicker.start();
    QStringList header;
    const QList<Row> rows = runMonkey("drag-drop.ztx", dir, &header);
    clicker.stop();
    ASSERT_EQ(rows.size(), 6);
    // The first trial of a process may hold the loop past the clicks' window while its first
    // frames are made; every later trial is clicked.
    EXPECT_GE(clicks, 10) << "the trials after the first were clicked";
    for (const Row &row : rows) {
        const DropRow drop = dropRow(header, row);
        SCOPED_TRACE(row.cells.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(drop.source, QStringLiteral("piece"));
        EXPECT_EQ(drop.response, drop.target);
        EXPECT_TRUE(latencyFromResponder(drop.latency, {600, 60000})) << "answered by the drag, not the clicks";
    }
}

// After every wrong answer a noreplacecorrect word puts its item back, whether the trial's frame
// names the word or reaches it through a list: the count of unselected items never falls.
TEST_F(MonkeyRun, ItemsReachedThroughAListGoBackAfterAnError)
{
    QStringList header;
    const QList<Row> rows = runMonkey("list-counters.ztx", dir, &header);
    EXPECT_TRUE(collectedErrorTexts().isEmpty()) << collectedErrorTexts().join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(rows.size(), 6);
    const int word = header.indexOf(QStringLiteral("text.word.unselectedcount"));
    const int direct = header.indexOf(QStringLiteral("text.direct.unselectedcount"));
    ASSERT_TRUE(word >= 0 && direct >= 0) << header.join(QLatin1Char(' ')).toStdString();
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows.at(i).correct, QStringLiteral("0"));
        const int column = i < 3 ? word : direct;
        EXPECT_EQ(rows.at(i).cells.value(column).toStdString(), rows.at(i < 3 ? 0 : 3).cells.value(column).toStdString())
            << "row " << i << ": " << rows.at(i).cells.join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_EQ(rows.at(0).cells.value(word).toStdString(), rows.at(3).cells.value(direct).toStdString());
}

// While the feedback shows, the screen has the piece where it was dropped: in the middle of its
// box, not where the drag began.
TEST_F(MonkeyRun, TheDroppedSourceIsShownOnItsTarget)
{
    // Per trial looked at after its drop: whether some frame showed the piece on its box and
    // no longer at its start. A frame may still be the one before the drop, so each trial is
    // looked at until it ends.
    QMap<int, bool> shownOnTarget;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        Input *input = Input::instance();
        Script *script = Script::current();
        if (!input || !script || !script->currentTrial() || input->isActive() || !g_runWindow
            || shownOnTarget.value(script->trialCounter()))
            return;
        ScriptValue source;
        if (!script->currentTrial()->getPropertyByName(QStringLiteral("lastdropsource"), source)
            || source.toString() != QLatin1String("piece"))
            return;
        auto *piece = dynamic_cast<VisualStimulus *>(script->findStimulus(QStringLiteral("piece")));
        ZTRunWidget *widget = g_runWindow->openGLWidget();
        if (!piece || !widget)
            return;
        const QImage frame = widget->grabFramebuffer();
        const double ratio = widget->devicePixelRatioF();
        const auto isPiece = [&](const QPoint &p) {
            return frame.pixel(qRound(p.x() * ratio), qRound(p.y() * ratio)) == qRgb(0, 0, 255);
        };
        // Where the fixture puts the piece at the start of each trial: (50%, 25%) of the window.
        const QPoint start(widget->width() / 2, widget->height() / 4);
        shownOnTarget[script->trialCounter()] = isPiece(piece->screenRect().center()) && !isPiece(start);
    });
    watch.start();
    const QList<Row> rows = runMonkey("drag-drop.ztx", dir);
    watch.stop();
    ASSERT_EQ(rows.size(), 6);
    EXPECT_GE(shownOnTarget.size(), 5) << "most trials were looked at after their drop";
    EXPECT_EQ(shownOnTarget.keys(false).size(), 0) << "the piece shows where it landed";
}
