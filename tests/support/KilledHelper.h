// Kill tests: this test program started again as a helper (one gtest filter, variables naming
// what it does) that prints "ROW n" once row n is written, and killed with SIGKILL once it has
// reported enough rows. ZT_KILL_ROUNDS sets how many rounds a kill test runs.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

// The rounds a kill test runs: ZT_KILL_ROUNDS when set, else the test's own count.
inline int killRounds(int byDefault)
{
    bool ok = false;
    const int rounds = qEnvironmentVariableIntValue("ZT_KILL_ROUNDS", &ok);
    return ok && rounds > 0 ? rounds : byDefault;
}

// The seed of a kill test's random moments: ZT_KILL_SEED when set, else `byDefault`; printed.
inline quint32 killSeed(const char *what, quint32 byDefault)
{
    bool ok = false;
    const uint given = qEnvironmentVariable("ZT_KILL_SEED").toUInt(&ok);
    const quint32 seed = ok ? given : byDefault;
    std::printf("SEED %s: %u (ZT_KILL_SEED repeats it)\n", what, seed);
    std::fflush(stdout);
    return seed;
}

// What a kill test saw over its rounds, printed at its end.
struct KillFigures {
    int rounds = 0;
    qint64 reported = 0;  // rows the helpers reported written
    qint64 found = 0;     // whole rows found afterwards
    int parsed = 0;       // state records that loaded
};

inline void printFigures(const char *what, const KillFigures &f)
{
    std::printf("FIGURES %s: rounds %d, rows reported %lld, rows found %lld, state records parsed %d\n", what, f.rounds,
                static_cast<long long>(f.reported), static_cast<long long>(f.found), f.parsed);
    std::fflush(stdout);
}

// The highest row number on a complete "ROW n" line; -1 before any.
inline int highestReported(const QByteArray &out)
{
    QList<QByteArray> lines = out.split('\n');
    lines.removeLast();  // not ended by a line break yet
    int highest = -1;
    for (const QByteArray &line : lines) {
        if (line.startsWith("ROW "))
            highest = qMax(highest, line.mid(4).toInt());
    }
    return highest;
}

struct Killed {
    int reported = 0;        // the highest row the helper reported written
    bool wasRunning = true;  // false: the helper had ended by itself before the kill
};

// Starts the helper with the gtest filter and the variables, waits until it has printed the
// line `ready` and reported `after` rows (0: none needed), waits `extraUs` more and kills it.
// Four minutes at most: a hang guard wide enough for a sanitized helper on a loaded machine.
inline Killed runAndKill(const QString &filter, const QMap<QString, QString> &variables, int after,
                         const QByteArray &ready = QByteArray(), int extraUs = 0)
{
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = variables.begin(); it != variables.end(); ++it)
        env.insert(it.key(), it.value());
    helper.setProcessEnvironment(env);
    helper.setProcessChannelMode(QProcess::SeparateChannels);
    helper.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    EXPECT_TRUE(helper.waitForStarted());
    QByteArray out;
    QElapsedTimer guard;
    guard.start();
    const auto waiting = [&] {
        const bool isReady = ready.isEmpty() || out.contains(ready + '\n');
        return !(isReady && highestReported(out) >= after);
    };
    while (waiting() && guard.elapsed() < 240000 && helper.state() == QProcess::Running) {
        helper.waitForReadyRead(100);
        out += helper.readAllStandardOutput();
    }
    if (extraUs > 0)
        QThread::usleep(static_cast<unsigned long>(extraUs));
    Killed killed;
    killed.wasRunning = helper.state() == QProcess::Running;
    // Never pid 0: that would be this test's own process group.
    const qint64 pid = helper.processId();
    if (killed.wasRunning && pid > 0)
        ::kill(pid_t(pid), SIGKILL);
    helper.waitForFinished(10000);
    out += helper.readAllStandardOutput();
    killed.reported = qMax(0, highestReported(out));
    EXPECT_GE(killed.reported, after) << filter.toStdString() << ": the helper reported too few rows\n"
                                      << helper.readAllStandardError().right(4000).toStdString();
    return killed;
}
