// The player's library of tests, most recently used first: one JSON file per test plus the
// order file "tests.json", shown as a four-column table; and the one-at-a-time queue of script
// package downloads that make a test available offline.
#pragma once

#include "net/ZTNetworkPendingState.h"

#include <QAbstractTableModel>
#include <QDir>
#include <QList>
#include <QPointer>

namespace zentrel {

class ZTPTest;

class ZTPTestManager : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ZTPTestManager(QObject *parent = nullptr);
    ~ZTPTestManager() override;

    bool loadTests();
    bool saveTestList();
    bool addTest(ZTPTest *test);
    int findTest(int accountId, const QString &experimentId, bool cachedOnly) const;
    ZTPTest *testAt(int row) const;
    int indexOf(ZTPTest *test) const;
    bool moveTest(int from, int to);
    QString scriptLocation(ZTPTest *test) const;
    int count() const { return _tests.size(); }
    QDir testsDir() const { return _testsDir; }
    QDir scriptsDir() const { return _scriptsDir; }

    void log(ZTPTest *test, const QString &message);
    void stopDownloads();
    void cancelCurrentDownload();
    bool queueDownload(int row);
    bool isBusy() const;
    // The package of a numeric experiment, fetched and waited for when a run needs it; false
    // with the failure shown (unless boxes answer themselves) when it cannot be had.
    bool downloadAndWait(ZTPTest *test);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The request of one package download (URL with its query and key).
    static QUrl downloadUrl(const ZTPTest *test);

signals:
    void cacheFailed(const QString &message, bool displayError);
    void cacheFailed(const QString &message);
    void loadComplete();

public slots:
    void startLoad();

protected slots:
    void testChanged(ZTPTest *test);
    void cacheComplete();
    void handleCacheFailed(const QString &message, bool displayError);
    void handleCacheFailed(const QString &message);
    void startNextDownload();
    void logWarning(ZTPTest *test, const QString &message);

private:
    void connectTest(ZTPTest *test);
    bool isQueued(ZTPTest *test) const;

    QList<ZTPTest *> _tests;
    QDir _testsDir;
    QDir _scriptsDir;
    QPointer<ZTPTest> _currentDownload;
    ZTNetworkPendingPointer _currentDownloadState;
    QList<QPointer<ZTPTest>> _downloadQueue;
    // The test whose package downloadAndWait waits for, and how it ended.
    QPointer<ZTPTest> _awaited;
    int _awaitedOutcome = 0;  // 0 running, 1 cached, -1 failed
};

} // namespace zentrel
