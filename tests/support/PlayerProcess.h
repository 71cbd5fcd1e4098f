// Runs the player program as a user does, in a process of its own, and gives what it wrote.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>
#include <QUrlQuery>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct PlayerRun
{
    int exitCode = -100;
    QString standardOutput;
    QString standardError;
    QString output() const { return standardOutput + standardError; }
};

// variables: "NAME=value" to set, "NAME" alone to unset.
inline PlayerRun runPlayer(const QStringList &arguments, const QStringList &variables = {})
{
    QProcess player;
    // The GL driver is unloaded at exit and leaves blocks LeakSanitizer cannot name, so no
    // suppression can match them; the engine's own leaks are checked by the test executables,
    // which keep the driver loaded.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    for (const QString &variable : variables) {
        if (variable.contains(QLatin1Char('=')))
            environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
        else
            environment.remove(variable);
    }
    player.setProcessEnvironment(environment);
    player.start(QStringLiteral(ZT_PLAYER_PATH), arguments);
    PlayerRun run;
    // A hang guard: a sanitized player on a machine loaded twice over takes well over a minute.
    if (!player.waitForFinished(300000)) {
        player.kill();
        player.waitForFinished();
        return run;
    }
    run.exitCode = player.exitStatus() == QProcess::NormalExit ? player.exitCode() : -101;
    run.standardOutput = QString::fromUtf8(player.readAllStandardOutput());
    run.standardError = QString::fromUtf8(player.readAllStandardError());
    return run;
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
