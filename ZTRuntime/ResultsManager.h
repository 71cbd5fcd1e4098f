// The process-wide queue of the results one run produces for the data service: their pending
// records, the bodies written into the pending folder, the upload URLs and requests.
// First form: the upload passes (processResults and its callbacks) are still missing; results
// wait in the pending folder for the player.
#pragma once

#include "ZTDataFile.h"

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

namespace zentrel {

class ResultsManager
{
public:
    // Reads the current run information for the default upload address.
    ResultsManager();
    ~ResultsManager();
    ResultsManager(const ResultsManager &) = delete;
    ResultsManager &operator=(const ResultsManager &) = delete;

    static ResultsManager *instance();

    // "https://" + home server + "/zentrel6/uploaddata"; empty in desktop mode or when the run's
    // data URL is http or https.
    QUrl baseUrl() const { return _baseUrl; }

    bool createTemporaryResult(ZTDataFilePointer &result, const QString &dataUrl, const QString &scriptFileName,
                               const QString &folder, const QString &fileName, const QString &tempFileName,
                               const QString &extension);
    bool createResult(ZTDataFilePointer &result, const QString &scriptFileName, const QString &folder,
                      const QString &fileName, const QString &tempFileName, const QString &extension,
                      const QUrl &baseUrl, const QNetworkRequest &request);
    // Writes the (possibly compressed) body durably, then the state file.
    bool storePendingResult(const ZTDataFilePointer &result, QByteArray body);
    // Deletes the state file and takes the record off the queues; the body stays.
    bool discardResult(const ZTDataFilePointer &result);
    // A media file a capture is about to write (MediaResults.cpp): names it, makes its folder
    // and queues its record; outputPath is where the capture writes. In the desktop mode the
    // file goes beside the data file and no state file is kept.
    bool addMediaFile(ZTDataFilePointer &result, QString &outputPath, const QString &scriptFileName,
                      const QString &subfolder, const QString &extension);
    bool initializeMediaFilePath(QString &outputPath, QString &fileName, QString &relativePath,
                                 const QString &subfolder, const QString &extension);
    QList<ZTDataFilePointer> mediaResults() const { return _mediaResults; }
    bool deleteResultFiles(const ZTDataFilePointer &result);

    bool buildUploadUrl(const QUrl &base, const QString &scriptFileName, const QString &folder,
                        const QString &fileName, const QString &extension, QUrl &url) const;
    QNetworkRequest createBaseRequest(const QUrl &url, const QString &extension) const;
    QNetworkRequest createUploadRequest(const QUrl &url, const QString &extension, QByteArray &body,
                                        bool &compressed) const;
    static QString mimeTypeForExtension(const QString &extension);
    static bool isCompressible(const QString &extension);

    QList<ZTDataFilePointer> dataResults() const { return _dataResults; }
    bool hasQueuedDataResults() const { return !_dataResults.isEmpty(); }
    bool hasQueuedMediaResults() const { return !_mediaResults.isEmpty(); }
    // First form: queues nothing and uploads nothing yet (the results wait in the pending
    // folder); counts its calls and keeps the last dataOnly for the run's callers.
    bool processResults(bool dataOnly)
    {
        ++_processCount;
        _lastDataOnly = dataOnly;
        return true;
    }
    int processCount() const { return _processCount; }
    bool lastDataOnly() const { return _lastDataOnly; }
    QString pendingDirectory() const { return _pendingDirectory; }

private:
    void queue(const ZTDataFilePointer &result);

    QUrl _baseUrl;
    QString _pendingDirectory;
    QList<ZTDataFilePointer> _dataResults;
    QList<ZTDataFilePointer> _mediaResults;
    QList<ZTDataFilePointer> _results;
    int _processCount = 0;
    bool _lastDataOnly = false;
};

} // namespace zentrel
