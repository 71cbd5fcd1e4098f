// Media results: the files captures write during a run, named after the data file, the subject,
// the time and what the run is doing, and queued for upload.
#include "net/ResultsManager.h"

#include "flow/Block.h"
#include "data/DataFile.h"
#include "data/DataManager.h"
#include "app/Environment.h"
#include "flow/Event.h"
#include "questions/Instruct.h"
#include "script/Notification.h"
#include "net/Path.h"
#include "data/RunInfo.h"
#include "script/Script.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace zentrel {

namespace {

// What the script is doing: "_block_trial" while a trial runs; while instruction pages show,
// "_block_trial_event_page" in a block, else "_event_page"; "_block_name" while only a block
// runs; else "_expt". With none of them (no expt either) there is no context.
QString mediaContext(const Script *script)
{
    if (!script)
        return QString();
    if (auto *trial = dynamic_cast<Event *>(script->currentTrial()))
        return QStringLiteral("_%1_%2").arg(trial->blockNumber()).arg(trial->trialNumber());
    PropertyBag *block = script->currentBlock();
    const auto *instruct = dynamic_cast<const Instruct *>(script->instructElement());
    if (instruct && instruct->isShowingPages()) {
        if (block) {
            const auto *running = dynamic_cast<const Block *>(block);
            return QStringLiteral("_%1_%2_%3_%4")
                .arg(script->currentBlockNumber())
                .arg(running ? running->currentTrialNumber() : 0)
                .arg(instruct->ownerName(), instruct->currentPageName());
        }
        return QStringLiteral("_%1_%2").arg(instruct->ownerName(), instruct->currentPageName());
    }
    if (block)
        return QStringLiteral("_%1_%2").arg(script->currentBlockNumber()).arg(block->name());
    if (PropertyBag *expt = script->currentExpt())
        return QStringLiteral("_%1").arg(expt->name());
    return QString();
}

DataFile *currentDataFile(const Script *script)
{
    DataManager *data = script ? script->dataElement() : nullptr;
    return data ? data->dataFile() : nullptr;
}

} // namespace

bool ResultsManager::initializeMediaFilePath(QString &outputPath, QString &fileName, QString &relativePath,
                                             const QString &subfolder, const QString &extension)
{
    const Script *script = Script::current();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss-zzz"));
    const RunInfoPointer run = RunInfo::current();
    const QString subject = Path::removeInvalidFileNameChars(run ? run->subjectId : QString());
    DataFile *dataFile = currentDataFile(script);
    QString base;
    if (isDesktopMode()) {
        base = desktopResultFolder();
    } else {
        // Never a stand-in folder: the state file points into the pending "files" folder.
        if (!pendingFolderAvailable(QStringLiteral("addMediaFile")))
            return false;
        base = _pendingDirectory;
    }
    QString dataName;
    if (dataFile) {
        const QFileInfo info(dataFile->fileName());
        dataName = info.suffix().isEmpty() ? dataFile->fileName() : info.completeBaseName();
    }
    const QString context = mediaContext(script);
    fileName = QStringLiteral("%1_%2_%3%4").arg(dataName, subject, stamp, context);
    const QString fullName = QStringLiteral("%1.%2").arg(fileName, extension);

    QDir folder(QDir(base).filePath(subfolder));
    const QString folderPath = folder.absolutePath();
    if (!QFileInfo::exists(folderPath) && !QDir().mkpath(folderPath)) {
        postErrorText(QStringLiteral("Failed to create output directory: '%1'").arg(folderPath));
        return false;
    }
    const QFileInfo info(folderPath);
    if (!info.isDir()) {
        postErrorText(QStringLiteral("Output directory is not a directory: '%1'").arg(folderPath));
        return false;
    }
    if (!info.isWritable()) {
        postErrorText(QStringLiteral("Output directory is not a writable: '%1'").arg(folderPath));
        return false;
    }
    if (!info.isExecutable()) {
        postErrorText(QStringLiteral("Can not access output directory: '%1'").arg(folderPath));
        return false;
    }
    if (!info.isReadable()) {
        postErrorText(QStringLiteral("Can not access output directory: '%1'").arg(info.absoluteFilePath()));
        return false;
    }
    // In the web modes the capture folders lie inside the owner-only pending folder.
    if (!isDesktopMode())
        QFile::setPermissions(folderPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    outputPath = QDir(folderPath).absoluteFilePath(fullName);
    relativePath = subfolder + QLatin1Char('/') + fullName;
    qDebug().noquote() << QStringLiteral("initializeMediaFilePath(outputFullPath=%1, %2, %3, %4, %5) whereweat=%6")
                              .arg(outputPath, fileName, relativePath, subfolder, extension, context);
    return true;
}

bool ResultsManager::addMediaFile(ZTDataFilePointer &result, QString &outputPath, const QString &scriptFileName,
                                  const QString &subfolder, const QString &extension)
{
    const bool desktop = isDesktopMode();
    // A run whose data goes to a URL of its own sends its media there too; a capture without
    // a host to go to does not run.
    QUrl base = _baseUrl;
    if (!desktop && base.isEmpty()) {
        const RunInfoPointer run = RunInfo::current();
        if (run && Path::getPathType(run->dataUrl) >= 2)
            base = QUrl(run->dataUrl, QUrl::TolerantMode);
    }
    if (!desktop && (!base.isValid() || base.host().isEmpty()))
        return false;
    QString path;
    QString fileName;
    QString relativePath;
    if (!initializeMediaFilePath(path, fileName, relativePath, subfolder, extension))
        return false;
    QUrl url;
    // A desktop run has no experiment id and nothing to upload to: its captures stay beside
    // the data file, and its pass reports them.
    if (!desktop && !buildUploadUrl(base, scriptFileName, subfolder, fileName, extension, url))
        return false;
    const QNetworkRequest request = createBaseRequest(url, extension);
    qDebug().noquote() << QStringLiteral("addMediaFile() url=") + url.toString(QUrl::RemoveQuery);
    result = ZTDataFilePointer::create(fileName, relativePath, scriptFileName, subfolder, extension,
                                       QDateTime::currentDateTime(), desktop ? QUrl() : base, request,
                                       RunInfo::current(), true);
    _mediaResults.append(result);
    outputPath = path;
    return desktop || result->save();
}

} // namespace zentrel
