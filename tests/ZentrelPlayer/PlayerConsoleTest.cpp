// What a user sees in the terminal: a run of an example shows its notifications and the outcome,
// and the developers' Qt debug output only when DEBUGZENTRELLOG asks for it.
#include "support/PlayerProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

struct Console {
    const char *name;
    const char *variable;  // set for the run, or unset ("DEBUGZENTRELLOG" alone)
    bool debugShown;
};

void PrintTo(const Console &c, std::ostream *out) { *out << c.name; }

// The first experiment, with a debug trace when the expt begins: a notification of its own.
QString exampleWithTrace(const QString &folder)
{
    QFile example(QStringLiteral(ZT_TEST_SOURCE_DIR "/../examples/first-experiment.ztx"));
    EXPECT_TRUE(example.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(example.readAll());
    EXPECT_EQ(text.count(QStringLiteral("<expt>\n")), 1);
    text.replace(QStringLiteral("<expt>\n"),
                 QStringLiteral("<expt>\n/onexptbegin = [script.debugtrace(\"the sorting begins\")]\n"));
    const QString path = QDir(folder).filePath(QStringLiteral("first-experiment.ztx"));
    QFile copy(path);
    EXPECT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(text.toUtf8());
    return path;
}

class PlayerConsole : public ::testing::TestWithParam<Console>
{
};

} // namespace

TEST_P(PlayerConsole, ShowsDebugOutputOnlyWhenAsked)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = exampleWithTrace(dir.path());
    // Every Qt message on the console carries its type.
    const PlayerRun run = runPlayer({QStringLiteral("-t"), localLaunchLink(script, QStringLiteral("monkey"))},
                                    {QStringLiteral("QT_MESSAGE_PATTERN=qt-%{type}: %{message}"),
                                     QStringLiteral("QT_LOGGING_RULES"), QLatin1String(GetParam().variable)});
    ASSERT_EQ(run.exitCode, 1) << run.output().toStdString();
    // Qt's messages go to stderr: stdout holds the player's banner and the notification alone.
    const QStringList lines = run.standardOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << run.standardOutput.toStdString();
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("Zentrel Player 6.6.1."))) << lines.at(0).toStdString();
    EXPECT_EQ(lines.at(1), QStringLiteral("the sorting begins"));
    const QRegularExpression developerLine(QStringLiteral("^qt-(debug|info): "), QRegularExpression::MultilineOption);
    EXPECT_EQ(run.standardError.contains(developerLine), GetParam().debugShown) << run.standardError.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Player, PlayerConsole,
                         ::testing::Values(Console{"quiet", "DEBUGZENTRELLOG", false},
                                           Console{"debug", "DEBUGZENTRELLOG=1", true}),
                         [](const ::testing::TestParamInfo<Console> &info) { return std::string(info.param.name); });
