// Every stored result reaches the data service exactly once, byte for byte, whatever the
// service and the machine do: per seeded round a helper (this test program started again with
// ZT_UPLOAD_HELPER naming its mode) stores results of 0 to 12 MiB and runs an upload pass
// against a stand-in that meets seeded requests with faults; the round may kill the helper;
// then drain runs send what is left until nothing is. ZT_FAULT_ROUNDS sets the rounds of a
// shard (ZT_FAULT_SHARD), ZT_FAULT_SEED its seed; ZT_FAULT_VERBOSE prints what the helpers said.
#include "app/Environment.h"
#include "script/Logger.h"
#include "net/ResultsManager.h"
#include "data/RunInfo.h"
#include "platform/Settings.h"
#include "data/ZTDataFile.h"
#include "app/QtUtil.h"
#include "net/ZTNetwork.h"

#include "support/UploadService.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMultiMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

#include <csignal>
#include <cstdio>

using namespace zentrel;
using namespace upload_service;

namespace fault_injection_test {

const char *const kFaults[] = {"status-early", "status-late", "reset",     "reset-after-commit",
                               "half",         "truncated",   "unsuccessful", "stall"};

QString md5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Result `index` of a round: its size (0 to 12 MiB, mostly small) and kind follow the seed.
QByteArray bodyFor(quint32 seed, int index, QString &extension)
{
    QRandomGenerator random(seed * 7919u + quint32(index));
    const int pick = int(random.bounded(100));
    qint64 size;
    if (pick < 5)
        size = 0;
    else if (pick < 55)
        size = random.bounded(1, 64 * 1024);
    else if (pick < 85)
        size = random.bounded(64 * 1024, 4 * 1024 * 1024 + 2);
    else
        size = random.bounded(4 * 1024 * 1024, 12 * 1024 * 1024 + 1);
    QByteArray body;
    if (random.bounded(2) == 0) {
        extension = QStringLiteral("ztdat");
        int row = 0;
        while (body.size() < size) {
            ++row;
            body += QByteArray("s1\t1\t") + QByteArray::number(row) + "\tfoo\t" + QByteArray::number(row % 977) + "\r\n";
        }
        body.truncate(int(size));
    } else {
        extension = random.bounded(2) == 0 ? QStringLiteral("png") : QStringLiteral("ztdat");
        QVector<quint32> words(int(size / 4) + 1);
        random.fillRange(words.data(), words.size());
        body = QByteArray(reinterpret_cast<const char *>(words.constData()), int(size));
    }
    return body;
}

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QtMessageHandler s_previousHandler = nullptr;

// The client's failures, whatever their cause: after one of them a committed result may
// legitimately arrive again (its reply was lost to the client).
void reportClientErrors(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.startsWith(QLatin1String("handleUploadError("))) {
        const int comma = text.indexOf(QLatin1Char(','));
        say(QStringLiteral("CLIENTERROR ") + text.mid(18, comma - 18));
    }
    if (s_previousHandler)
        s_previousHandler(type, context, text);
}

void helperSettings()
{
    setSettingValue(SettingKey::NetworkCaCertificates, qEnvironmentVariable("ZT_UPLOAD_CA"));
    setSettingValue(SettingKey::ServiceDomains, QStringLiteral("127.0.0.1"));
    setSettingValue(SettingKey::ServiceApiKey, QString::fromLatin1(apiKey()));
    setSettingValue(SettingKey::DataServicePassPhrase, QString::fromLatin1(passPhrase()));
    // The pass meets stalls past a 2 s time-out; the drains, which must get everything
    // through on a loaded machine, wait longer.
    setSettingValue(SettingKey::NetworkTransferTimeoutMs, qgetenv("ZT_UPLOAD_HELPER") == "drain" ? 30000 : 2000);
    ZTNetwork::create();
    setWebRun(qEnvironmentVariable("ZT_UPLOAD_HOME"));
}

