// The player as a user starts it: a launch link under the test option (-t), what the run leaves
// in the pending folder and the library, the compress option and a second start.
#include "support/ExpectedDataFile.h"
#include "support/PlayerProcess.h"
#include "support/StandinServer.h"

#include "app/RunWindow.h"
#include "platform/Settings.h"

#include "script/Util.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QLockFile>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

namespace player_test {

QString copyExample(const QTemporaryDir &dir, const char *name)
{
    const QString script = dir.filePath(QLatin1String(name));
    EXPECT_TRUE(QFile::copy(QStringLiteral(ZT_TEST_SOURCE_DIR "/../examples/") + QLatin1String(name), script));
    return script;
}

QString writeScript(const QTemporaryDir &dir, const char *name, const QByteArray &text)
{
    const QString path = dir.filePath(QLatin1String(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
}

// A pending body of the category, gunzipped when it was stored compressed.
QByteArray pendingBody(const QString &pattern)
{
    const QDir files(pendingFolder().filePath(QStringLiteral("files")));
    const QStringList names = files.entryList({pattern}, QDir::Files);
    if (names.size() != 1)
        return QByteArray();
    const QByteArray bytes = readWholeFile(files.filePath(names.first()));
    return names.first().endsWith(QLatin1String(".gz")) ? zentrel::gzUncompress(bytes) : bytes;
}

QJsonObject readJson(const QString &path) { return QJsonDocument::fromJson(readWholeFile(path)).object(); }

} // namespace player_test

using namespace player_test;

// As a new user runs it: the example, unchanged, leaves its raw data in the pending folder.
TEST(Player, FirstExperimentLeavesItsDataInThePendingFolder)
{
    QTemporaryDir dir;
    const QString script = copyExample(dir, "first-experiment.ztx");
    const PlayerRun run = runPlayer({QStringLiteral("-t"), localLaunchLink(script, QStringLiteral("monkey"))},
                                    {QStringLiteral("ZTRANDOMSEED=1")});
    // Under the test option 1 is a completed run.
    ASSERT_EQ(run.exitCode, 1) << run.output().toStdString();
    // The desktop run's expected rows, with the link's subject and group 1.
    QList<QByteArray> lines = readWholeFile(QStringLiteral(ZT_FIXTURES_DIR "/first-experiment/first-experiment.expected")).split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        if (lines[i].startsWith("\t\t"))
            lines[i] = "1\t1\t" + lines[i].mid(2);
    }
    const QString expected = dir.filePath(QStringLiteral("expected"));
    QFile expectedFile(expected);
    ASSERT_TRUE(expectedFile.open(QIODevice::WriteOnly));
    expectedFile.write(lines.join('\n'));
    expectedFile.close();
    // The example's responder answers after a constant 400 ms; its trials time out after 5000.
    expectDataMatches(pendingBody(QStringLiteral("raw_first-experiment_raw_1_*")), expected, {400, 5000});
    EXPECT_FALSE(pendingBody(QStringLiteral("summary_first-experiment_summary_1_*")).isEmpty());
    EXPECT_EQ(pendingFolder().entryList({QStringLiteral("*.json")}, QDir::Files).size(), 2);
}

namespace player_test {

const QString kDownloadPhrase = QStringLiteral("00000000-test-0000-0000-failedrun000");

QString playerLogPath() { return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Zentrel/Logs/Zentrel.log"); }

// What the log gained since it had the size.
QString logSince(qint64 size)
{
    QFile log(playerLogPath());
    if (!log.open(QIODevice::ReadOnly) || !log.seek(qMin(size, log.size())))
        return QString();
    return QString::fromUtf8(log.readAll());
}

} // namespace player_test

// Under the test option 1 is a run that ran and 0 one that failed; a failed run says why on
// stderr and in the log, in the program's words.
TEST(Player, TestOptionTellsTheOutcomeAndWhyARunFailed)
{
    QTemporaryDir dir;
    // Script packages come from the stand-in of the home server, over https with the test CA.
    ASSERT_TRUE(TestCertificates::instance().isValid());
    QTemporaryDir served;
    StandinServer::Options options;
    options.certificate = TestCertificates::instance().serverCertificate();
    options.key = TestCertificates::instance().serverKey();
    options.environment.insert(QStringLiteral("ZT_STANDIN_DOWNLOAD_PASSPHRASE"), kDownloadPhrase);
    StandinServer server(served.path(), options);
    ASSERT_TRUE(server.isRunning());
    zentrel::setSettingValue(zentrel::SettingKey::NetworkCaCertificates, TestCertificates::instance().caFile());
    zentrel::setSettingValue(zentrel::SettingKey::ScriptDownloadPassPhrase, kDownloadPhrase);
    const auto package = [&](const char *experiment, const QStringList &files) {
        for (const QString &name : files)
            writeScript(served, qPrintable(QStringLiteral("packages/%1/%2").arg(QLatin1String(experiment), name)), "<values>\n</values>\n");
        return QStringLiteral("zentrel6://run?AccountId=2&ExperimentId=%1&GroupId=1&SubjectId=9&Offline=1&MonkeyMode=monkey"
                              "&HomeServer=127.0.0.1:%2")
            .arg(QLatin1String(experiment))
            .arg(server.tlsPort());
    };
    ASSERT_TRUE(QDir(served.path()).mkpath(QStringLiteral("packages/46/pictures")));
    ASSERT_TRUE(QDir(served.path()).mkpath(QStringLiteral("packages/47")));
    // Another experiment's run window holds the lock: this process, which lives on.
    QLockFile runWindowLock(zentrel::RunWindow::lockFilePath());
    const QString empty = writeScript(dir, "empty.ztx", QByteArray());
    const QString missing = dir.filePath(QStringLiteral("missing.ztx"));
    struct Case {
        const char *name;
        QString link;
        int exitCode;
        QString stderrLine;  // a whole line of stderr; none for a run that ran
        QString logLine;     // a part of one line of the log
        bool locked = false;
    } cases[] = {
        {"a readable script completes", localLaunchLink(writeScript(dir, "values.ztx", "<values>\n</values>\n"), QStringLiteral("monkey")),
         1, QString(), QStringLiteral("\tFinished Test\tSuccess\t")},
        {"a missing script fails", localLaunchLink(missing, QStringLiteral("monkey")), 0,
         QStringLiteral("Unable to open file '%1'. No such file or directory (Error code: 5)").arg(missing),
         QStringLiteral("\tExecutionError\tUnable to open file '%1'. No such file or directory (Error code: 5)").arg(missing)},
        {"a link without an account is refused", QStringLiteral("zentrel6://run?ExperimentId=5&GroupId=1&SubjectId=1&HomeServer=h"), 0,
         QStringLiteral("Attempted to launch script using an improperly formed URL."),
         QStringLiteral("\tCaption=Attempted to launch improperly formed script URL\tText=Attempted to launch script using an improperly formed URL.")},
        {"an empty script", localLaunchLink(empty, QStringLiteral("monkey")), 0,
         QStringLiteral("The script '%1' holds no text: there is nothing to run.").arg(empty),
         QStringLiteral("\tExecutionError\tThe script '%1' holds no text: there is nothing to run.").arg(empty)},
        {"another experiment holds the run window",
         localLaunchLink(writeScript(dir, "trial.ztx", "<trial t>\n/validresponse = (\" \")\n</trial>\n"), QStringLiteral("monkey")), 0,
         QStringLiteral("An Zentrel Experiment is already running"),
         QStringLiteral("\tMessage box answered itself\tAnswer=1\tCaption=Zentrel Experiment\tText=An Zentrel Experiment is already running"),
         true},
        {"a package without a script", package("46", {QStringLiteral("pictures/cue.txt")}), 0,
         QStringLiteral("The script package of experiment 46 holds no script."),
         QStringLiteral("\tCache Failed\tThe script package of experiment 46 holds no script.")},
        {"a package with two scripts", package("47", {QStringLiteral("a.ztx"), QStringLiteral("b.ztx")}), 0,
         QStringLiteral("The script package of experiment 47 holds 2 scripts (a.ztx, b.ztx): it must hold exactly one."),
         QStringLiteral("\tCache Failed\tThe script package of experiment 47 holds 2 scripts (a.ztx, b.ztx): it must hold exactly one.")},
    };
    for (const Case &c : cases) {
        if (c.locked)
            ASSERT_TRUE(runWindowLock.tryLock(0));
        const qint64 before = QFileInfo(playerLogPath()).size();
        const PlayerRun run = runPlayer({QStringLiteral("-t"), c.link});
        if (c.locked)
            runWindowLock.unlock();
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.output().toStdString();
        if (!c.stderrLine.isEmpty())
            EXPECT_TRUE(run.standardError.split(QLatin1Char('\n')).contains(c.stderrLine))
                << c.name << ": " << run.standardError.toStdString();
        const QString log = logSince(before);
        EXPECT_TRUE(log.contains(c.logLine)) << c.name << ": " << log.toStdString();
    }
}

// The same link twice: one library record with two runs, newest first.
TEST(Player, TwoRunsOfOneLinkKeepOneRecord)
{
    QTemporaryDir dir;
    const QString link = localLaunchLink(writeScript(dir, "empty.ztx", "<values>\n</values>\n"), QStringLiteral("monkey"));
    ASSERT_EQ(runPlayer({QStringLiteral("-t"), link}).exitCode, 1);
    const PlayerRun second = runPlayer({QStringLiteral("-t"), link});
    ASSERT_EQ(second.exitCode, 1) << second.output().toStdString();
    const QString data = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Halvorne/Zentrel/");
    const QJsonArray order = readJson(data + QStringLiteral("tests.json")).value(QLatin1String("tests")).toArray();
    ASSERT_EQ(order.size(), 1);
    const QJsonObject record = readJson(data + QStringLiteral("tests/") + order.at(0).toString() + QStringLiteral(".json"));
    EXPECT_EQ(record.value(QLatin1String("experimentName")).toString(), QStringLiteral("empty"));
    EXPECT_EQ(record.value(QLatin1String("runHistory")).toArray().size(), 2);
}

TEST(Player, CompressOption)
{
    QTemporaryDir dir;
    const QString file = writeScript(dir, "data.txt", QByteArray(1000, 'z'));
    const PlayerRun done = runPlayer({QStringLiteral("-c"), file});
    EXPECT_EQ(done.exitCode, 0) << done.output().toStdString();
    EXPECT_EQ(zentrel::gzUncompress(readWholeFile(file + QStringLiteral(".gz"))), QByteArray(1000, 'z'));

    const PlayerRun missing = runPlayer({QStringLiteral("-c"), dir.filePath(QStringLiteral("none.txt"))});
    EXPECT_EQ(missing.exitCode, 255) << missing.output().toStdString();
    EXPECT_TRUE(missing.output().contains(QStringLiteral("Failed to read data from"))) << missing.output().toStdString();
    // No file at all ends with the message, and opens nothing.
    const PlayerRun none = runPlayer({QStringLiteral("-c")});
    EXPECT_EQ(none.exitCode, 255) << none.output().toStdString();
    EXPECT_TRUE(none.output().contains(QStringLiteral("Failed to read data from"))) << none.output().toStdString();
}

namespace player_test {

// A player left running with its main window, until the test ends it.
class RunningPlayer
{
public:
    RunningPlayer()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        _process.setProcessEnvironment(environment);
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.start(QStringLiteral(ZT_PLAYER_PATH), QStringList());
    }
    ~RunningPlayer()
    {
        _process.terminate();
        if (!_process.waitForFinished(30000))
            _process.kill();
        _process.waitForFinished(30000);
    }
    // Waits (bounded) until the runtime log holds the text.
    bool waitForLog(const QString &text)
    {
        const QString log = playerLogPath();
        for (int i = 0; i < 1200; ++i) {
            if (QString::fromUtf8(readWholeFile(log)).contains(text))
                return true;
            if (_process.state() == QProcess::NotRunning)
                return false;
            _process.waitForReadyRead(100);
        }
        return false;
    }
    QString output() { return QString::fromUtf8(_process.readAll()); }
    // Waits (bounded) until the output holds the text; gives all output read meanwhile.
    QString waitForOutput(const QString &text)
    {
        QString seen;
        for (int i = 0; i < 1200 && !seen.contains(text); ++i) {
            seen += output();
            if (seen.contains(text) || _process.state() == QProcess::NotRunning)
                break;
            _process.waitForReadyRead(100);
        }
        return seen;
    }

private:
    QProcess _process;
};

QString serverPath() { return qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/Zentrel-Player6"); }

} // namespace player_test

namespace player_test {

QString runTool(const QString &program, const QStringList &arguments, int &exitCode)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    exitCode = tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    return QString::fromUtf8(tool.readAll()).trimmed();
}

} // namespace player_test

TEST(PlayerSingleInstance, SecondStartsHandOverOrRefuse)
{
    // Another version's scheme in the desktop entry stays registered.
    const QString desktop = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/zentrel-player.desktop");
    QDir().mkpath(QFileInfo(desktop).absolutePath());
    QFile older(desktop);
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("[Desktop Entry]\nType=Application\nName=Old\nExec=old %u\nMimeType=x-scheme-handler/zentrel7;\n");
    older.close();

    RunningPlayer first;
    ASSERT_TRUE(first.waitForLog(QStringLiteral("DataUploads\t"))) << first.output().toStdString();
    ASSERT_TRUE(QFileInfo::exists(serverPath()));
    int code = 0;
    const QString validation = runTool(QStringLiteral("desktop-file-validate"), {desktop}, code);
    EXPECT_EQ(code, 0) << validation.toStdString();
    EXPECT_EQ(runTool(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                                   QStringLiteral("x-scheme-handler/zentrel6")}, code),
              QStringLiteral("zentrel-player.desktop"));
    const QString entry = QString::fromUtf8(readWholeFile(desktop));
    EXPECT_TRUE(entry.contains(QStringLiteral("x-scheme-handler/zentrel7;"))) << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("x-scheme-handler/zentrel66;"))) << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("Exec=\"") + QStringLiteral(ZT_PLAYER_PATH) + QStringLiteral("\" %u")))
        << entry.toStdString();
    // A live run-window lock in the shared temporary folder stays through the second start.
    const QString temp = QDir::tempPath() + QStringLiteral("/ZentrelPlayer-") + QString::number(::getuid());
    QDir().mkpath(temp);
    const QString runLock = temp + QStringLiteral("/.Zentrel-Runwindow-Lock");
    QFile lock(runLock);
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();
    // An empty lock names no process, so it never goes stale: it would refuse every later run
    // window of this process.
    struct RemovedAtEnd {
        QString path;
        ~RemovedAtEnd() { QFile::remove(path); }
    } removeLock{runLock};

    const PlayerRun handedOver = runPlayer({QStringLiteral("zentrel6://run?nav&page=1")});
    EXPECT_EQ(handedOver.exitCode, 0) << handedOver.output().toStdString();
    EXPECT_TRUE(first.waitForLog(QStringLiteral("Scheduling Script Run\tUrl=zentrel6://run?nav&page=1")));

    // A start without a link shows the running player's window; -c needs no instance of its own.
    EXPECT_EQ(runPlayer({}).exitCode, 0);
    QTemporaryDir dir;
    const QString file = writeScript(dir, "data.txt", "abc");
    EXPECT_EQ(runPlayer({QStringLiteral("-c"), file}).exitCode, 0);
    EXPECT_TRUE(QFileInfo::exists(file + QStringLiteral(".gz")));

    const PlayerRun test = runPlayer({QStringLiteral("-t"), QStringLiteral("zentrel6://run?nav")});
    EXPECT_EQ(test.exitCode, 0) << test.output().toStdString();
    EXPECT_TRUE(test.output().contains(QStringLiteral("Another Zentrel Player is running."))) << test.output().toStdString();
    EXPECT_TRUE(QFileInfo::exists(runLock));
    EXPECT_TRUE(QFileInfo::exists(serverPath()));
}

