/*
 * Runs the helpers of Path against tables of texts, real files in temporary folders and a local
 * web server. The first cases work on text alone: the type of a path, resolving it against a base,
 * and splitting it into parts. The file cases set up their files with writeBytes and read results
 * back with contents, while a NotificationRecorder and lastFileErrorText separate failures that
 * are reported from those that just leave a text. The ServedPaths cases start a server over a
 * folder of their own, trust its certificate authority through the settings, and read the server's
 * request log to see what was really sent.
 */
#include "net/Path.h"

#include "app/Environment.h"
#include "script/Notification.h"
#include "platform/Settings.h"
#include "script/Util.h"
#include "platform/Computer.h"
#include "support/NotificationRecorder.h"
#include "support/PinnedWallClock.h"
#include "support/QtPrinters.h"
#include "support/StandinServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

using namespace zentrel;

// Type 0 is the empty text, 2 is http and 3 is https, whatever the case of the scheme. The other
// texts here, ftp, file and about: among them, are type 1. The empty text still counts as local.
TEST(Path, PathTypes)
{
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

// Backslashes become slashes and dot parts are folded for local results, so ..\pic.png against
// C:/exp/sub/ gives C:/exp/pic.png. A full http reference passes through untouched, even with ..
// in it, and an absolute local path wins over a web base. A web base works with or without its
// last slash, and an empty reference stays empty instead of turning into the base.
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
    // An empty base means the current directory of the process.
    EXPECT_EQ(Path::resolvePath(QStringLiteral("pic.png"), QString()), QDir::currentPath() + QStringLiteral("/pic.png"));
}

// The split goes by the last separator and the last dot, so a.b.ztx has the base name a.b. A last
// part without a dot is taken for a folder: C:/x/README has no file name, and its directory is the
// whole text. A query is not cut off here and stays in both the extension and the file name.
TEST(Path, PartsOfAReference)
{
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
    // A slash in first place with nothing before it does not count as a directory.
    EXPECT_FALSE(Path::hasDirectory(QStringLiteral("/s.ztx")));
    EXPECT_TRUE(Path::hasDirectory(QStringLiteral("C:/s.ztx")));
}

TEST(Path, GetDirectory)
{
    NotificationRecorder recorder;
    // The query and the fragment are dropped before the file name is cut off.
    EXPECT_EQ(Path::getDirectory(QStringLiteral("http://host/d/s.ztx?k=1#top")), QStringLiteral("http://host/d/"));
    // A last part without a dot is taken for a directory and comes back unchanged, with no slash
    // added. One with a dot is cut off as a file, whatever its extension.
    EXPECT_EQ(Path::getDirectory(QStringLiteral("http://host/dir")), QStringLiteral("http://host/dir"));
    EXPECT_EQ(Path::getDirectory(QStringLiteral("http://host/d/lib.old")), QStringLiteral("http://host/d/"));
    EXPECT_EQ(Path::getDirectory(QStringLiteral("C:/x/s.ztx")), QStringLiteral("C:/x/"));
    EXPECT_EQ(Path::getDirectory(QStringLiteral("/home/u/s.ztx")), QStringLiteral("/home/u/"));
    EXPECT_EQ(recorder.count(), 0);

    // A bare name has no directory to give: the result is empty and one error with code 46 is
    // raised. The comparison stops at the word Line, so the number after it may change.
    EXPECT_EQ(Path::getDirectory(QStringLiteral("s.ztx")), QString());
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_EQ(recorder.all().first()->code(), 46);
    EXPECT_TRUE(recorder.all().first()->text().startsWith(QStringLiteral("Zentrel Error: fIsFullPath failed, Line ")));
}