// The test-only sender of what waits in the pending folder, one request at a time, as the
// pending-data manager will: every part not yet done, the state saved after each success.
int drainPending()
{
    QDir pending;
    QDir files;
    if (!pendingDirectory(pending) || !pendingFilesDirectory(files))
        return -1;
    ZTNetwork *network = ZTNetwork::instance();
    int left = 0;
    for (const QString &name : pending.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        ZTDataFile record;
        if (!record.load(pending.filePath(name))) {
            say(QStringLiteral("BADSTATE ") + name);
            ++left;
            continue;
        }
        if (record.setMaxChunkSize(ZTNetwork::maxUploadChunkSize()))
            record.save();
        const QString body = files.filePath(record.pendingFileName());
        if (!QFileInfo(body).isFile()) {
            // Made, but its body never stored: there is nothing to send.
            say(QStringLiteral("NOBODY ") + name);
            continue;
        }
        const int parts = record.chunkStates().size();
        for (int part = 0; part < parts; ++part) {
            if (record.chunkStates().at(part) == ChunkDone)
                continue;
            bool ended = false;
            bool judged = false;
            QString why;
            ZTNetworkPendingPointer upload;
            auto finished = [&](QNetworkReply *reply) {
                const bool service = reply && isServiceHost(reply->request().url().host());
                judged = upload && upload->processDataUploadResult(service, true, record.fileName(), why);
                ended = true;
            };
            auto failed = [&](QNetworkReply *, const QString &error) {
                why = error;
                ended = true;
            };
            upload = parts > 1 ? network->postFileChunkAsync(record.createPartRequest(part), body,
                                                             record.partOffset(part), record.maxChunkSize(),
                                                             finished, failed)
                               : network->postFileAsync(record.request(), body, finished, failed);
            while (upload && !ended)
                zentrel::processEventsWaiting(50);
            if (judged) {
                record.setChunkState(part, ChunkDone);
                record.save();
                if (parts > 1)
                    say(QStringLiteral("PARTRESENT ") + record.pendingFileName());
            } else {
                say(QStringLiteral("CLIENTERROR %1 part %2: %3").arg(record.pendingFileName()).arg(part).arg(why.simplified()));
            }
        }
        if (record.allChunksUploaded()) {
            record.removeUploaded();
            if (record.isCompressed())
                record.removeDataFile();
        } else {
            ++left;
        }
    }
    return left;
}

// The helper's side: "store" stores the round's results and runs one pass; "drain" sends what
// the pending folder holds.
TEST(UploadHelper, Runs)
{
    const QByteArray mode = qgetenv("ZT_UPLOAD_HELPER");
    if (mode.isEmpty())
        GTEST_SKIP() << "runs only as the fault-injection test's helper";
    s_previousHandler = qInstallMessageHandler(reportClientErrors);
    helperSettings();
    if (mode == "drain") {
        say(QStringLiteral("LEFT %1").arg(drainPending()));
        return;
    }
    const quint32 seed = qEnvironmentVariable("ZT_UPLOAD_SEED").toUInt();
    const int count = qEnvironmentVariableIntValue("ZT_UPLOAD_COUNT");
    ResultsManager results;
    for (int i = 0; i < count; ++i) {
        QString extension;
        const QByteArray body = bodyFor(seed, i, extension);
        const QString name = QStringLiteral("r%1_%2").arg(seed).arg(i);
        ZTDataFilePointer result;
        results.createResult(result, QStringLiteral("study"), QStringLiteral("raw"), name,
                             name + QLatin1Char('.') + extension, extension, QUrl(), QNetworkRequest());
        if (results.storePendingResult(result, body))
            say(QStringLiteral("STORED %1 %2").arg(name + QLatin1Char('.') + extension, md5Hex(body)));
        else
            results.discardResult(result);
        say(QStringLiteral("ROW %1").arg(i + 1));
    }
    say(QStringLiteral("PASS"));
    results.processResults(false);
    say(QStringLiteral("PASSED"));
}

struct HelperRun {
    QByteArray out;
    bool killed = false;
};

