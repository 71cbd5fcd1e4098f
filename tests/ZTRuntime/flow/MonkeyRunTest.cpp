// Whole scripts run in monkey mode on the test host: the automatic responder answers every trial,
// and the raw data file the run leaves holds what each trial took.
#include "app/Environment.h"
#include "app/PrecisionTimer.h"
#include "app/ZTRunWidget.h"
#include "flow/Trial.h"
#include "graphics/GraphicsBase.h"
#include "script/Notification.h"
#include "script/Script.h"
#include "values/RandomGenerator.h"
#include "script/Runtime.h"

#include "support/LatencyBound.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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
    QTemporaryDir dir;
};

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
    QList<int> onsetColumns;
    for (int s = 1; s <= 3; ++s)
        onsetColumns << columns.indexOf(QStringLiteral("stimulusonset%1").arg(s));
    ASSERT_FALSE(onsetColumns.contains(-1)) << columns.join(QLatin1Char(' ')).toStdString();
    const int frameIndex[] = {0, 3, 5};
    for (const Row &row : rows) {
        for (int s = 0; s < 3; ++s) {
            const qint64 onset = row.cells.value(onsetColumns.at(s)).toLongLong();
            // Never before its frame's nominal time, and the frames keep their order.
            EXPECT_GE(onset, qint64(frameIndex[s] * period)) << "stimulus " << s + 1;
            if (s > 0) {
                EXPECT_GT(onset, row.cells.value(onsetColumns.at(s - 1)).toLongLong());
            }
        }
    }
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
        if (_held || event->type() != QEvent::Paint || !qobject_cast<ZTRunWidget *>(watched))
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
    QList<int> onsetColumns;
    for (int s = 1; s <= 3; ++s)
        onsetColumns << columns.indexOf(QStringLiteral("stimulusonset%1").arg(s));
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