// The classes overlap: .zen is legacy, encrypted and a script at once, and .ztdatc is current and
// encrypted but no script. In this table no extension is both current and legacy. The case of the
// extension makes no difference, as a.ZTXC shows.
TEST(Path, ExtensionClasses)
{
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
    setSettingValue(SettingKey::ServiceDomains, QStringLiteral("svc.test"));
    EXPECT_EQ(Path::toHttpUrl(QStringLiteral("https://www.svc.test/Scripts/Test.ZTX?Q=A")),
              QStringLiteral("https://www.svc.test/scripts/test.ztx?Q=A"));
    EXPECT_EQ(Path::toHttpUrl(QStringLiteral("https://other.test/Scripts/Test.ZTX")),
              QStringLiteral("https://other.test/Scripts/Test.ZTX"));
    EXPECT_EQ(Path::toUrl(QStringLiteral("http://svc.test/A.png")).path(), QStringLiteral("/a.png"));
    EXPECT_TRUE(Path::toUrl(QStringLiteral("/x/a.png")).isLocalFile());
    EXPECT_TRUE(Path::toUrl(QString()).isEmpty());
}

// Plain paths and the different spellings of a file URL must end up as the same kind of URL. An
// escape in a file URL is decoded, so a%20b.png names the file "a b.png" on disk.
TEST(Path, LocalTextsBecomeOneFileUrl)
{
    const struct {
        const char *text;
        const char *url;
        const char *localFile;
    } cases[] = {
        {"/x/a.png", "file:///x/a.png", "/x/a.png"},
        {"/x/a b.png", "file:///x/a b.png", "/x/a b.png"},
        {"file:///x/a.png", "file:///x/a.png", "/x/a.png"},
        {"FILE:///x/a.png", "file:///x/a.png", "/x/a.png"},
        // resolvePath cleans a file URL's slashes to one.
        {"file:/x/a.png", "file:///x/a.png", "/x/a.png"},
        {"file:///C:/x/a.png", "file:///C:/x/a.png", "/C:/x/a.png"},
        {"file:///x/a%20b.png", "file:///x/a b.png", "/x/a b.png"},
    };
    for (const auto &c : cases) {
        const QUrl url = Path::toUrl(QLatin1String(c.text));
        EXPECT_TRUE(url.isLocalFile()) << c.text;
        // toString shows an encoded space as a space, so the expected URLs are written with plain
        // spaces.
        EXPECT_EQ(url.toString(), QLatin1String(c.url)) << c.text;
        EXPECT_EQ(url.toLocalFile(), QLatin1String(c.localFile)) << c.text;
    }
}

TEST(Path, BuildingTexts)
{
    // joinPath puts one slash between its parts but does not strip a slash the name brings along,
    // hence the double one here. Backslashes in the folder are turned round, and an empty folder
    // gives a path at the root.
    EXPECT_EQ(Path::joinPath(QStringLiteral("C:/out/"), QStringLiteral("/a.ztdat")), QStringLiteral("C:/out//a.ztdat"));
    EXPECT_EQ(Path::joinPath(QStringLiteral("C:\\out"), QStringLiteral("a.ztdat")), QStringLiteral("C:/out/a.ztdat"));
    EXPECT_EQ(Path::joinPath(QString(), QStringLiteral("a")), QStringLiteral("/a"));
    // Nine characters are taken out and nothing is put in their place; the space, the dot and the
    // accented letter stay.
    EXPECT_EQ(Path::removeInvalidFileNameChars(QString::fromUtf8("a<b>:c\"d/e\\f|g?h*i j.k \xc3\xa9")),
              QString::fromUtf8("abcdefghi j.k \xc3\xa9"));
    // The separator added is the kind the text already uses, here a backslash. A text with no
    // separator, such as name, gives nothing to go by and is left as it is.
    QString folder = QStringLiteral("C:\\x");
    Path::ensureTrailingSeparator(folder);
    EXPECT_EQ(folder, QStringLiteral("C:\\x\\"));
    folder = QStringLiteral("name");
    Path::ensureTrailingSeparator(folder);
    EXPECT_EQ(folder, QStringLiteral("name"));
}

