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

namespace {

struct BuildMessage {
    const char *name;
    const char *mainText;     // main.ztx
    const char *includeText;  // part.ztx, included by main.ztx when not null
    const char *message;      // the console line of the message, as the error table gives it
    const char *file;         // where it came from
    int line;
    const char *element;      // with the attribute
};

void PrintTo(const BuildMessage &m, std::ostream *out) { *out << m.name; }

// Its trial shows a stimulus no file defines.
const char kIncludedTrial[] = "// a trial that shows one word\n"
                              "<text other>\n/items = (\"a\")\n</text>\n\n"
                              "<trial show>\n/validresponse = (\" \")\n/stimulusframes = [1 = word]\n</trial>\n";

void writeFile(const QString &path, const char *text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

class BuildMessagePlace : public ::testing::TestWithParam<BuildMessage>
{
};

} // namespace

// A build message names the script file, line and element it came from, in the line after it.
TEST_P(BuildMessagePlace, FollowsTheMessageOnTheConsole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const BuildMessage &m = GetParam();
    writeFile(dir.filePath(QStringLiteral("main.ztx")), m.mainText);
    if (m.includeText)
        writeFile(dir.filePath(QStringLiteral("part.ztx")), m.includeText);
    const PlayerRun run =
        runPlayer({QStringLiteral("-t"), localLaunchLink(dir.filePath(QStringLiteral("main.ztx")), QStringLiteral("validate"))});
    const QStringList lines = run.standardError.split(QLatin1Char('\n'));
    const int at = lines.indexOf(QString::fromUtf8(m.message));
    ASSERT_GE(at, 0) << run.standardError.toStdString();
    ASSERT_LT(at + 1, lines.size());
    EXPECT_EQ(lines.at(at + 1), QStringLiteral("    in %1, line %2, %3")
                                    .arg(dir.filePath(QString::fromUtf8(m.file)))
                                    .arg(m.line)
                                    .arg(QString::fromUtf8(m.element)))
        << run.standardError.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Player, BuildMessagePlace,
    ::testing::Values(
        BuildMessage{"ErrorInTheMainFile",
                     "<text word>\n/items = (\"a\")\n</text>\n"
                     "<trial show>\n/stimulusframes = [1 = word]\n/validresponse = (\" \")\n</trial>\n"
                     "<block b>\n/trials = [1 = show;\n 2 = nothing]\n</block>\n",
                     nullptr, "Could not locate element 'nothing'.", "main.ztx", 9, "<block b> /trials"},
        BuildMessage{"ErrorInAnInclude",
                     "<include>\n/file = \"part.ztx\"\n</include>\n<block b>\n/trials = [1 = show]\n</block>\n", kIncludedTrial,
                     "Could not locate element 'word'.", "part.ztx", 8, "<trial show> /stimulusframes"},
        BuildMessage{"ErrorAfterAUserManual",
                     "<usermanual>\nShows one word.\nThe space bar goes on.\n</usermanual>\n// a comment ~\ngoing on\n"
                     "<trial show>\n/stimulusframes = [1 = word]\n</trial>\n",
                     nullptr, "Could not locate element 'word'.", "main.ztx", 8, "<trial show> /stimulusframes"},
        BuildMessage{"WarningInTheMainFile",
                     "<text word>\n/items = (\"a\")\n\n/fontquality = 1\n</text>\n"
                     "<trial show>\n/stimulusframes = [1 = word]\n/validresponse = (\" \")\n</trial>\n",
                     nullptr, "This command 'fontquality' is obsolete and will be ignored.", "main.ztx", 4,
                     "<text word> /fontquality"}),
    [](const ::testing::TestParamInfo<BuildMessage> &info) { return std::string(info.param.name); });

// The program's own source place of a message stays in the log, off the console.
TEST(PlayerConsole, KeepsTheProgramsSourcePlaceForTheLog)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("nothere.ztx"));
    const PlayerRun run = runPlayer({QStringLiteral("-t"), localLaunchLink(missing, QStringLiteral("validate"))});
    EXPECT_TRUE(run.standardError.split(QLatin1Char('\n')).contains(QStringLiteral("File error No such file or directory (5) 'nothere.ztx'")))
        << run.standardError.toStdString();
    EXPECT_FALSE(run.output().contains(QStringLiteral("Path.cpp"))) << run.output().toStdString();
    QFile log(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Zentrel/Logs/Zentrel.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QRegularExpression(
        QStringLiteral("File error No such file or directory \\(5\\) 'nothere.ztx' Line \\d+, File Path.cpp"))));
}
