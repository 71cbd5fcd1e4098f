/*
 * Checks the process-wide program settings, service host rules, error texts, clock and temporary
 * folder, and most closely the removal of folder trees. Mode and URL schemes belong to the whole
 * process and outlast a test, so the unset mode is checked first and later tests look just at what
 * their own call added. The removal tests build real trees with links, locked folders and
 * immutable files, then check both what is gone and what must survive. The refusal of a planted
 * temporary folder needs an untouched process and runs in a child.
 */
#include "app/Environment.h"
#include "platform/Settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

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
    // The bare name, the major version 6 and the minors 60 to 66 make 1 + 1 + 7 = 9 schemes.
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
    // Without a host there is no address to build, so the URL is empty rather than one with a
    // missing part.
    EXPECT_TRUE(makeHttpsUrl(QStringLiteral("/x"), QString()).isEmpty());
}

TEST(Environment, TempDirectoryIsPrivate)
{
    QDir dir;
    ASSERT_TRUE(tempDirectory(dir));
    struct stat st;
    // The folder itself is examined, not a link's target, and its mode must be exactly 0700: no
    // access for group or others.
    ASSERT_EQ(::lstat(QFile::encodeName(dir.absolutePath()).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Environment, HresultFallbackTexts)
{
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
    // Deleting a file on Linux needs write permission on its folder, not on the file, so a
    // read-only file must not stop the removal.
    f.setPermissions(QFileDevice::ReadOwner);
    QString error;
    EXPECT_TRUE(removeDirectoryTree(root, error));
    EXPECT_FALSE(QFileInfo::exists(root));
    // Removing what is not there succeeds without an error text, so callers need no check for
    // existence first.
    EXPECT_TRUE(forceRemoveFile(root + "/missing", error));
    EXPECT_TRUE(error.isEmpty());
}

TEST(Environment, EmptyEnvironmentVariableCountsAsUnset)
{
    qputenv("ZT_TEST_EMPTY_VAR", "");
    // The old content must be gone after the call, even though the call returns false.
    QString value = QStringLiteral("x");
    EXPECT_FALSE(getEnvironmentVariable("ZT_TEST_EMPTY_VAR", value));
    EXPECT_TRUE(value.isEmpty());
}

namespace {

// Needs the list to grow at its end: the size before the call is the index of the first new
// scheme. With 9 schemes already there, mid(9) returns what this call added.
QStringList schemesFor(int mode, const char *version)
{
    // The schemes are only appended to, so each case reads what its call added.
    const int before = applicationUrlSchemes().size();
    setApplicationInfo(mode, QLatin1String(version));
    return applicationUrlSchemes().mid(before);
}

// Uses lstat, so a link is refused whatever it points to. The folder must also belong to the
// current user and have exactly mode 0700.
bool isPrivateFolder(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == ::getuid() && (st.st_mode & 0777) == 0700;
}

} // namespace

TEST(Environment, SchemesFollowModeAndVersion)
{
    // A missing minor counts as 0, so "7" ends with zentrel70, and so does one that is no number,
    // as in "6.x". For "6.2.9" the minors run from 0 to 2 and the 9 is ignored.
    EXPECT_EQ(schemesFor(5, "7"), QStringList({"zentrel", "zentrel7", "zentrel70"}));
    EXPECT_EQ(schemesFor(0, "6.2.9"),
              QStringList({"zentrellab", "zentrellab6", "zentrellab60", "zentrellab61", "zentrellab62"}));
    // Has to stand before the next schemesFor call, which changes the base again.
    EXPECT_EQ(urlSchemeBase(), QStringLiteral("zentrellab"));
    EXPECT_EQ(schemesFor(3, "6.x"), QStringList({"zentrel", "zentrel6", "zentrel60"}));
    EXPECT_TRUE(isApplicationUrlScheme(QStringLiteral("zentrellab62")));
    // The lookup is case-sensitive.
    EXPECT_FALSE(isApplicationUrlScheme(QStringLiteral("ZentrelLab62")));
}

TEST(Environment, ServiceHostsNeedEqualityOrADotBeforeTheDomain)
{
    // The space after the comma is deliberate: the second domain must match without it.
    setSettingValue(SettingKey::ServiceDomains, QStringLiteral("service.test, other.example"));
    // myservice.test ends with the text service.test but has no dot before it, so a plain suffix
    // comparison would wrongly accept it. In service.test.evil the domain stands at the wrong end.
    // Upper case does not match either.
    struct Row {
        const char *host;
        bool service;
    } rows[] = {
        {"service.test", true},     {"api.service.test", true}, {"a.b.other.example", true},
        {"Service.test", false},    {"myservice.test", false},  {"service.test.evil", false},
        {"", false},                {"example", false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(isServiceHost(QLatin1String(row.host)), row.service) << row.host;
}

TEST(Environment, ServiceApiKeyByHost)
{
    setSettingValue(SettingKey::LabServiceHost, QStringLiteral("lab.service.test"));
    setSettingValue(SettingKey::LabServiceApiKey, QStringLiteral("L"));
    setSettingValue(SettingKey::ServiceApiKey, QStringLiteral("S"));
    // The lab key goes to the exact host alone. A subdomain of it, or the same name in other case,
    // gets the general key.
    EXPECT_EQ(serviceApiKey(QStringLiteral("lab.service.test")), QStringLiteral("L"));
    EXPECT_EQ(serviceApiKey(QStringLiteral("x.lab.service.test")), QStringLiteral("S"));
    EXPECT_EQ(serviceApiKey(QStringLiteral("LAB.service.test")), QStringLiteral("S"));
}

TEST(Environment, HresultTexts)
{
    // The numbered text covers 0x80040201 to 0x8004FFFF and counts from 0x80040200: 0xFFFF -
    // 0x0200 = 65023. Other negative codes get the general text in lower-case hex, and codes
    // without the top bit, such as 1, are no failures and give empty text.
    struct Row {
        quint32 code;
        const char *text;
    } rows[] = {
        {0x80040200u, "Unknown error 0x80040200"}, {0x80040201u, "IDispatch error #1"},
        {0x80040205u, "IDispatch error #5"},       {0x8004FFFFu, "IDispatch error #65023"},
        {0x8000000Fu, "Unknown error 0x8000000f"}, {0x80050201u, "Unknown error 0x80050201"},
        {0x00000001u, ""},
    };
    for (const Row &row : rows)
        EXPECT_EQ(hresultText(qint32(row.code)), QLatin1String(row.text)) << std::hex << row.code;
}

TEST(Environment, EventTimeIsMonotonicMilliseconds)
{
    // The clock is read before and after the call, and both readings are cut down to whole
    // milliseconds. The value must lie between them, which a wall-clock time or a rounded-up value
    // could miss.
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const qint64 before = qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    const qint64 now = currentEventTime();
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const qint64 after = qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

// The planted folders must be seen by the first call of this process: the check runs in a child
// that the death-test machinery starts afresh.
TEST(EnvironmentDeathTest, TempFolderThatIsNotPrivateIsRefused)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The child never sets a mode, so the program name in the folder's name is ZentrelUnknown,
    // followed by the user id. If that naming changes, the planted folder is no longer the one
    // tempDirectory meets.
    const QString path = QDir::tempPath() + QStringLiteral("/ZentrelUnknown-") + QString::number(::getuid());
    struct Case {
        const char *name;
        std::function<void()> plant;
    } cases[] = {
        {"mode 0755", [&] {
             // remove takes away a link or file left by an earlier case, then removeRecursively a
             // real folder. The permission flags are Qt's hex digits for owner, user, group and
             // others, giving mode 0755.
             QFile::remove(path);
             QDir(path).removeRecursively();
             QDir().mkpath(path); QFile::setPermissions(path, QFileDevice::Permissions(0x7755)); }},
        {"link", [&] {
             QFile::remove(path);
             QDir(path).removeRecursively();
             const QString target = QDir::tempPath() + QStringLiteral("/elsewhere");
             QDir().mkpath(target);
             // The target is itself private with mode 0700, so being a link is the one reason left
             // to refuse it.
             QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
             QFile::link(target, path);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The block runs in the child, which exits with 0 only if the planted folder was refused
        // and the fallback is a private folder other than the shared temp folder. _Exit leaves at
        // once, without running exit handlers or static destructors.
        EXPECT_EXIT(
            {
                c.plant();
                QDir dir;
                const bool refused = !tempDirectory(dir);
                const QDir fallback = tempDirectoryOrSystemTemp();
                const bool privateFallback = fallback.absolutePath() != QDir::tempPath()
                                          && isPrivateFolder(fallback.absolutePath());
                std::_Exit(refused && privateFallback ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST(Environment, TreeRemovalNeverFollowsLinks)
{
    QTemporaryDir tmp;
    const QString outside = tmp.path() + "/outside";
    QDir().mkpath(outside);
    QFile keep(outside + "/keep.txt");
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    const QString root = tmp.path() + "/tree";
    QDir().mkpath(root + "/sub");
    ASSERT_TRUE(QFile::link(outside, root + "/sub/link"));
    // An existence check follows links and reports a dangling one as missing. A removal relying on
    // it would leave the link behind and then fail on the folder that is not empty.
    ASSERT_TRUE(QFile::link(tmp.path() + "/missing", root + "/dangling"));
    ASSERT_TRUE(QFile::link(outside, tmp.path() + "/toplink"));

    QString error;
    EXPECT_TRUE(removeDirectoryTree(root, error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt"));
    // A link handed in itself goes, not what it points to.
    EXPECT_TRUE(removeDirectoryTree(tmp.path() + "/toplink", error));
    // isSymLink looks at the link itself; exists would answer for its target.
    EXPECT_FALSE(QFileInfo(tmp.path() + "/toplink").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt"));
}

TEST(Environment, ReadOnlyFoldersOfTheUserAreRemoved)
{
    QTemporaryDir tmp;
    const QString root = tmp.path() + "/tree";
    QDir().mkpath(root + "/locked/inner");
    QFile f(root + "/locked/inner/file");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The inner folder is locked first, because once the outer one loses its execute permission
    // nothing below it can be reached. Removal has to restore access from the top down. Root
    // passes permission checks anyway, so this proves something only for an ordinary user.
    QFile::setPermissions(root + "/locked/inner", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(root + "/locked", QFileDevice::ReadOwner);
    QString error;
    EXPECT_TRUE(removeDirectoryTree(root, error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root));
}

namespace {

// The immutable attribute is the one mark that even root cannot delete through; setting it
// needs CAP_LINUX_IMMUTABLE and a filesystem that has it.
bool setImmutable(const QString &path, bool on)
{
    // Opened for reading, since an immutable file cannot be opened for writing and the mark could
    // not be taken off again. O_NONBLOCK keeps the open from waiting on special files such as
    // pipes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    // The present flags are read first so that changing one bit keeps the others.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace

TEST(Environment, UndeletableFilesGiveOneErrorLineEachAndNothingLandsInTheCurrentFolder)
{
    QTemporaryDir tmp;
    const QString root = tmp.path() + "/tree";
    QDir().mkpath(root + "/locked");
    const QStringList files{root + "/locked/a", root + "/locked/b", root + "/free"};
    for (const QString &path : files) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    if (!setImmutable(files.at(0), true))
        GTEST_SKIP() << "cannot mark a file immutable here (needs root with CAP_LINUX_IMMUTABLE on ext4 or the like)";
    ASSERT_TRUE(setImmutable(files.at(1), true));
    // A folder named like the old garbage target in the current folder must stay empty.
    const QString work = tmp.path() + "/cwd";
    // root is absolute, so its slashes turn the name into a chain of folders under the working
    // folder. They exist beforehand so that a move to such a relative path would succeed and be
    // noticed.
    QDir().mkpath(work + "/WTF_" + root + "/locked");
    const QString previous = QDir::currentPath();
    QDir::setCurrent(work);
    QString error;
    const bool removed = removeDirectoryTree(root, error);
    // The folder and the immutable marks are put back before any check, because the temporary
    // folder could not be deleted while the marks are set.
    QDir::setCurrent(previous);
    setImmutable(files.at(0), false);
    setImmutable(files.at(1), false);

    EXPECT_FALSE(removed);
    // Two immutable files give two lines. The folders that stay because of them add no lines, and
    // the text has no line break at its end.
    EXPECT_EQ(error.split('\n').size(), 2) << error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(root + "/locked"));
    // A failure in one place must not stop the removal of the rest.
    EXPECT_FALSE(QFileInfo::exists(root + "/free"));
    // Looks for files only, since the planted folders are meant to be there.
    QDirIterator it(work, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    EXPECT_FALSE(it.hasNext()) << it.next().toStdString();
}

TEST(Environment, ClearTempDirectoryKeepsLinkTargets)
{
    QDir temp;
    ASSERT_TRUE(tempDirectory(temp));
    QTemporaryDir outside;
    QFile keep(outside.path() + "/keep.txt");
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    QDir().mkpath(temp.absoluteFilePath("sub/deeper"));
    ASSERT_TRUE(QFile::link(outside.path(), temp.absoluteFilePath("linked")));
    QFile file(temp.absoluteFilePath("file.tmp"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(clearTempDirectory());
    // The System flag makes the listing include dangling links, so a leftover of that kind would
    // not go unseen.
    EXPECT_TRUE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(outside.path() + "/keep.txt"));
}
