// The data file writer against a plain buffered fwrite of the same bytes, in the same run:
// (a) rows of 26 cells through a direct file (flushed to the system after every line),
// (b) the same rows into a buffered encrypted file, with its flush,
// (c) the data element's row of a trial in the default columns (17 and three stimuli, 26 cells),
//     built from the trial and written to its direct file.
// Each case reports rows per second and "ratio" = writer time / fwrite time.
#include "data/DataFile.h"
#include "data/DataManager.h"
#include "app/Environment.h"
#include "script/Notification.h"
#include "script/Script.h"
#include "stimuli/Stimulus.h"
#include "flow/Trial.h"
#include "model/ZTKeywords.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

using namespace zentrel;

namespace {

constexpr int kRows = 5000;

QString makeRow(int n)
{
    QStringList cells;
    for (int c = 0; c < 26; ++c)
        cells << QStringLiteral("cell%1_%2").arg(c).arg(n);
    return cells.join(QLatin1Char('\t')) + QStringLiteral("\r\n");
}

void ignore(const NotificationRef &) {}

double seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The same bytes through stdio's buffered fwrite, written and closed.
double fwriteSeconds(const QString &path, const QList<QByteArray> &rows)
{
    const auto start = std::chrono::steady_clock::now();
    std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "wb");
    for (const QByteArray &row : rows)
        std::fwrite(row.constData(), 1, size_t(row.size()), file);
    std::fclose(file);
    return seconds(start);
}

void runCase(benchmark::State &state, bool encrypt)
{
    setApplicationInfo(0, QStringLiteral("6.6.1"));
    setNotificationHandler(&ignore);
    QList<QString> rows;
    QList<QByteArray> bytes;
    for (int n = 0; n < kRows; ++n) {
        rows << makeRow(n);
        bytes << rows.last().toUtf8();
    }
    double writerTotal = 0;
    double baselineTotal = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        QStringList targets;
        DataFileRun run;
        run.subject = QStringLiteral("1");
        run.start = QStringLiteral("2024-01-01-00-00-00-000");
        run.scriptPath = dir.filePath(QStringLiteral("bench.ztx"));
        run.scriptFolder = dir.path();
        run.scriptFileName = QStringLiteral("bench.ztx");
        run.targets = &targets;
        const auto start = std::chrono::steady_clock::now();
        {
            DataFile file(nullptr, encrypt, QStringLiteral("bench phrase"), true, false);
            file.open(run, QString(), QStringLiteral("raw"), QStringLiteral("data"), QString());
            for (const QString &row : rows)
                file.write(row, true);
            file.flush();
        }
        const double writer = seconds(start);
        const double baseline = fwriteSeconds(dir.filePath(QStringLiteral("plain.dat")), bytes);
        state.SetIterationTime(writer);
        writerTotal += writer;
        baselineTotal += baseline;
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["ratio"] = writerTotal / baselineTotal;
    state.counters["fwrite_rows_per_s"] = double(state.iterations() * kRows) / baselineTotal;
}

// A text stimulus whose current item, item number and onset are fixed.
class BenchStimulus : public Stimulus
{
public:
    explicit BenchStimulus(int number) : Stimulus(IT_TEXT, QStringLiteral("s%1").arg(number))
    {
        _currentItemNumber = number;
        _onsets << 1000 + number;
    }
    void applyDefaults() override {}
    bool startOutput() override { return true; }
    bool currentItem(QString &text) const override
    {
        text = QStringLiteral("item %1").arg(currentItemNumber());
        return true;
    }
};

void BM_RecordTrialData(benchmark::State &state)
{
    setApplicationInfo(0, QStringLiteral("6.6.1"));
    setNotificationHandler(&ignore);
    BenchStimulus a(1), b(2), c(3);
    double writerTotal = 0;
    double baselineTotal = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        QString path;
        double writer = 0;
        {
            Script script;
            const QString scriptPath = dir.filePath(QStringLiteral("bench.ztx"));
            script.setScriptPath(scriptPath);
            script.buildAndFetch(scriptPath, QString(), QStringLiteral("g"), QStringLiteral("1"),
                                 QStringLiteral("s"), QString());
            script.setBuilding(true);  // the elements below are added as the build adds them
            auto *block = new Event(IT_BLOCK, QStringLiteral("b"));
            auto *trial = new Trial(QStringLiteral("t"));
            trial->setParentEvent(block);
            trial->setFrameStimuli({&a, &b, &c});
            trial->setTimes(0, 0, 1500, 2000);
            auto *data = new DataManager();
            data->parse();
            script.setDataElement(data);
            script.setBuilding(false);
            const auto start = std::chrono::steady_clock::now();
            for (int n = 1; n <= kRows; ++n) {
                trial->setRunNumbers(1, n);
                trial->setResponse(QStringLiteral("57"), QString(), n % 2 == 0, 400 + n % 100);
                data->recordTrialData(trial);
            }
            data->closeFile();
            writer = seconds(start);
            path = data->dataFilePath();
        }
        QList<QByteArray> bytes;
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QList<QByteArray> lines = file.readAll().split('\n');
        lines.removeLast();  // behind the last line end
        for (const QByteArray &line : qAsConst(lines))
            bytes << line + '\n';
        const double baseline = fwriteSeconds(dir.filePath(QStringLiteral("plain.dat")), bytes);
        state.SetIterationTime(writer);
        writerTotal += writer;
        baselineTotal += baseline;
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["ratio"] = writerTotal / baselineTotal;
    state.counters["fwrite_rows_per_s"] = double(state.iterations() * kRows) / baselineTotal;
}

void BM_DirectFileWrite(benchmark::State &state) { runCase(state, false); }
void BM_EncryptedBufferedFileWriteAndFlush(benchmark::State &state) { runCase(state, true); }

} // namespace

BENCHMARK(BM_DirectFileWrite)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncryptedBufferedFileWriteAndFlush)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordTrialData)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