// The limit cuts the result without making the read fail: 10 gives the first 10 of the 100 bytes.
// A limit of 0 means no limit, and one beyond the end, such as 500, gives the whole file.
TEST(Path, ReadLocalFileWithLimitAndAnyCase)
{
    QTemporaryDir dir;
    const QByteArray hundred(100, 'x');
    QFile file(dir.filePath(QStringLiteral("Data.ZTX")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(hundred);
    file.close();

    QByteArray bytes;
    EXPECT_TRUE(Path::readLocalFile(bytes, file.fileName(), 10));
    EXPECT_EQ(bytes.size(), 10);
    EXPECT_TRUE(Path::readLocalFile(bytes, file.fileName(), 0));
    EXPECT_EQ(bytes, hundred);
    EXPECT_TRUE(Path::readLocalFile(bytes, file.fileName(), 500));
    EXPECT_EQ(bytes, hundred);
    // The file on disk is Data.ZTX; on a file system that tells case apart this succeeds only if
    // the lookup ignores case.
    EXPECT_TRUE(Path::readLocalFile(bytes, dir.filePath(QStringLiteral("data.ztx"))));
    EXPECT_EQ(bytes, hundred);

    NotificationRecorder recorder;
    // An empty path fails silently, while a missing file is also reported. The recorder is made
    // after the successful reads, so its count belongs to these two calls.
    EXPECT_FALSE(Path::loadFile(bytes, QString()));
    EXPECT_EQ(recorder.count(), 0);
    EXPECT_FALSE(Path::loadFile(bytes, dir.filePath(QStringLiteral("other.ztx"))));
    EXPECT_EQ(recorder.count(), 1);
    EXPECT_TRUE(lastFileErrorText().endsWith(QStringLiteral("(Error code: 5)")));
}

namespace pathtest {

// Makes the folders in between, so a name such as d/file.txt works in an empty folder. The file is
// closed on return, so the bytes can be read at once through the path handed back.
QString writeBytes(const QString &folder, const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(folder).filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// A file that cannot be opened and an empty file both give an empty array, so tests that need to
// know a file is absent ask QFile::exists instead.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList errorTexts(const NotificationRecorder &recorder)
{
    QStringList texts;
    for (const NotificationRef &n : recorder.all())
        texts << n->text();
    return texts;
}

// The stand-in with its test CA trusted and 127.0.0.1 as the service host.
class ServedPaths : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestCertificates::instance().isValid());
        // The server hands out its root folder under /files, so this file is requested as
        // /files/d/file.txt.
        writeBytes(root.path(), QStringLiteral("d/file.txt"), QByteArray("0123456789abcdefghij"));
        StandinServer::Options options;
        options.certificate = TestCertificates::instance().serverCertificate();
        options.key = TestCertificates::instance().serverKey();
        server.reset(new StandinServer(root.path(), options));
        ASSERT_TRUE(server->isRunning());
        setSettingValue(SettingKey::NetworkCaCertificates, TestCertificates::instance().caFile());
        // Paths on a service host are lower-cased when a URL is built, so the names served in
        // these tests are written in lower case.
        setSettingValue(SettingKey::ServiceDomains, QStringLiteral("127.0.0.1"));
    }
    // Adds one for each HEAD among the logged requests for the path. The log runs on through a
    // test, so the expected numbers grow from row to row.
    int headsFor(const QString &path) const
    {
        int count = 0;
        for (const QJsonObject &entry : server->requestsFor(path))
            count += entry.value(QLatin1String("method")).toString() == QLatin1String("HEAD");
        return count;
    }

    // Declared before the server, so it is destroyed after it: the folder still exists while the
    // server shuts down.
    QTemporaryDir root;
    std::unique_ptr<StandinServer> server;
};

} // namespace pathtest

using namespace pathtest;

TEST(Path, DefaultUserAgent)
{
    // The text is fixed at its first use in the process, under the program mode of that moment,
    // which an earlier case of the same process may have chosen: the product name is that mode's.
    const QString agent = Path::defaultUserAgent();
    // Just the fixed start and end are compared, because the product name between them depends on
    // the mode at first use.
    EXPECT_TRUE(agent.startsWith(QStringLiteral("Mozilla/5.0 (compatible; "))) << agent.toStdString();
    EXPECT_TRUE(agent.endsWith(QStringLiteral("/6.6.1; %1)").arg(Computer::osName()))) << agent.toStdString();
    EXPECT_EQ(Path::defaultUserAgent(), agent);
    EXPECT_TRUE(productNameAndVersion().endsWith(QStringLiteral("/6.6.1")));
}

