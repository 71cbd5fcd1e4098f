// Runs the player program as a user does, in a process of its own, and gives what it wrote.
#pragma once

#include <QProcess>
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
