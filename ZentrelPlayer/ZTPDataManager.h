// The results that wait in the pending folder: loaded from their state files, ordered for
// upload (the system's own kinds first, oldest first), shown newest first as the Data page's
// rows, and uploaded one request at a time with a pause between requests.
#pragma once

#include "data/ZTDataFile.h"
#include "net/ZTNetworkPendingState.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QDir>
#include <QList>
#include <QSet>
#include <QSharedPointer>
#include <QUrl>

class QNetworkReply;

namespace zentrel {

class ZTPDataManager : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Roles { CreatedRole = Qt::UserRole, SubjectIdRole, StatusRole, BytesSentRole, BytesTotalRole };

    // The state record with the player's own upload bookkeeping, kept under "player".
    class DataFile : public ZTDataFile
    {
    public:
        DataFile() = default;
        bool fromJson(const QJsonObject &json) override;
        bool toJson(QJsonObject &json) const override;
        bool normalizeUploadHeaders();
        void log(bool withLocalName, const QString &text) const;
        QString logText(bool withLocalName) const;
        int firstAttempts() const { return attempts.value(0); }

        QDateTime lastUploadAttempt;
        QString lastAttemptMessage;
        QList<int> attempts{0};
        // Set when the state file was rewritten at load (tests read it).
        bool savedAtLoad = false;
    };
    using DataFilePointer = QSharedPointer<DataFile>;

    explicit ZTPDataManager(QObject *parent = nullptr);
    ~ZTPDataManager() override;

    bool loadPendingDataFiles();
    DataFilePointer dataFile(const QModelIndex &index) const;
    bool removeDataFile(const DataFilePointer &file);
    bool deleteDataFile(const DataFilePointer &file);
    bool sendFiles(const QModelIndexList &indexes, QList<QUrl> &urls, QList<DataFilePointer> &files);
    void refreshRow(const DataFilePointer &file);
    void refreshRows(const QModelIndexList &indexes);
    static void log(const QString &text);

    void startUploads();
    void stopUploads();
    bool isRunning() const { return _running; }
    bool isUploading() const { return _running || _currentUpload; }
    QList<DataFilePointer> allData() const { return _allData; }
    QList<DataFilePointer> visibleData() const { return _visibleData; }
    // The pause between requests; tests shorten it.
    void setUploadPauseMs(int ms) { _pauseMs = ms; }
    int uploadPauseMs() const { return _pauseMs; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

signals:
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);
    void runningChanged(bool running);
    void allDataCountChanged();
    void loadComplete();

public slots:
    void startLoad();
    void startNextUpload();
    void handleUploadProgress(qint64 bytesSent, qint64 bytesTotal);

private:
    DataFilePointer findNextUpload(int tier);
    void scheduleNextUpload();
    void handleUploadFinished(const DataFilePointer &file, int chunk, QNetworkReply *reply);
    void handleUploadError(const DataFilePointer &file, int chunk, QNetworkReply *reply, const QString &text);
    // Saves the record's state file only while the record is in the list.
    bool saveListed(const DataFilePointer &file);
    void setRunning(bool running);
    // A state file that does not load: named with its reason and what happens to its files.
    void reportUnloadable(const QString &name, const DataFile &file);

    QList<DataFilePointer> _allData;
    QList<DataFilePointer> _visibleData;
    QDir _pendingDir;
    QDir _pendingFilesDir;
    ZTNetworkPendingPointer _currentUpload;
    DataFilePointer _currentFile;
    DataFilePointer _lastFailedFile;
    qint64 _bytesSent = 0;
    qint64 _bytesTotal = 0;
    bool _running = false;
    int _pauseMs = 5000;
    QSet<QString> _reportedUnloadable;
};

} // namespace zentrel