TEST(Path, WriteFileReplacesWholeOrNotAtAll)
{
    QTemporaryDir dir;
    const QString path = writeBytes(dir.path(), QStringLiteral("out.txt"), "old contents");
    NotificationRecorder recorder;
    // Both bad arguments are refused before the file is touched. Empty content counts as an error
    // rather than a way to empty a file, so the old contents are still there afterwards.
    struct Case {
        QString path;
        QByteArray bytes;
        const char *lastError;
    } cases[] = {
        {QString(), "x", "No Path Specified."},
        {path, QByteArray(), "Empty Content."},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(Path::writeFile(c.path, c.bytes));
        EXPECT_EQ(lastFileErrorText(), QLatin1String(c.lastError));
    }
    EXPECT_EQ(recorder.count(), 0) << "argument errors only set the text";
    EXPECT_EQ(contents(path), QByteArray("old contents"));

    EXPECT_TRUE(Path::writeFile(path, "new"));
    EXPECT_EQ(contents(path), QByteArray("new"));

    // A folder that cannot take the temporary file: the old file stays as it was.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const bool writable = QFileInfo(dir.path()).isWritable();  // root writes anyway
    // The result is kept and checked further down, so that the folder's permissions are restored
    // even when the check fails. Without write permission the later steps and the removal of the
    // folder would fail.
    const bool written = Path::writeFile(path, "would be cut");
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!writable) {
        EXPECT_FALSE(written);
        EXPECT_EQ(contents(path), QByteArray("new"));
        // This is the first notification of the test, since the argument errors above raised none.
        EXPECT_EQ(recorder.count(), 1);
        EXPECT_FALSE(lastFileErrorText().isEmpty());
    }
    // A missing folder: no file appears.
    EXPECT_FALSE(Path::writeFile(dir.filePath(QStringLiteral("none/x.txt")), "x"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none/x.txt"))));

    // The first call creates the file and the second adds to its end.
    EXPECT_TRUE(Path::appendToFile(dir.filePath(QStringLiteral("log.txt")), "a"));
    EXPECT_TRUE(Path::appendToFile(dir.filePath(QStringLiteral("log.txt")), "b"));
    EXPECT_EQ(contents(dir.filePath(QStringLiteral("log.txt"))), QByteArray("ab"));
    // /dev/full is the Linux device that can be opened but answers writes with a disk-full error,
    // so success must not be judged by the open alone.
    EXPECT_FALSE(Path::appendToFile(QStringLiteral("/dev/full"), "x")) << "the flush meets the full disk";
}

TEST(Path, DataDirectoriesAndExistence)
{
    QTemporaryDir dir;
    NotificationRecorder recorder;
    // The last part has a dot, so it is taken for a file name: the folders above it are made, but
    // the file is not. Without a dot, as in whole/path, the last part becomes a folder too.
    EXPECT_TRUE(Path::makeDataDirectory(dir.filePath(QStringLiteral("out/a/b/data.ztdat"))));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("out/a/b"))).isDir());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("out/a/b/data.ztdat"))));
    EXPECT_TRUE(Path::makeDataDirectory(dir.filePath(QStringLiteral("whole/path"))));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("whole/path"))).isDir());
    const QString blocked = writeBytes(dir.path(), QStringLiteral("file"), "x");
    // A plain file stands where a folder is needed, so nothing below it can be made.
    EXPECT_FALSE(Path::makeDataDirectory(blocked + QStringLiteral("/sub/data.ztdat")));
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_EQ(recorder.all().first()->text(),
              QStringLiteral("Failed to create data output directory: '%1/sub/'").arg(blocked));

    writeBytes(dir.path(), QStringLiteral("Script.ZTX"), "x");
    struct Case {
        const char *name;
        bool exists;
    } cases[] = {{"Script.ZTX", true}, {"script.ztx", true}, {"SCRIPT.ztx", true}, {"other.ztx", false}};
    // fileExists finds Script.ZTX under other spellings of its case, in keeping with the read of
    // local files.
    for (const Case &c : cases)
        EXPECT_EQ(Path::fileExists(dir.filePath(QLatin1String(c.name))), c.exists) << c.name;
    EXPECT_FALSE(Path::fileExists(QString()));
    EXPECT_TRUE(Path::pathExists(dir.filePath(QStringLiteral("out"))));
    EXPECT_TRUE(Path::directoryExists(dir.filePath(QStringLiteral("out"))));
    EXPECT_FALSE(Path::directoryExists(blocked));
    // Asking whether a file can be created must leave no file behind, and a missing parent folder
    // means no.
    EXPECT_TRUE(Path::canCreateFile(dir.filePath(QStringLiteral("new.txt"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("new.txt"))));
    EXPECT_FALSE(Path::canCreateFile(dir.filePath(QStringLiteral("none/new.txt"))));
    // The size is given because a one-argument QByteArray stops at the first NUL and would drop
    // the byte being tested. The NUL that ends a C string literal does not count as part of the
    // bytes.
    EXPECT_TRUE(Path::isNulTerminated(QByteArray("a\0", 2)));
    EXPECT_FALSE(Path::isNulTerminated(QByteArray()));
    EXPECT_FALSE(Path::isNulTerminated("a"));
    // Redirects count as success: the line is drawn between 399 and 400.
    EXPECT_TRUE(Path::isHttpSuccessStatus(399));
    EXPECT_FALSE(Path::isHttpSuccessStatus(400));
}

