/*
 * Keeps a folder of decoded sound files and names new ones in it. The constructor picks the folder
 * and then empties it of *.pcmap files, and the destructor empties it again.
 */
#include "media/SoundPlayerBase.h"

#include "app/Environment.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <atomic>

namespace zentrel {

namespace {

std::atomic<int> s_cacheCounter{0};

} // namespace

SoundPlayerBase::SoundPlayerBase()
{
    const QDir parent = tempDirectoryOrSystemTemp();
    QDir folder;
    _cacheFolder = ensureSubdirectory(parent, QStringLiteral("SP"), folder) ? folder : parent;
    removeCacheFiles();
}

SoundPlayerBase::~SoundPlayerBase() { removeCacheFiles(); }

void SoundPlayerBase::removeCacheFiles()
{
    const QFileInfoList files = _cacheFolder.entryInfoList({QStringLiteral("*.pcmap")}, QDir::Files | QDir::System);
    for (const QFileInfo &file : files)
        QFile::remove(file.filePath());
}

QString SoundPlayerBase::nextCachePath()
{
    QString application = QCoreApplication::applicationName().simplified();
    // Blanks are dropped from the name: "My App" gives "MyApp_0.pcmap" for the first file, then
    // "MyApp_1.pcmap".
    application.remove(QLatin1Char(' '));
    return _cacheFolder.filePath(QStringLiteral("%1_%2.pcmap").arg(application).arg(s_cacheCounter++));
}

} // namespace zentrel
