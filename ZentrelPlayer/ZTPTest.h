// One test of the player's library: an experiment on the web service (account and experiment
// id), the run parameters of its latest launch link, its run history (the table model's rows)
// and where its script package lies in the cache. Stored as one JSON file.
#pragma once

#include "script/RunArguments.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonObject>
#include <QList>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>

namespace zentrel {

class ZTPTestRun
{
public:
    ZTPTestRun();
    ZTPTestRun(const QString &subjectId, const QString &groupId, const QString &sessionId,
               const QString &version, const QDateTime &when);

    QString subjectId() const { return d->subjectId; }
    QString groupId() const { return d->groupId; }
    QString sessionId() const { return d->sessionId; }
    QString version() const { return d->version; }
    QDateTime when() const { return d->when; }

    QJsonObject toJson() const;
    // False when subject, group, version or time is missing.
    static bool fromJson(const QJsonObject &json, ZTPTestRun &run);

private:
    struct Data : QSharedData {
        QString subjectId, groupId, sessionId, version;
        QDateTime when;
    };
    QSharedDataPointer<Data> d;
};

class ZTPTest : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ZTPTest(QObject *parent = nullptr);
    ZTPTest(int accountId, const QString &experimentId, const QString &groupId, const QString &subjectId,
            const QString &sessionId, const QString &monkeyMode, const QString &finishPage,
            const QString &homeServer, const QString &windowMode, const QString &dataUrl,
            QObject *parent = nullptr);
    // The launch settings are those of kLaunchSettings.
    ZTPTest(int accountId, const QString &experimentId, const QString &groupId, const QString &subjectId,
            const QString &sessionId, const RunArguments &launch, QObject *parent = nullptr);

    void updateFromLaunchUrl(const QString &groupId, const QString &subjectId, const QString &sessionId,
                             const RunArguments &launch);
    void setRunIds(const QString &groupId, const QString &subjectId, const QString &sessionId);
    void setValueStyle(int style);
    // A numeric experiment's script is known once its package is in the cache: the one script
    // file at the top of the package names the script and the experiment. Without exactly one,
    // problem (when given) says so.
    bool adoptPackageScript(const QString &cacheRoot, QString *problem = nullptr);

    int accountId() const { return _accountId; }
    QString experimentName() const { return _experimentName; }
    QString scriptName() const { return _scriptName; }
    QString scriptUrl() const { return _scriptUrl; }
    QString experimentId() const { return _experimentId; }
    QString homeServer() const { return _launch.homeServer; }
    QString windowMode() const { return _launch.windowMode; }
    QString dataUrl() const { return _launch.dataUrl; }
    QString monkeyMode() const { return _launch.monkeyMode; }
    // The plain pass phrase; never logged or shown.
    QString encryptionKey() const { return _encryptionKey; }
    QString finishPage() const { return _launch.finishPage; }
    QString finishPageSubjectId() const { return _finishPageSubjectId; }
    QString finishPageGroupId() const { return _finishPageGroupId; }
    QString finishPageSessionId() const { return _finishPageSessionId; }
    QString scriptHash() const { return _scriptHash; }
    int valueStyle() const { return _valueStyle; }
    QList<ZTPTestRun> runHistory() const { return _runHistory; }
    bool hasNumericExperimentId() const;

    QString lastSubjectId() const;
    QString lastGroupId() const;
    QString lastSessionId() const;
    QString lastVersion() const;
    QDateTime lastRunTime() const;
    QDateTime downloaded() const { return _downloaded; }
    bool isMonkeyMode() const;
    bool isOnServiceHost() const;
    bool localScriptExists() const;
    QString localScriptPath() const;
    QString localScriptDir() const;
    QString scriptFileName() const;
    QString finalFinishPage(const QString &groupId, const QString &subjectId, const QString &sessionId) const;
    // The arguments of this test's next run: its own fields and its newest run's ids; the run
    // entry's script location, finish page and offline flag are the player's to set.
    RunArguments runArguments() const;
    QString logText(bool full) const;

    QString cacheName() const;
    QString stateFileName() const;
    QString cacheDirectory(const QString &cacheRoot) const;
    bool attachLocalScript(const QString &cacheRoot);
    bool cacheComplete(const QString &cacheRoot);
    bool clearCache(const QString &cacheRoot);
    bool deleteStateFile(const QString &folder);

    bool load(const QString &path);
    bool save(const QString &folder);

    static QString computeScriptHash(const QString &experimentId, int accountId, const QString &finishPage);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

signals:
    void changed(ZTPTest *test);
    void warning(ZTPTest *test, const QString &message);

private:
    void deriveScriptNameAndUrl();
    void insertRun(const QString &groupId, const QString &subjectId, const QString &sessionId);

    int _accountId = -1;
    QString _experimentName;
    QString _scriptName;
    QString _scriptUrl;
    QString _experimentId;
    RunArguments _launch;  // the launch settings of the latest launch link only
    QString _encryptionKey;
    QString _finishPageSubjectId;
    QString _finishPageGroupId;
    QString _finishPageSessionId;
    QString _scriptHash;
    QList<ZTPTestRun> _runHistory;
    QDateTime _downloaded;
    QFileInfo _localScriptFI;
    int _valueStyle = 0;
};

} // namespace zentrel