// Each file once, in name order without case, and a link back up the tree ends its branch.
TEST(Path, FindFilesRecursiveEndsAtLinkLoops)
{
    QTemporaryDir dir;
    const QString a = writeBytes(dir.path(), QStringLiteral("a.ZTX"), "x");
    const QString b = writeBytes(dir.path(), QStringLiteral("sub/b.ztxc"), "x");
    writeBytes(dir.path(), QStringLiteral("sub/notes.txt"), "x");
    // This link leads back to the top folder and would send a plain walk round for ever. The next
    // one, again, offers a second way to sub/b.ztxc, which must still be listed once.
    ASSERT_TRUE(QFile::link(dir.path(), dir.filePath(QStringLiteral("sub/up"))));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("sub")), dir.filePath(QStringLiteral("again"))));
    QStringList paths;
    Path::findFilesRecursive(dir.path(), {".zen", ".exp", ".ztx", ".ztxc"}, paths);
    // Compared as canonical paths, since the temporary folder may itself be reached through a
    // link. The name a.ZTX is matched by .ztx, so the extension is compared without case.
    EXPECT_EQ(paths, QStringList({QFileInfo(a).canonicalFilePath(), QFileInfo(b).canonicalFilePath()}));
    // An empty folder name adds nothing, and the list passed in is not cleared: the two earlier
    // paths remain.
    Path::findFilesRecursive(QString(), {".ztx"}, paths);
    EXPECT_EQ(paths.size(), 2);
}

// The existence cache on the pinned wall clock: 10 s apart one HEAD, 61 s apart two; a missing
// file is never cached and is reported, unless any reply counts.
TEST_F(ServedPaths, ExistenceOverHttp)
{
    PinnedWallClock clock;
    const QString file = QStringLiteral("/files/d/file.txt");
    // The rows build on one another and must keep their order: heads is the total for that path so
    // far. The missing file goes 1, 2, 3 because each question asks the server again; in the last
    // row its 404 is a reply, so it counts as existing and is not reported.
    struct Case {
        const char *path;
        qint64 advance;
        bool anyReply;
        bool exists;
        int heads;
        bool reported;
    } cases[] = {
        {"/files/d/file.txt", 0, false, true, 1, false},
        {"/files/d/file.txt", 10, false, true, 1, false},
        {"/files/d/file.txt", 61, false, true, 2, false},
        {"/files/d/none.txt", 0, false, false, 1, true},
        {"/files/d/none.txt", 0, false, false, 2, true},
        {"/files/d/none.txt", 0, true, true, 3, false},
    };
    for (const Case &c : cases) {
        clock.advanceSeconds(c.advance);
        // A new recorder for each row keeps the report of one row from being counted in the next.
        NotificationRecorder recorder;
        const QString path = QLatin1String(c.path);
        EXPECT_EQ(Path::fileExistsHttp(server->tlsUrl(path), QString(), QString(), c.anyReply), c.exists) << c.path;
        EXPECT_EQ(headsFor(path), c.heads) << c.path << " +" << c.advance;
        const QStringList texts = errorTexts(recorder);
        // The report names the address, never the function that asked.
        EXPECT_EQ(!texts.isEmpty() && texts.first().endsWith(QStringLiteral(" in the existence check of ") + server->tlsUrl(path)),
                  c.reported)
            << texts.join('|').toStdString();
    }
    EXPECT_TRUE(Path::fileExists(server->url(file)));
    // pathExists is content with a reply of any status, even 404, while fileExists needs the file
    // to be there.
    EXPECT_TRUE(Path::pathExists(server->url(QStringLiteral("/status/404"))));
}

