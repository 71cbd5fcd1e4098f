/*
 * Pins down how path and URL texts are classified, split, joined and resolved, and how local files
 * are read. Most checks are tables of input and expected text, because the functions work on the
 * text itself and treat slashes, backslashes and URLs differently. Where a failure should notify
 * the user, a NotificationRecorder is created before the call and its count is compared.
 * Odd-looking results in the tables are behaviour that callers may see, so a change to one row is
 * a change of behaviour.
 */
#include "Path.h"

#include "Settings.h"
#include "Util.h"
#include "support/NotificationRecorder.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace zentrel;

TEST(Path, PathTypes)
{
    // 0 stands for empty text, 2 for http, 3 for https, and 1 for the rest, including ftp, file
    // and about. The scheme is compared without regard to case. Empty text counts as local too.
    const struct {
        const char *text;
        int type;
    } cases[] = {
        {"", 0}, {"C:/a.ztx", 1}, {"ftp://host/a", 1}, {"file:///C:/a", 1}, {"about:blank", 1},
        {"http://host/a", 2}, {"HTTP://host/a", 2}, {"https://host/a", 3}, {"HTTPS://host/a", 3},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Path::getPathType(QLatin1String(c.text)), c.type) << c.text;
    EXPECT_TRUE(Path::isLocalPath(QString()));
    EXPECT_FALSE(Path::isLocalPath(QStringLiteral("https://h/x")));
}

