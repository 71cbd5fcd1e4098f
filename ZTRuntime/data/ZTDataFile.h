// The persisted upload state of one result bound for a server: which data file it is, the
// request that uploads it, the run that made it and how far its upload in parts has come. It
// lives as a JSON state file in the pending folder beside its body, so a result survives the
// program's end. Failures answer false and keep their text in lastError().
#pragma once

#include "data/RunInfo.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

#include <functional>

namespace zentrel {

enum ChunkState { ChunkUnsent = 0, ChunkSending = 1, ChunkFailed = 2, ChunkDone = 3 };

class ZTDataFile
{
public:
    ZTDataFile();
    ZTDataFile(const QString &fileName, const QString &tempFileName, const QString &scriptFileName,
               const QString &folder, const QString &extension, const QDateTime &created,
               const QUrl &baseUrl, const QNetworkRequest &request, const RunInfoPointer &runInfo,
               bool visible);
    virtual ~ZTDataFile();

    // Subclasses add keys of their own and call these.
    virtual bool fromJson(const QJsonObject &json);
    virtual bool toJson(QJsonObject &json) const;

    bool load(const QString &stateFilePath);
    // Written durably (temporary, fsync, rename), mode 0600.
    bool save();
    bool stateFilePath(QString &path) const;
    QString pendingFileName() const;
    qint64 bodySize() const;

    void setCompressed(bool on) { _compressed = on; }
    bool isUncompressed() const { return !_compressed; }
    bool isCompressed() const { return _compressed; }
    void setRequest(const QNetworkRequest &request) { _request = request; }
    bool usesServiceHost() const;

    bool setMaxChunkSize(qint64 size);
    qint64 partOffset(int part) const { return qint64(part) * _maxChunkSize; }
    QNetworkRequest createPartRequest(int part) const;
    int nextUnsentChunk() const;
    int nextPendingChunk() const;
    bool hasUnsentChunks() const { return nextUnsentChunk() >= 0; }
    bool allChunksUploaded() const;
    void setChunkState(int part, ChunkState state);

    bool removeDataFile();
    bool removeStateFile();
    bool remove();
    // For a result whose every part was uploaded: the state file first, then the body sent, so
    // a body that cannot be deleted is left behind unnamed and never sent again. The plain form
    // of a compressed body goes by removeDataFile.
    bool removeUploaded();
    // Tests make a body deletion fail: the hook answers true for a path that must not go.
    static void setBodyRemovalFailureForTesting(std::function<bool(const QString &path)> fails);

    QString fileName() const { return _fileName; }
    QString tempFileName() const { return _tempFileName; }
    QString extension() const { return _extension; }
    QString folder() const { return _folder; }
    QString scriptFileName() const { return _scriptFileName; }
    QDateTime created() const { return _created; }
    QUrl baseUrl() const { return _baseUrl; }
    QNetworkRequest request() const { return _request; }
    RunInfoPointer runInfo() const { return _runInfo; }
    QString lastError() const { return _lastError; }
    qint64 maxChunkSize() const { return _maxChunkSize; }
    QList<ChunkState> chunkStates() const { return _chunks; }
    bool isVisible() const { return _visible; }

private:
    bool pendingFilesFolder(QString &folder) const;
    void warnNoFolder() const;

    QString _fileName;
    QString _tempFileName;
    QString _extension;
    QString _folder;
    QString _scriptFileName;
    QDateTime _created;
    QUrl _baseUrl;
    QNetworkRequest _request;
    RunInfoPointer _runInfo;
    mutable QString _lastError;
    qint64 _maxChunkSize = 0;
    QList<ChunkState> _chunks{ChunkUnsent};
    bool _compressed = false;
    bool _visible = false;
};

using ZTDataFilePointer = QSharedPointer<ZTDataFile>;

} // namespace zentrel
