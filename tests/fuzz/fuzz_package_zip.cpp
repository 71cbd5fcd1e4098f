// libFuzzer target for script packages: an archive opened and extracted as the test library
// does with a downloaded package; nothing may land outside the target folder.
#include "data/UnZipFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace zentrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QTemporaryDir dir;
    const QString zipPath = QDir(dir.path()).filePath(QStringLiteral("package.zip"));
    const QString target = QDir(dir.path()).filePath(QStringLiteral("out"));
    {
        QFile file(zipPath);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    UnZipFile zip;
    if (zip.open(zipPath, QString())) {
        (void)zip.extractAll(target, false);
        zip.close();
    }
    // Only the archive and the target folder are in the temporary folder.
    const QStringList entries = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        if (entry != QLatin1String("package.zip") && entry != QLatin1String("out"))
            std::abort();
    }
    return 0;
}
