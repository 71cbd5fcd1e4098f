// The process-wide queue of the results one run produces for the data service: their pending
// records, the bodies written into the pending folder, the upload URLs and requests, and the
// upload pass at the end of every script (at most five requests in flight, parts of 4 MiB on
// the service hosts). Whatever a pass does not upload stays in the pending folder.
#pragma once

#include "data/ZTDataFile.h"
#include "net/ZTNetworkPendingState.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkReply;

namespace zentrel {

class ResultsManager : public QObject
{
    Q_OBJECT
public:
    // Reads the current run information for the default upload address.
    ResultsManager();
    // Aborts the uploads still in flight; their late completions find no manager and do
    // nothing, and every result keeps its files for the pending-data manager.
    ~ResultsManager() override;

    static ResultsManager *instance();
    static int maxParallelUploads() { return 5; }

    // "https://" + home server + "/zentrel6/uploaddata"; empty in desktop mode or when the run's
    // data URL is http or https.
    QUrl baseUrl() const { return _baseUrl; }

    bool createTemporaryResult(ZTDataFilePointer &result, const QString &dataUrl, const QString &scriptFileName,
                               const QString &folder, const QString &fileName, const QString &tempFileName,
                               const QString &extension);
    bool createResult(ZTDataFilePointer &result, const QString &scriptFileName, const QString &folder,
                      const QString &fileName, const QString &tempFileName, const QString &extension,
                      const QUrl &baseUrl, const QNetworkRequest &request);
    // Writes the (possibly compressed) body durably, then the state file. In the desktop mode
    // the body goes beside the data file and nothing is prepared for an upload.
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
    // An uploaded result's files: the state file first, so that a body that cannot be deleted
    // is never sent again.
    bool deleteResultFiles(const ZTDataFilePointer &result);

    bool buildUploadUrl(const QUrl &base, const QString &scriptFileName, const QString &folder,
                        const QString &fileName, const QString &extension, QUrl &url) const;
    QNetworkRequest createBaseRequest(const QUrl &url, const QString &extension) const;
    QNetworkRequest createUploadRequest(const QUrl &url, const QString &extension, QByteArray &body,
                                        bool &compressed) const;
    static QString mimeTypeForExtension(const QString &extension);
    static bool isCompressible(const QString &extension);

    QList<ZTDataFilePointer> dataResults() const { return _dataResults; }
    QList<ZTDataFilePointer> mediaResults() const { return _mediaResults; }
    bool hasQueuedDataResults() const { return !_dataResults.isEmpty(); }
    bool hasQueuedMediaResults() const { return !_mediaResults.isEmpty(); }
    // One upload pass, waited for in a local event loop. A script inside a batch passes
    // dataOnly: its media results wait for the pass of the top-level script.
    bool processResults(bool dataOnly);
    QList<ZTDataFilePointer> sortedBySize(const QList<ZTDataFilePointer> &results);
    void scheduleNextUpload();
    int uploadsInFlight() const { return _currentUploads.size(); }
    // Empty when the pending "files" folder cannot be used; nothing is stored then.
    QString pendingDirectory() const { return _pendingDirectory; }

    Q_INVOKABLE zentrel::ZTNetworkPendingPointer uploadForReply(QNetworkReply *reply) const;

signals:
    void done();

public slots:
    void startNextUpload();
    void handleUploadFinished(zentrel::ZTDataFilePointer dataFile, int chunk, QNetworkReply *reply);
    void handleUploadError(zentrel::ZTDataFilePointer dataFile, int chunk, QNetworkReply *reply, QString message);

private:
    void queue(const ZTDataFilePointer &result);
    bool pendingFolderAvailable(const QString &what);
    // Desktop mode: the folder of the running script's data file, else the current folder.
    QString desktopResultFolder() const;
    void removeUpload(QNetworkReply *reply);
    void completeCapturedBody(const ZTDataFilePointer &result);

    QUrl _baseUrl;
    QString _pendingDirectory;
    QString _wantedPendingDirectory;  // named in the error when it cannot be used
    QList<ZTDataFilePointer> _dataResults;
    QList<ZTDataFilePointer> _mediaResults;
    QList<ZTDataFilePointer> _results;
    QList<ZTNetworkPendingPointer> _currentUploads;
    int _uploadIndex = -1;
    bool _starting = false;  // an error reported while a request starts is handled by the start
    QString _startError;      // the text of that error
};

} // namespace zentrel

Q_DECLARE_METATYPE(zentrel::ZTDataFilePointer)
