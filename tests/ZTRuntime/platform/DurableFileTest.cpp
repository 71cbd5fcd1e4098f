// Replacing a file whole: the new contents, or on a write cut short (a full disk) the old ones,
// never a torn file.
#include "platform/DurableFile.h"

#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace zentrel;

namespace durable_file_test {

// A file that can't be opened reads as empty, so comparing with non-empty contents also proves
// that the file exists.
QByteArray readWhole(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace durable_file_test

using namespace durable_file_test;

TEST(DurableFile, AWriteCutShortKeepsTheOldContentsWhole)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("state.json"));
    QString error;
    ASSERT_TRUE(replaceFileDurably(path, "{\"old\": true}", true, error)) << error.toStdString();
    // With the third argument true, neither group nor others may read the new file.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    const QByteArray large(8192, 'n');
    // Starts as true, so the false expected below can only come from the call.
    bool replaced = true;
    {
        // 8192 bytes can't fit under a limit of 100. The limit is held only for this block, since
        // the last replacement writes the same 8192 bytes and must succeed.
        const FileSizeLimit fullDisk(100);
        ASSERT_TRUE(fullDisk.isHeld());
        replaced = replaceFileDurably(path, large, true, error);
    }
    EXPECT_FALSE(replaced);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readWhole(path), QByteArray("{\"old\": true}"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("state.json")})
        << "the cut temporary is gone";

    // The earlier failure must not block a later replacement of the same path.
    ASSERT_TRUE(replaceFileDurably(path, large, false, error)) << error.toStdString();
    EXPECT_EQ(readWhole(path), large);
}
