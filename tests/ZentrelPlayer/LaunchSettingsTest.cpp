// Every launch setting of a launch link travels whole: from the link's record into the stored
// test, back out of the stored file and into the arguments of the test's next run.
#include "ZTPTest.h"

#include "script/RunArguments.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

using zentrel::kLaunchSettings;
using zentrel::LaunchSetting;
using zentrel::RunArguments;
using zentrel::ZTPTest;

namespace {

// A value of its own for every setting, so that a setting read into another's field shows.
RunArguments distinctSettings(const char *tag)
{
    RunArguments launch;
    for (const LaunchSetting &setting : kLaunchSettings)
        launch.*setting.field = QStringLiteral("%1-%2").arg(QLatin1String(setting.storedKey), QLatin1String(tag));
    return launch;
}

} // namespace

TEST(LaunchSettings, EverySettingReachesTheStoredTestAndTheNextRun)
{
    const RunArguments first = distinctSettings("first");
    std::unique_ptr<ZTPTest> test(new ZTPTest(5, QStringLiteral("https://lab.test/a.ztx"), QStringLiteral("g1"),
                                              QStringLiteral("s1"), QStringLiteral("x1"), first));
    const RunArguments later = distinctSettings("later");
    test->updateFromLaunchUrl(QStringLiteral("g2"), QStringLiteral("s2"), QStringLiteral("x2"), later);

    QTemporaryDir dir;
    ASSERT_TRUE(test->save(dir.path()));
    ZTPTest loaded;
    ASSERT_TRUE(loaded.load(dir.filePath(test->stateFileName())));

    for (const ZTPTest *record : std::initializer_list<const ZTPTest *>{test.get(), &loaded}) {
        const RunArguments run = record->runArguments();
        for (const LaunchSetting &setting : kLaunchSettings)
            EXPECT_EQ((run.*setting.field).toStdString(), (later.*setting.field).toStdString()) << setting.storedKey;
        EXPECT_EQ(run.accountId, 5);
        EXPECT_EQ(run.experimentId, QStringLiteral("https://lab.test/a.ztx"));
        EXPECT_EQ(run.groupId, QStringLiteral("g2"));
        EXPECT_EQ(run.subjectId, QStringLiteral("s2"));
        EXPECT_EQ(run.sessionId, QStringLiteral("x2"));
    }
}
