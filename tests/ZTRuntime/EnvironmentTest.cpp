/*
 * Checks process-wide program settings and the system helpers around them, from URL schemes and
 * the private temporary folder to error texts and tree removal. The mode is shared by the whole
 * process, so the check for the unset mode has to run before the player test calls
 * setApplicationInfo. Helpers that can fail return a bool and hand their result or error text back
 * through a reference.
 */
#include "Environment.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace zentrel;

TEST(Environment, ModeIsUnknownBeforeSetup)
{
    // Each test process starts fresh, and this test never sets the mode.
    EXPECT_EQ(applicationMode(), -1);
    EXPECT_FALSE(isDesktopMode());
    EXPECT_FALSE(isWebMode());
    EXPECT_FALSE(isPlayerMode());
    EXPECT_EQ(applicationProgramName(), QStringLiteral("ZentrelUnknown"));
}

TEST(Environment, PlayerVersionGivesNineSchemes)
{
    // From 6.6.1 come the bare name, the major version and the minors 0 to 6, so 1 + 1 + 7 = 9
    // schemes. The last part of the version adds none.
    setApplicationInfo(5, QStringLiteral("6.6.1"));
    EXPECT_EQ(applicationUrlSchemes(),
              QStringList({"zentrel", "zentrel6", "zentrel60", "zentrel61", "zentrel62", "zentrel63",
                           "zentrel64", "zentrel65", "zentrel66"}));
    EXPECT_TRUE(isPlayerMode());
    EXPECT_TRUE(isWebMode());
    EXPECT_EQ(applicationProgramName(), QStringLiteral("ZentrelPlayer"));
    EXPECT_EQ(productNameAndVersion(), QStringLiteral("ZentrelPlayer/6.6.1"));
}

TEST(Environment, MakeHttpsUrl)
{
    EXPECT_EQ(makeHttpsUrl(QStringLiteral("zentrel6/finish"), QStringLiteral("example.test")).toString(),
              QStringLiteral("https://example.test/zentrel6/finish"));
    EXPECT_TRUE(makeHttpsUrl(QStringLiteral("/x"), QString()).isEmpty());
}

TEST(Environment, TempDirectoryIsPrivate)
{
    QDir dir;
    ASSERT_TRUE(tempDirectory(dir));
    struct stat st;
    // lstat does not follow links, so a link to a private folder would fail the directory check.
    ASSERT_EQ(::lstat(QFile::encodeName(dir.absolutePath()).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Environment, HresultFallbackTexts)
{
    // The number counts from 0x80040200, so 0x80040201 gives #1, while the base value itself gets
    // the general text.
    EXPECT_EQ(hresultText(qint32(0x80040201u)), QStringLiteral("IDispatch error #1"));
    EXPECT_EQ(hresultText(qint32(0x80040200u)), QStringLiteral("Unknown error 0x80040200"));
    EXPECT_TRUE(hresultText(0).isEmpty());
}

TEST(Environment, RemoveDirectoryTreeAndForceRemove)
{
    QTemporaryDir tmp;
    const QString root = tmp.path() + "/tree";
    QDir().mkpath(root + "/sub");
    QFile f(root + "/sub/ro.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    f.setPermissions(QFileDevice::ReadOwner);
    QString error;
    EXPECT_TRUE(removeDirectoryTree(root, error));
    EXPECT_FALSE(QFileInfo::exists(root));
    // A file that is already missing counts as removed and leaves the error text empty.
    EXPECT_TRUE(forceRemoveFile(root + "/missing", error));
    EXPECT_TRUE(error.isEmpty());
}

TEST(Environment, EmptyEnvironmentVariableCountsAsUnset)
{
    qputenv("ZT_TEST_EMPTY_VAR", "");
    // Starts filled to show that a failed lookup clears it.
    QString value = QStringLiteral("x");
    EXPECT_FALSE(getEnvironmentVariable("ZT_TEST_EMPTY_VAR", value));
    EXPECT_TRUE(value.isEmpty());
}