int rowsIn(const QByteArray &out)
{
    int rows = 0;
    for (const QByteArray &line : out.split('\n')) {
        if (line.startsWith("ROW "))
            rows = qMax(rows, line.mid(4).toInt());
    }
    return rows;
}

// Starts the helper; with killAfter >= 0 it is killed (SIGKILL) once it has reported that many
// rows (and then extraUs later), unless it ended first. Four minutes at most: a hang guard.
HelperRun runHelper(const QMap<QString, QString> &variables, int killAfter = -1, int extraUs = 0)
{
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZT_TEST_ROOT"), QString());  // the helper must not empty the folders
    // A helper is killed half the time: its leaks are not this test's, its memory errors are.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    for (auto it = variables.begin(); it != variables.end(); ++it)
        env.insert(it.key(), it.value());
    helper.setProcessEnvironment(env);
    helper.setProcessChannelMode(QProcess::SeparateChannels);
    helper.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=UploadHelper.Runs")});
    EXPECT_TRUE(helper.waitForStarted(30000));
    HelperRun run;
    QElapsedTimer guard;
    guard.start();
    if (killAfter >= 0) {
        while (rowsIn(run.out) < killAfter && !run.out.contains("PASSED") && guard.elapsed() < 240000
               && helper.state() == QProcess::Running) {
            helper.waitForReadyRead(50);
            run.out += helper.readAllStandardOutput();
        }
        if (extraUs > 0)
            QThread::usleep(unsigned(extraUs));
        const qint64 pid = helper.processId();
        if (helper.state() == QProcess::Running && pid > 0) {
            ::kill(pid_t(pid), SIGKILL);
            run.killed = true;
        }
    }
    helper.waitForFinished(240000);
    run.out += helper.readAllStandardOutput();
    const QByteArray errors = helper.readAllStandardError();
    if (qEnvironmentVariableIsSet("ZT_FAULT_VERBOSE"))
        std::printf("HELPER STDERR\n%s\n", errors.constData());
    if (!run.killed)
        EXPECT_EQ(helper.exitCode(), 0) << errors.right(3000).toStdString();
    return run;
}

QMultiMap<QString, QString> linesAfter(const QByteArray &out, const char *word)
{
    QMultiMap<QString, QString> found;
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() >= 2 && fields.first() == word)
            found.insert(QString::fromUtf8(fields.at(1)), fields.size() > 2 ? QString::fromUtf8(fields.at(2)) : QString());
    }
    return found;
}

QString datafileOf(const UploadEvent &event)
{
    const QString url = event.url();
    const int at = url.indexOf(QLatin1String("datafilename="));
    if (at < 0)
        return QString();
    const int end = url.indexOf(QLatin1Char('&'), at);
    return QUrl::fromPercentEncoding(url.mid(at + 13, end - at - 13).toUtf8());
}

struct Figures {
    int rounds = 0;
    int stored = 0;
    int committed = 0;
    int repeats = 0;
    int faults = 0;
    int kills = 0;
    int drains = 0;
    int statesParsed = 0;
    int peak = 0;
};