TEST_F(ServedPaths, DownloadsAndPostsOverHttp)
{
    QByteArray bytes;
    const QString url = server->tlsUrl(QStringLiteral("/files/d/file.txt"));
    // A limit of 0 fetches the whole file; with 10 the download gives the first ten of the twenty
    // bytes and still succeeds.
    EXPECT_TRUE(Path::loadFileHttp(bytes, url, QString(), QString(), 0, false));
    EXPECT_EQ(bytes, QByteArray("0123456789abcdefghij"));
    EXPECT_TRUE(Path::loadFileHttp(bytes, url, QString(), QString(), 10, true));
    EXPECT_EQ(bytes, QByteArray("0123456789"));
    NotificationRecorder recorder;
    EXPECT_FALSE(Path::loadFile(bytes, server->url(QStringLiteral("/files/d/none.txt"))));
    EXPECT_EQ(lastFileErrorText(), QStringLiteral("Error transferring: 404 - Not Found"));

    struct Case {
        QByteArray body;
        QStringList accepted;
        const char *accept;
    } cases[] = {
        {"a,b\r\n", {}, "*/*"},
        {QByteArray(), {"text/html", "text/plain"}, "text/html, text/plain"},
    };
    for (const Case &c : cases) {
        QByteArray reply;
        EXPECT_TRUE(Path::postFileHttp(QUrl(server->url(QStringLiteral("/upload/post"))), reply, QStringLiteral("x.csv"),
                                       c.body, QStringLiteral("text/csv"), c.accepted));
        // Both rows post to the same address, so the last entry in the log is the one for this
        // row.
        const QJsonObject entry = server->requestsFor(QStringLiteral("/upload/post")).last();
        const QJsonObject headers = entry.value(QLatin1String("headers")).toObject();
        EXPECT_EQ(headers.value(QLatin1String("accept")).toString(), QLatin1String(c.accept));
        EXPECT_EQ(headers.value(QLatin1String("content-encoding")).toString(), QStringLiteral("gzip"));
        EXPECT_EQ(headers.value(QLatin1String("content-type")).toString(), QStringLiteral("text/csv"));
        // The length is that of the body as sent, after compression, so it is compared with the
        // size of the compressed text and not with the five bytes of the original.
        const int sent = entry.value(QLatin1String("bodyLength")).toInt();
        if (!c.body.isEmpty())
            EXPECT_EQ(sent, gzCompress(c.body, -1).size());
        // A gzip header alone takes ten bytes, so a longer body means that something follows it.
        EXPECT_GT(sent, 10) << "an empty body is still a gzip stream";
        EXPECT_FALSE(reply.isEmpty());
    }
}

TEST_F(ServedPaths, ScriptTextOverHttps)
{
    // The two escaped bytes are the UTF-8 form of the letter U+00E4. The text read back must hold
    // that single character, which shows that the script is decoded as UTF-8.
    writeBytes(root.path(), QStringLiteral("s/script.ztx"), "<text t>\n/items = (\"\xc3\xa4\")\n</text>\n");
    QString text;
    EXPECT_TRUE(Path::readScriptText(text, server->tlsUrl(QStringLiteral("/files/s/script.ztx")), QString()));
    EXPECT_EQ(text, QStringLiteral("<text t>\n/items = (\"\u00e4\")\n</text>\n"));
    NotificationRecorder recorder;
    const QString missing = server->tlsUrl(QStringLiteral("/files/s/none.ztx"));
    EXPECT_FALSE(Path::readScriptText(text, missing, QString()));
    // The whole list is searched instead of its first entry, so other reports of the same failure
    // may come before the one that names the address.
    bool named = false;
    for (const NotificationRef &n : recorder.all())
        named = named || (n->code() == 16 && n->text().startsWith(QStringLiteral("Unable to open file '%1'.").arg(missing)));
    EXPECT_TRUE(named);
}