// A client that writes its list in two pieces still gets its link scheduled.
TEST(PlayerSingleInstance, HandOverInPiecesIsReadWhole)
{
    RunningPlayer first;
    ASSERT_TRUE(first.waitForLog(QStringLiteral("DataUploads\t"))) << first.output().toStdString();
    QByteArray message;
    {
        QDataStream stream(&message, QIODevice::WriteOnly);
        stream << QStringList{QStringLiteral("ZentrelPlayer"), QStringLiteral("zentrel6://run?nav&pieces=2")};
    }
    QLocalSocket socket;
    socket.connectToServer(serverPath(), QIODevice::WriteOnly);
    ASSERT_TRUE(socket.waitForConnected(30000)) << socket.errorString().toStdString();
    socket.write(message.left(7));
    socket.flush();
    socket.waitForBytesWritten(30000);
    // The receiver reads what has come so far before the rest is sent.
    QThread::msleep(200);
    socket.write(message.mid(7));
    socket.flush();
    socket.waitForBytesWritten(30000);
    EXPECT_TRUE(first.waitForLog(QStringLiteral("Scheduling Script Run\tUrl=zentrel6://run?nav&pieces=2")))
        << first.output().toStdString();
    socket.disconnectFromServer();
}

// A connection that sends nothing and leaves carries no request: it is not taken for an empty
// argument list (which would show the main window); the next hand-over is read as usual.
TEST(PlayerSingleInstance, AConnectionThatSendsNothingIsIgnored)
{
    // The player's debug lines tell what it read.
    qputenv("QT_LOGGING_RULES", "default.debug=true");
    RunningPlayer first;
    qunsetenv("QT_LOGGING_RULES");
    ASSERT_TRUE(first.waitForLog(QStringLiteral("DataUploads\t"))) << first.output().toStdString();
    {
        QLocalSocket silent;
        silent.connectToServer(serverPath(), QIODevice::WriteOnly);
        ASSERT_TRUE(silent.waitForConnected(30000)) << silent.errorString().toStdString();
        silent.disconnectFromServer();
    }
    const PlayerRun handedOver = runPlayer({QStringLiteral("zentrel6://run?nav&after=silence")});
    EXPECT_EQ(handedOver.exitCode, 0) << handedOver.output().toStdString();
    const QString output = first.waitForOutput(QStringLiteral("after=silence"));
    EXPECT_EQ(output.count(QStringLiteral("Received Singleton connection")), 2) << output.toStdString();
    EXPECT_EQ(output.count(QStringLiteral("Received message:")), 1) << output.toStdString();
}