TEST(Path, ResolvePath)
{
    const struct {
        const char *reference;
        const char *base;
        const char *expected;
    } cases[] = {
        {"pic.png", "C:/exp/", "C:/exp/pic.png"},
        {"..\\pic.png", "C:/exp/sub/", "C:/exp/pic.png"},
        {"C:\\a\\..\\b.png", "/any/base/", "C:/b.png"},
        {"sub\\pic.png", "http://host/dir/", "http://host/dir/sub/pic.png"},
        {"sub\\pic.png", "http://host/dir", "http://host/dir/sub/pic.png"},
        {"http://host/a/../b.png", "C:/exp/", "http://host/a/../b.png"},
        {"file:///C:/x.png", "C:/exp/", "file:/C:/x.png"},
        {"/abs/pic.png", "http://host/dir/", "/abs/pic.png"},
        {"a//b.png", "/base/", "/base/a/b.png"},
        {"", "/base/", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Path::resolvePath(QLatin1String(c.reference), QLatin1String(c.base)), QLatin1String(c.expected))
            << c.reference << " against " << c.base;
    // With no base the current folder takes its place.
    EXPECT_EQ(Path::resolvePath(QStringLiteral("pic.png"), QString()), QDir::currentPath() + QStringLiteral("/pic.png"));
}

TEST(Path, PartsOfAReference)
{
    // The split works on the last separator and the last dot. Without a dot, as in C:/x/README,
    // the whole text counts as a folder and the name parts are empty. A query is not cut off, so
    // b.png?x=1 has the extension png?x=1 but the base name b.
    const struct {
        const char *text;
        const char *extension;
        const char *fileName;
        const char *baseName;
        const char *localDirectory;
    } cases[] = {
        {"C:/x/s.ztx", "ztx", "s.ztx", "s", "C:/x/"},
        {"C:\\x\\s.ztx", "ztx", "s.ztx", "s", "C:\\x\\"},
        {"C:/x/README", "", "", "", "C:/x/README"},
        {"C:/x/a.b.ztx", "ztx", "a.b.ztx", "a.b", "C:/x/"},
        {"http://h/b.png?x=1", "png?x=1", "b.png?x=1", "b", "http://h/"},
        {"s.ztx", "ztx", "s.ztx", "s", ""},
    };
    for (const auto &c : cases) {
        const QString text = QLatin1String(c.text);
        EXPECT_EQ(Path::getFileExtension(text), QLatin1String(c.extension)) << c.text;
        EXPECT_EQ(Path::getFileName(text), QLatin1String(c.fileName)) << c.text;
        EXPECT_EQ(Path::getBaseName(text), QLatin1String(c.baseName)) << c.text;
        EXPECT_EQ(Path::getLocalDirectory(text), QLatin1String(c.localDirectory)) << c.text;
    }
    // A separator at the very start does not count as having a directory.
    EXPECT_FALSE(Path::hasDirectory(QStringLiteral("/s.ztx")));
    EXPECT_TRUE(Path::hasDirectory(QStringLiteral("C:/s.ztx")));
}

TEST(Path, GetDirectory)
{
    NotificationRecorder recorder;
    // Here, unlike in getLocalDirectory, the query and fragment do not end up in the result. A
    // last part without a dot is taken for a folder and returned as it stands, with no slash
    // added.
    EXPECT_EQ(Path::getDirectory(QStringLiteral("http://host/d/s.ztx?k=1#top")), QStringLiteral("http://host/d/"));
    EXPECT_EQ(Path::getDirectory(QStringLiteral("http://host/dir")), QStringLiteral("http://host/dir"));
    EXPECT_EQ(Path::getDirectory(QStringLiteral("http://host/d/lib.old")), QStringLiteral("http://host/d/"));
    EXPECT_EQ(Path::getDirectory(QStringLiteral("C:/x/s.ztx")), QStringLiteral("C:/x/"));
    EXPECT_EQ(Path::getDirectory(QStringLiteral("/home/u/s.ztx")), QStringLiteral("/home/u/"));
    EXPECT_EQ(recorder.count(), 0);

    // A bare file name has no directory: the result is empty and exactly one notification is
    // raised, while the five calls before raised none.
    EXPECT_EQ(Path::getDirectory(QStringLiteral("s.ztx")), QString());
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_EQ(recorder.all().first()->code(), 46);
    EXPECT_TRUE(recorder.all().first()->text().startsWith(QStringLiteral("Zentrel Error: fIsFullPath failed, Line ")));
}

TEST(Path, ExtensionClasses)
{
    // The flags are independent: .zen is legacy, encrypted and a script at once, while .dat is
    // legacy but no script. The .ZTXC row shows that case does not matter.
    const struct {
        const char *path;
        bool current, legacy, encrypted, script;
    } cases[] = {
        {"a.ztx", true, false, false, true},   {"a.ZTXC", true, false, true, true},
        {"a.ztdat", true, false, false, false}, {"a.ztdatc", true, false, true, false},
        {"a.exp", false, true, false, true},   {"a.zen", false, true, true, true},
        {"a.dat", false, true, false, false},  {"a.txt", false, false, false, false},
    };
    for (const auto &c : cases) {
        const QString path = QLatin1String(c.path);
        EXPECT_EQ(Path::isCurrentFormatFile(path), c.current) << c.path;
        EXPECT_EQ(Path::isLegacyFile(path), c.legacy) << c.path;
        EXPECT_EQ(Path::isEncryptedFile(path), c.encrypted) << c.path;
        EXPECT_EQ(Path::isScriptFile(path), c.script) << c.path;
    }
}

TEST(Path, UrlsOnServiceHostsHaveLowerCasePaths)
{
    // The setting names the domain, and its subdomains match as well. Only the path is lowered
    // there: ?Q=A keeps its case, and so does the path on a foreign host.
    setSettingValue(SettingKey::ServiceDomains, QStringLiteral("svc.test"));
    EXPECT_EQ(Path::toHttpUrl(QStringLiteral("https://www.svc.test/Scripts/Test.ZTX?Q=A")),
              QStringLiteral("https://www.svc.test/scripts/test.ztx?Q=A"));
    EXPECT_EQ(Path::toHttpUrl(QStringLiteral("https://other.test/Scripts/Test.ZTX")),
              QStringLiteral("https://other.test/Scripts/Test.ZTX"));
    EXPECT_EQ(Path::toUrl(QStringLiteral("http://svc.test/A.png")).path(), QStringLiteral("/a.png"));
    EXPECT_TRUE(Path::toUrl(QStringLiteral("/x/a.png")).isLocalFile());
    EXPECT_TRUE(Path::toUrl(QString()).isEmpty());
}

TEST(Path, BuildingTexts)
{
    // A slash is added when the folder does not end in one, and the name's own leading slash is
    // kept, hence the double slash. An empty folder therefore gives /a.
    EXPECT_EQ(Path::joinPath(QStringLiteral("C:/out/"), QStringLiteral("/a.ztdat")), QStringLiteral("C:/out//a.ztdat"));
    EXPECT_EQ(Path::joinPath(QStringLiteral("C:\\out"), QStringLiteral("a.ztdat")), QStringLiteral("C:/out/a.ztdat"));
    EXPECT_EQ(Path::joinPath(QString(), QStringLiteral("a")), QStringLiteral("/a"));
    EXPECT_EQ(Path::removeInvalidFileNameChars(QString::fromUtf8("a<b>:c\"d/e\\f|g?h*i j.k \xc3\xa9")),
              QString::fromUtf8("abcdefghi j.k \xc3\xa9"));
    // The separator added is the kind the text already uses. A text with none, such as "name",
    // gives no hint and stays as it is.
    QString folder = QStringLiteral("C:\\x");
    Path::ensureTrailingSeparator(folder);
    EXPECT_EQ(folder, QStringLiteral("C:\\x\\"));
    folder = QStringLiteral("name");
    Path::ensureTrailingSeparator(folder);
    EXPECT_EQ(folder, QStringLiteral("name"));
}

TEST(Path, ReadLocalFileWithLimitAndAnyCase)
{
    QTemporaryDir dir;
    const QByteArray hundred(100, 'x');
    QFile file(dir.filePath(QStringLiteral("Data.ZTX")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(hundred);
    // Closing flushes QFile's buffer; before that, the reads below could find fewer than 100
    // bytes.
    file.close();

    QByteArray bytes;
    // A limit of 10 cuts the 100 bytes to 10, 0 means no limit, and a limit beyond the end gives
    // the whole file. A shortened read still returns true.
    EXPECT_TRUE(Path::readLocalFile(bytes, file.fileName(), 10));
    EXPECT_EQ(bytes.size(), 10);
    EXPECT_TRUE(Path::readLocalFile(bytes, file.fileName(), 0));
    EXPECT_EQ(bytes, hundred);
    EXPECT_TRUE(Path::readLocalFile(bytes, file.fileName(), 500));
    EXPECT_EQ(bytes, hundred);
    // The file on disk is Data.ZTX, so on a case-sensitive file system this passes only through a
    // search that ignores case.
    EXPECT_TRUE(Path::readLocalFile(bytes, dir.filePath(QStringLiteral("data.ztx"))));
    EXPECT_EQ(bytes, hundred);

    NotificationRecorder recorder;
    // An empty path fails silently, while a path that cannot be found fails with one notification.
    EXPECT_FALSE(Path::loadFile(bytes, QString()));
    EXPECT_EQ(recorder.count(), 0);
    EXPECT_FALSE(Path::loadFile(bytes, dir.filePath(QStringLiteral("other.ztx"))));
    EXPECT_EQ(recorder.count(), 1);
    EXPECT_TRUE(lastFileErrorText().endsWith(QStringLiteral("(Error code: 5)")));
}