TEST(ResultsFaultInjection, EveryStoredResultArrivesExactlyOnce)
{
    Service &service = Service::instance();
    ASSERT_TRUE(service.isRunning());
    service.applySettings();
    const int shard = qEnvironmentVariableIntValue("ZT_FAULT_SHARD");
    bool given = false;
    const uint seedFromEnv = qEnvironmentVariable("ZT_FAULT_SEED").toUInt(&given);
    const quint32 seed = given ? seedFromEnv : 20260517u + quint32(shard) * 1000u;
    bool roundsGiven = false;
    const int roundsFromEnv = qEnvironmentVariableIntValue("ZT_FAULT_ROUNDS", &roundsGiven);
    const int rounds = roundsGiven && roundsFromEnv > 0 ? roundsFromEnv : 5;
    std::printf("SEED fault injection: %u, %d rounds (ZT_FAULT_SEED and ZT_FAULT_ROUNDS repeat it)\n", seed, rounds);
    std::fflush(stdout);
    QRandomGenerator random(seed);
    QDir pending;
    QDir files;
    ASSERT_TRUE(pendingDirectory(pending));
    ASSERT_TRUE(pendingFilesDirectory(files));
    Figures figures;
    for (int round = 0; round < rounds; ++round) {
        const quint32 roundSeed = seed + quint32(round);
        SCOPED_TRACE(QStringLiteral("round %1, seed %2").arg(round).arg(roundSeed).toStdString());
        for (const QString &name : pending.entryList({QStringLiteral("*.json")}, QDir::Files))
            QFile::remove(pending.filePath(name));
        files.removeRecursively();
        QDir().mkpath(files.path());
        ZTNetwork::instance()->setNetworkReachable(true);

        const int count = int(random.bounded(1, 5));
        // The requests the round's pass makes when nothing goes wrong, near enough: the faults
        // fall among them.
        int expected = 0;
        for (int i = 0; i < count; ++i) {
            QString extension;
            const qint64 size = bodyFor(roundSeed, i, extension).size();
            expected += size == 0 ? 0 : int((size + ZTNetwork::maxUploadChunkSize() - 1) / ZTNetwork::maxUploadChunkSize());
        }
        QJsonArray faults;
        QStringList faultNames;
        const int faultCount = int(random.bounded(1, 4));
        QList<int> positions;
        for (int f = 0; f < faultCount; ++f) {
            // A stall costs the time-out: one round in four may have one.
            int action = int(random.bounded(8));
            if (action == 7 && random.bounded(4) != 0)
                action = int(random.bounded(7));
            int at = int(random.bounded(1, expected + 2));
            while (positions.contains(at))
                ++at;
            positions << at;
            faults.append(fault(at, kFaults[action]));
            faultNames << QStringLiteral("%1@%2").arg(QLatin1String(kFaults[action])).arg(at);
        }
        service.reset(faults);
        const bool kill = random.bounded(2) == 1;
        const int killAfter = kill ? int(random.bounded(1, count + 1)) : -1;
        const int extraUs = kill ? int(random.bounded(0, 600000)) : 0;
        std::printf("ROUND %d: %d results, about %d requests, faults %s, %s\n", round, count, expected,
                    qPrintable(faultNames.join(QLatin1Char(' '))),
                    kill ? qPrintable(QStringLiteral("kill after %1 stored + %2 us").arg(killAfter).arg(extraUs)) : "no kill");
        std::fflush(stdout);
        const QMap<QString, QString> common{{QStringLiteral("ZT_UPLOAD_CA"), TestCertificates::instance().caFile()},
                                            {QStringLiteral("ZT_UPLOAD_HOME"), service.homeServer()}};
        QMap<QString, QString> store = common;
        store.insert(QStringLiteral("ZT_UPLOAD_HELPER"), QStringLiteral("store"));
        store.insert(QStringLiteral("ZT_UPLOAD_SEED"), QString::number(roundSeed));
        store.insert(QStringLiteral("ZT_UPLOAD_COUNT"), QString::number(count));
        const HelperRun first = runHelper(store, killAfter, extraUs);
        QByteArray all = first.out;
        figures.kills += first.killed ? 1 : 0;

        // Whatever the kill left, each state file is whole.
        for (const QString &name : pending.entryList({QStringLiteral("*.json")}, QDir::Files)) {
            ZTDataFile record;
            EXPECT_TRUE(record.load(pending.filePath(name))) << name.toStdString();
            ++figures.statesParsed;
        }
        QMap<QString, QString> drain = common;
        drain.insert(QStringLiteral("ZT_UPLOAD_HELPER"), QStringLiteral("drain"));
        bool empty = pending.entryList({QStringLiteral("*.json")}, QDir::Files).isEmpty();
        for (int d = 0; d < 8 && !empty; ++d) {
            const HelperRun drained = runHelper(drain);
            all += drained.out;
            ++figures.drains;
            empty = drained.out.contains("LEFT 0\n");
        }
        EXPECT_TRUE(empty) << "something sendable was left; the helpers said:\n" << all.right(6000).toStdString();
        // What is left is a record whose body was never stored (the kill came between them).
        for (const QString &name : pending.entryList({QStringLiteral("*.json")}, QDir::Files)) {
            ZTDataFile record;
            ASSERT_TRUE(record.load(pending.filePath(name)));
            EXPECT_FALSE(QFileInfo::exists(files.filePath(record.pendingFileName()))) << name.toStdString();
            EXPECT_TRUE(first.killed) << name.toStdString();
        }

        if (qEnvironmentVariableIsSet("ZT_FAULT_VERBOSE"))
            std::printf("%s", all.constData());
        const Records records = service.records();
        const QMultiMap<QString, QString> stored = linesAfter(all, "STORED");
        const QMultiMap<QString, QString> clientErrors = linesAfter(all, "CLIENTERROR");
        // A run's pass does not save the parts it sent, so a drain sends every part of a result
        // the pass left unfinished; those the service already held make a repeat.
        const QMultiMap<QString, QString> partsResent = linesAfter(all, "PARTRESENT");
        QMap<QString, int> commits;
        QMap<QString, int> repeats;
        QSet<QString> resetAfterCommit;
        for (const UploadEvent &event : records.events) {
            const QString name = datafileOf(event);
            if (event.kind == QLatin1String("commit")) {
                ++commits[name];
                if (stored.contains(name))
                    EXPECT_EQ(event.json.value("plainMd5").toString(), stored.value(name)) << name.toStdString();
            } else if (event.kind == QLatin1String("repeat")) {
                ++repeats[name];
                EXPECT_EQ(event.json.value("plainMd5").toString(), stored.value(name, event.json.value("plainMd5").toString()));
            } else if (event.kind == QLatin1String("fault")) {
                ++figures.faults;
                if (event.json.value("action").toString() == QLatin1String("reset-after-commit"))
                    resetAfterCommit << name;
            } else if (event.kind == QLatin1String("cut")) {
                // Only a client killed inside a body leaves it short.
                EXPECT_TRUE(first.killed) << "a body cut short by a live client: " << name.toStdString();
            } else if (event.kind == QLatin1String("rejected")) {
                ADD_FAILURE() << "rejected " << name.toStdString() << ": "
                              << event.json.value("reason").toString().toStdString();
            }
        }
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            EXPECT_EQ(commits.value(it.key()), 1) << it.key().toStdString() << " faults " << faultNames.join(' ').toStdString();
            if (repeats.value(it.key()) > 0) {
                // Only a lost reply, or a part sent again by a drain, sends a committed result again.
                const QString plain = it.key();
                const bool lost = resetAfterCommit.contains(plain) || first.killed
                               || clientErrors.contains(plain) || clientErrors.contains(plain + QStringLiteral(".gz"))
                               || partsResent.contains(plain) || partsResent.contains(plain + QStringLiteral(".gz"));
                EXPECT_TRUE(lost) << plain.toStdString() << " arrived again; faults " << faultNames.join(' ').toStdString();
            }
        }
        EXPECT_LE(records.peak, ResultsManager::maxParallelUploads());
        figures.peak = qMax(figures.peak, records.peak);
        figures.stored += stored.size();
        figures.committed += commits.size();
        for (int n : repeats)
            figures.repeats += n;
        ++figures.rounds;
        if (HasFailure())
            break;
    }
    std::printf("FIGURES fault injection: rounds %d, stored %d, committed %d, repeats %d, faults met %d, kills %d, "
                "drain runs %d, state files parsed %d, peak in flight %d\n",
                figures.rounds, figures.stored, figures.committed, figures.repeats, figures.faults, figures.kills,
                figures.drains, figures.statesParsed, figures.peak);
    std::fflush(stdout);
}

} // namespace fault_injection_test
