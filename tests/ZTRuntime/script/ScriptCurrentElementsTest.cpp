// The script's current expt, block and trial read as the bare names the script gave them, while
// a trial of a named block of a named expt runs: in an inline expression and in concat (through
// debugtrace), and in a data column.
#include "app/Environment.h"
#include "script/Notification.h"
#include "values/RandomGenerator.h"
#include "script/Runtime.h"

#include "support/NotificationRecorder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace zentrel;

// Its own namespace: the sources of a test executable are compiled in batches.
namespace script_current_elements_test {

namespace {

// QString::arg fills every %1 in one call, so one property name reaches the inline expression, the
// concat call and the data column together. The percent signs of the inline expression's
// delimiters stay as they are, because no digit follows them.
const char kScript[] = R"(<expt main>
/blocks = [1 = b1]
</expt>

<block b1>
/trials = [1 = tr]
</block>

<text word>
/items = ("x")
</text>

<trial tr>
/stimulusframes = [1 = word]
/validresponse = ("a")
/timeout = 200
/ontrialbegin = [script.debugtrace("<% script.%1 %>"); script.debugtrace(concat("concat:", script.%1))]
</trial>

<data>
/columns = (script.%1)
/separatefiles = true
</data>
)";

// The property doubles as the test name suffix, so it must be unique among the rows and made of
// letters, digits or underscores.
struct CurrentElement {
    const char *property;
    const char *name;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace.
// Without it a failure would show the raw bytes of the two pointers.
void PrintTo(const CurrentElement &row, std::ostream *out) { *out << row.property; }

class ScriptCurrentElement : public ::testing::TestWithParam<CurrentElement>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_dir.isValid());
        setApplicationInfo(0, QStringLiteral("6.6.1"));
        RandomGenerator::setSeedBaseForTesting(1);
    }
    // Runs even when an assertion in SetUp fails, so the fixed seed base never reaches the next
    // test in the same process.
    void TearDown() override { RandomGenerator::clearSeedBaseForTesting(); }

    QTemporaryDir _dir;
};

} // namespace

TEST_P(ScriptCurrentElement, ReadsAsTheBareName)
{
    const QString path = QDir(_dir.path()).filePath(QStringLiteral("current.ztx"));
    {
        // The inner scope closes the file, which flushes it before the run opens the same path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QString::fromLatin1(kScript).arg(QLatin1String(GetParam().property)).toUtf8());
    }
    NotificationRecorder recorder;
    QString finishPage;
    const int outcome = runScriptFile(0, QString(), QStringLiteral("current"), path, QString(), QString(), QString(),
                                      QStringLiteral("monkey"), QString(), finishPage, QString(), QString(), QString(),
                                      true);
    QStringList traces;
    QStringList others;
    // Notifications other than debug traces are kept apart, so a failed run can print them as its
    // reason.
    for (const NotificationRef &n : recorder.all())
        (n->type() == NotificationType::DebugTrace ? traces : others) << n->text();
    EXPECT_EQ(outcome, 0) << others.join(QLatin1Char('|')).toStdString();
    const QString name = QLatin1String(GetParam().name);
    // The order matters: the inline expression is traced first, then the concat. For currentblock
    // the list is "b1", "concat:b1".
    EXPECT_EQ(traces, (QStringList{name, QStringLiteral("concat:") + name}));

    const QDir data(QDir(_dir.path()).filePath(QStringLiteral("data")));
    const QStringList files = data.entryList({QStringLiteral("current_raw__*.ztdat")}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << data.entryList().join(QLatin1Char(' ')).toStdString();
    QFile file(data.filePath(files.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Skipping empty parts drops the piece after the last line break, which leaves the header and
    // one row.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << "a header and the trial's row";
    // With a single column the whole row is the value, so quotes or a prefix around the name would
    // fail here.
    EXPECT_EQ(lines.at(1), name);
}

INSTANTIATE_TEST_SUITE_P(Script, ScriptCurrentElement,
                         ::testing::Values(CurrentElement{"currentexpt", "main"},
                                           CurrentElement{"currentblock", "b1"},
                                           CurrentElement{"currenttrial", "tr"}),
                         [](const ::testing::TestParamInfo<CurrentElement> &info) {
                             // Gives names such as
                             // Script/ScriptCurrentElement.ReadsAsTheBareName/currentexpt in place
                             // of an index.
                             return std::string(info.param.property);
                         });

} // namespace script_current_elements_test
