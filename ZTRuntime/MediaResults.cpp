// Media results: the files captures write during a run, named after the data file, the subject,
// the time and what the run is doing, and queued for upload.
#include "ResultsManager.h"

#include "DataManager.h"
#include "DataFile.h"
#include "Environment.h"
#include "Event.h"
#include "Notification.h"
#include "Path.h"
#include "RunInfo.h"
#include "Script.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace zentrel {

namespace {

// "_block_trial" while a trial runs, "_block_name" while only a block runs, else "_expt".
QString mediaContext(const Script *script)
{
    // With no script the context is a lone underscore, so the file name still ends in one.
    if (!script)
        return QStringLiteral("_");
    // The trial is asked first so that the block is used only between trials. The cast gives null
    // for no trial and for one that is not an Event, and both fall through to the block. Block 2,
    // trial 15 gives "_2_15".
    if (auto *trial = dynamic_cast<Event *>(script->currentTrial()))
        return QStringLiteral("_%1_%2").arg(trial->blockNumber()).arg(trial->trialNumber());
    if (PropertyBag *block = script->currentBlock())
        return QStringLiteral("_%1_%2").arg(script->currentBlockNumber()).arg(block->name());
    PropertyBag *expt = script->currentExpt();
    return QStringLiteral("_%1").arg(expt ? expt->name() : QString());
}

// Null when the script, its data element or the data file is absent, so callers test the result
// before use.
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
    // Hyphens instead of colons keep the stamp valid in a file name. Nothing below looks for an
    // existing file, so the milliseconds are what keep two captures of one trial apart.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss-zzz"));
    const RunInfoPointer run = RunInfo::current();
    // The subject id becomes part of a file name; a slash left in it would point into another
    // folder. "a/b" becomes "ab".
    const QString subject = Path::removeInvalidFileNameChars(run ? run->subjectId : QString());
    DataFile *dataFile = currentDataFile(script);
    QString base;
    if (isDesktopMode())
        base = dataFile && !dataFile->path().isEmpty() ? QFileInfo(dataFile->path()).absolutePath() : QDir::currentPath();
    else
        base = _pendingDirectory;
    // Only the last suffix is dropped: "study.v2.ztdat" gives "study.v2". Without a data file this
    // stays empty and the name starts with an underscore.
    QString dataName;
    if (dataFile) {
        const QFileInfo info(dataFile->fileName());
        dataName = info.suffix().isEmpty() ? dataFile->fileName() : info.completeBaseName();
    }
    const QString context = mediaContext(script);
    // The four texts are filled in by one call, so a "%1" inside a data file name or subject is
    // not taken for a placeholder.
    fileName = QStringLiteral("%1_%2_%3%4").arg(dataName, subject, stamp, context);
    const QString fullName = QStringLiteral("%1.%2").arg(fileName, extension);

    QDir folder(QDir(base).filePath(subfolder));
    const QString folderPath = folder.absolutePath();
    // An existing entry of this name skips the creation even when it is a plain file, which the
    // isDir test below turns away.
    if (!QFileInfo::exists(folderPath) && !QDir().mkpath(folderPath)) {
        postErrorText(QStringLiteral("Failed to create output directory: '%1'").arg(folderPath));
        return false;
    }
    // Taken after mkpath, so that the tests below see the folder as it is now.
    const QFileInfo info(folderPath);
    if (!info.isDir()) {
        postErrorText(QStringLiteral("Output directory is not a directory: '%1'").arg(folderPath));
        return false;
    }
    if (!info.isWritable()) {
        postErrorText(QStringLiteral("Output directory is not a writable: '%1'").arg(folderPath));
        return false;
    }
    // On Unix a folder needs execute permission before files inside it can be opened.
    if (!info.isExecutable()) {
        postErrorText(QStringLiteral("Can not access output directory: '%1'").arg(folderPath));
        return false;
    }
    if (!info.isReadable()) {
        postErrorText(QStringLiteral("Can not access output directory: '%1'").arg(info.absoluteFilePath()));
        return false;
    }
    // The two paths are set only on success, while fileName is already filled when a folder test
    // fails.
    outputPath = QDir(folderPath).absoluteFilePath(fullName);
    relativePath = subfolder + QLatin1Char('/') + fullName;
    qDebug().noquote() << QStringLiteral("initializeMediaFilePath(outputFullPath=%1, %2, %3, %4, %5) whereweat=%6")
                              .arg(outputPath, fileName, relativePath, subfolder, extension, context);
    return true;
}

// Names the capture, records it as a result and hands back the path to write to; the media itself
// is not written here. Both outputs keep their old values when naming or the upload address fails.
bool ResultsManager::addMediaFile(ZTDataFilePointer &result, QString &outputPath, const QString &scriptFileName,
                                  const QString &subfolder, const QString &extension)
{
    QString path;
    QString fileName;
    QString relativePath;
    if (!initializeMediaFilePath(path, fileName, relativePath, subfolder, extension))
        return false;
    const bool desktop = isDesktopMode();
    QUrl url;
    // A desktop run has no experiment id and nothing to upload to: its captures stay beside
    // the data file.
    if (!desktop && !buildUploadUrl(_baseUrl, scriptFileName, subfolder, fileName, extension, url))
        return false;
    // In a desktop run the url is still empty here; the result takes a request in both modes.
    const QNetworkRequest request = createBaseRequest(url, extension);
    qDebug().noquote() << QStringLiteral("addMediaFile() url=") + url.toString();
    result = ZTDataFilePointer::create(fileName, relativePath, scriptFileName, subfolder, extension,
                                       QDateTime::currentDateTime(), _baseUrl, request, RunInfo::current(), true);
    // The entry stays in the list even when the save below returns false.
    _mediaResults.append(result);
    outputPath = path;
    return desktop || result->save();
}

} // namespace zentrel
