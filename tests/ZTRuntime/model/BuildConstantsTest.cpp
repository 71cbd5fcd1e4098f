/*
 * Pins the build texts, the mapping between file extensions and FileKind values, the service paths
 * and the log folder, so a change to one of them must be made here too. Kinds are checked in both
 * directions, from path or extension to kind and from kind back to its extension.
 */
#include "model/BuildConstants.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStandardPaths>

using namespace zentrel;
using build::FileKind;

TEST(BuildConstants, VersionAndCompileStamps)
{
    EXPECT_STREQ(build::versionText, "6.6.1");
    EXPECT_STREQ(build::buildText, "6581");
    EXPECT_STREQ(build::configurationText, "Release");
    // The value changes with the build, so the check covers just its shape. The class before the
    // last day digit admits a blank, because a one-digit day is padded, as in "Jan  5".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z][a-z]{2} [ 123]\\d \\d{4}$")).match(build::releaseDate()).hasMatch())
        << build::releaseDate().toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(build::releaseTime()).hasMatch())
        << build::releaseTime().toStdString();
}

TEST(BuildConstants, FileKindsBySuffix)
{
    // The text behind the last dot decides and case is ignored: "a.ztx.bak" is judged by "bak" and
    // gives None, and "ztx" has no dot and gives None.
    const struct {
        const char *path;
        FileKind kind;
    } cases[] = {
        {"A.ZTX", FileKind::PlainScript},
        {"/x/y/run.ztxc", FileKind::EncryptedScript},
        {"bundle.ZtZip", FileKind::Package},
        {"out.ztdat", FileKind::PlainData},
        {"out.ztdatc", FileKind::EncryptedData},
        {"old.exp", FileKind::OldScript},
        {"old.zen", FileKind::OldEncrypted},
        {"old.dat", FileKind::OldData},
        {"audit.log", FileKind::Audit},
        {"a.ztx.bak", FileKind::None},
        {"ztx", FileKind::None},
        {"a.ztxx", FileKind::None},
        {"", FileKind::None},
    };
    for (const auto &c : cases)
        EXPECT_EQ(int(build::fileKindOfPath(QString::fromUtf8(c.path))), int(c.kind)) << c.path;
    EXPECT_EQ(build::fileKindOfExtension(QStringLiteral("ZTX")), FileKind::PlainScript);
    // The argument is the bare extension. A leading dot is not stripped, so ".ztx" matches
    // nothing.
    EXPECT_EQ(build::fileKindOfExtension(QStringLiteral(".ztx")), FileKind::None);

    // The bare and dotted forms are one text each way round.
    for (int k = int(FileKind::PlainScript); k <= int(FileKind::Audit); ++k) {
        // The loop walks the enumerators by number, so a kind placed after Audit would go
        // unchecked.
        const FileKind kind = FileKind(k);
        EXPECT_EQ(build::dottedExtension(kind), QLatin1Char('.') + build::extension(kind));
        EXPECT_EQ(build::fileKindOfExtension(build::extension(kind)), kind);
    }
    EXPECT_EQ(build::dottedExtension(FileKind::PlainScript), QStringLiteral(".ztx"));
    EXPECT_TRUE(build::extension(FileKind::None).isEmpty());
    EXPECT_TRUE(build::dottedExtension(FileKind::None).isEmpty());
}

TEST(BuildConstants, ServicePathsAndLogLocation)
{
    EXPECT_STREQ(build::uploadDataPath, "/zentrel6/uploaddata");
    EXPECT_STREQ(build::errorReportPath, "/zentrel6/errorreport");
    EXPECT_STREQ(build::playerWebPagePath, "/web/player");
    EXPECT_STREQ(build::logTimeStampFormat, "yyyy-MM-ddThh:mm:ss.zzz");
    EXPECT_EQ(build::logFolderPath(),
              QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Zentrel/Logs"));
}
