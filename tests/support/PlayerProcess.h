// Runs the player program as a user does, in a process of its own, and gives what it wrote; the
// same for another program a test starts.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>
#include <QUrlQuery>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// How a program a test started ended, and what it wrote.
struct PlayerRun
{
    int exitCode = -100;  // -100 when the hang guard had to end it
    QString standardOutput;
    QString standardError;
    QString output() const { return standardOutput + standardError; }
};

// Starts a program with extra environment variables ("NAME=value" to set, "NAME" alone to unset)
// and waits for it: the run has its exit code, crashExitCode when it crashed; nothing when it
// hung.
inline std::optional<PlayerRun> runProgram(const QString &program, const QStringList &arguments,
                                           const QStringList &variables, int crashExitCode)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &variable : variables) {
        if (variable.contains(QLatin1Char('=')))
            environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
        else
            environment.remove(variable);
    }
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // A hang guard: a sanitized player on a machine loaded twice over takes well over a minute.
    if (!process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    PlayerRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : crashExitCode;
    run.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
    run.standardError = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The player program; a crash's exit code is -101.
inline PlayerRun runPlayer(const QStringList &arguments, const QStringList &variables = {})
{
    // The GL driver is unloaded at exit and leaves blocks LeakSanitizer cannot name, so no
    // suppression can match them; the engine's own leaks are checked by the test executables,
    // which keep the driver loaded.
    const QStringList environment = QStringList{QStringLiteral("ASAN_OPTIONS=detect_leaks=0")} + variables;
    return runProgram(QStringLiteral(ZT_PLAYER_PATH), arguments, environment, -101).value_or(PlayerRun());
}

// The launch link scripts/run makes for a local script: a file: ExperimentId, group and subject
// 1, offline, the run mode; no finish page.
inline QString localLaunchLink(const QString &scriptPath, const QString &runMode = QStringLiteral("human"))
{
    QUrlQuery query;
    const QString script = QString::fromUtf8(QUrl::toPercentEncoding(QUrl::fromLocalFile(scriptPath).toString()));
    query.setQueryItems({{QStringLiteral("AccountId"), QStringLiteral("0")},
                         {QStringLiteral("ExperimentId"), script},
                         {QStringLiteral("GroupId"), QStringLiteral("1")},
                         {QStringLiteral("SubjectId"), QStringLiteral("1")},
                         {QStringLiteral("HomeServer"), QStringLiteral("localhost")},
                         {QStringLiteral("Offline"), QStringLiteral("1")},
                         {QStringLiteral("MonkeyMode"), runMode}});
    return QStringLiteral("zentrel6://run?") + query.toString(QUrl::FullyEncoded);
}

// The player's pending folder under this process's XDG data folder.
inline QDir pendingFolder()
{
    return QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Halvorne/Zentrel/pending"));
}
