/*
 * Holds the tests behind a four-column table model and mirrors them to disk: a state file for each
 * test in one folder, and an order file that lists cache names. Loading reads the state files
 * first and then arranges them by the order file; adding, moving and removing rows write the order
 * file again. Ticking the first column feeds the download queue, and _currentDownload and
 * _downloadQueue together decide what that column shows. loadTests has to succeed before tests are
 * added, changed or removed, because it sets the two folders that saving and cache clearing are
 * given.
 */
#include "ZTPTestManager.h"

#include "ZTPApplication.h"
#include "ZTPTest.h"

#include "app/Environment.h"
#include "script/Util.h"
#include "platform/DurableFile.h"
#include "net/ZTNetwork.h"

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTimer>

namespace zentrel {

namespace {
// The order matches the column cases in data(). columnCount's 4 and headerData's upper limit of 3
// are written out separately, so a new column has to be added in all of these places.
const char *const kColumnTitles[] = {"Offline", "Name", "Last run", "Downloaded"};
const char kTestListName[] = "tests.json";
} // namespace

ZTPTestManager::ZTPTestManager(QObject *parent) : QAbstractTableModel(parent)
{
    // Queued, so the handler runs from the event loop after the emitting code has returned. The
    // download callbacks rely on this: they emit the failure first and still close and remove the
    // zip before the cache folder is cleared or a message box opens.
    connect(this, qOverload<const QString &, bool>(&ZTPTestManager::cacheFailed), this,
            qOverload<const QString &, bool>(&ZTPTestManager::handleCacheFailed), Qt::QueuedConnection);
}

ZTPTestManager::~ZTPTestManager() = default;

void ZTPTestManager::startLoad()
{
    loadTests();
    // Emitted even when loadTests returned false: it tells that loading has ended, not that it
    // succeeded.
    emit loadComplete();
}

void ZTPTestManager::connectTest(ZTPTest *test)
{
    // A unique connection makes a second connectTest for the same test harmless; without it each
    // change would be saved and announced twice.
    connect(test, &ZTPTest::changed, this, &ZTPTestManager::testChanged, Qt::UniqueConnection);
    connect(test, &ZTPTest::warning, this, &ZTPTestManager::logWarning, Qt::UniqueConnection);
}

// Folder problems return false before the model is touched, so the list stays as it was. A missing
// or malformed order file is no failure: the tests then come in file order.
bool ZTPTestManager::loadTests()
{
    QDir data;
    if (!localDataDirectory(data))
        return false;
    QDir tests;
    if (!ensureSubdirectory(data, QStringLiteral("tests"), tests))
        return false;
    QDir cache;
    QDir scripts;
    if (!cacheDirectory(cache) || !ensureSubdirectory(cache, QStringLiteral("scripts"), scripts))
        return false;
    _testsDir = tests;
    _scriptsDir = scripts;
    _testsDir.setFilter(QDir::Files | QDir::Readable | QDir::NoDotAndDotDot);
    _testsDir.setNameFilters({QStringLiteral("*.json")});
    // Time alone sorts newest first, so reversed gives oldest first. The duplicate handling below
    // depends on it: of two files with the same cache name, the one met later is the newer.
    _testsDir.setSorting(QDir::Time | QDir::Reversed);

    QHash<QString, ZTPTest *> byName;
    QStringList loadOrder;
    for (const QFileInfo &file : _testsDir.entryInfoList()) {
        auto *test = new ZTPTest(this);
        if (!test->load(file.absoluteFilePath())) {
            delete test;
            continue;
        }
        test->attachLocalScript(_scriptsDir.absolutePath());
        const QString name = test->cacheName();
        // The newer file replaces the older one, and the name moves to the end of loadOrder. With
        // files A, B and a newer A, loadOrder ends as B, A and the first A is deleted.
        if (ZTPTest *earlier = byName.value(name)) {
            loadOrder.removeAll(name);
            delete earlier;
        }
        byName.insert(name, test);
        loadOrder << name;
        connectTest(test);
    }

    beginResetModel();
    _tests.clear();
    QFile list(data.absoluteFilePath(QLatin1String(kTestListName)));
    if (list.open(QIODevice::ReadOnly)) {
        QJsonParseError error;
        const QJsonDocument document = parseJsonText(list.readAll(), &error);
        if (error.error == QJsonParseError::NoError && !document.isNull()
            && document.object().value(QLatin1String("tests")).isArray()) {
            for (const QJsonValue &entry : document.object().value(QLatin1String("tests")).toArray()) {
                if (!entry.isString())
                    continue;
                // take() removes the name from the hash, so a name listed twice is placed once and
                // a name without a state file is skipped. With loadOrder A, B, C and an order file
                // of C, X, A, the table becomes C, A and then B from the loop below.
                if (ZTPTest *test = byName.take(entry.toString())) {
                    loadOrder.removeAll(entry.toString());
                    _tests.append(test);
                }
            }
        }
    }
    for (const QString &name : loadOrder)
        _tests.append(byName.value(name));
    endResetModel();
    return true;
}

bool ZTPTestManager::saveTestList()
{
    // These are the same cache names that loadTests uses as keys when it puts the rows back in
    // order.
    QJsonArray names;
    for (ZTPTest *test : _tests)
        names.append(test->cacheName());
    QJsonObject json;
    json.insert(QStringLiteral("tests"), names);
    QDir data;
    if (!localDataDirectory(data))
        return false;
    QString error;
    // The order file is replaced whole: a crash mid-write keeps the previous order.
    return replaceFileDurably(data.absoluteFilePath(QLatin1String(kTestListName)),
                              QJsonDocument(json).toJson(QJsonDocument::Indented), true, error);
}

// The new test goes to row 0 and becomes a child of the manager, which from then on owns it. The
// result tells whether the order file was written.
bool ZTPTestManager::addTest(ZTPTest *test)
{
    beginInsertRows(QModelIndex(), 0, 0);
    test->setParent(this);
    _tests.prepend(test);
    endInsertRows();
    connectTest(test);
    test->attachLocalScript(_scriptsDir.absolutePath());
    test->save(_testsDir.absolutePath());
    return saveTestList();
}

// Returns the lowest matching row, or -1. With cachedOnly, a match without a local script is
// passed over and the search goes on, so a later row can still be found.
int ZTPTestManager::findTest(int accountId, const QString &experimentId, bool cachedOnly) const
{
    for (int row = 0; row < _tests.size(); ++row) {
        const ZTPTest *test = _tests.at(row);
        if (test->accountId() != accountId || test->experimentId() != experimentId)
            continue;
        if (cachedOnly && !test->localScriptExists())
            continue;
        return row;
    }
    return -1;
}

ZTPTest *ZTPTestManager::testAt(int row) const
{
    return row >= 0 && row < _tests.size() ? _tests.at(row) : nullptr;
}

int ZTPTestManager::indexOf(ZTPTest *test) const { return test ? _tests.indexOf(test) : -1; }

// The target row counts in the list after the test has been taken out. For A, B, C, moveTest(0, 2)
// leaves B, C and inserts at 2, giving B, C, A. Views see a removal and an insertion, so a
// selection on the moved row is not carried along.
bool ZTPTestManager::moveTest(int from, int to)
{
    if (from < 0 || to < 0 || from >= _tests.size() || to >= _tests.size())
        return false;
    beginRemoveRows(QModelIndex(), from, from);
    ZTPTest *test = _tests.takeAt(from);
    endRemoveRows();
    beginInsertRows(QModelIndex(), to, to);
    _tests.insert(to, test);
    endInsertRows();
    saveTestList();
    return true;
}

QString ZTPTestManager::scriptLocation(ZTPTest *test) const
{
    if (!test)
        return QString();
    return test->localScriptExists() ? test->localScriptPath() : test->scriptUrl();
}

bool ZTPTestManager::isQueued(ZTPTest *test) const
{
    for (const QPointer<ZTPTest> &queued : _downloadQueue) {
        if (queued == test)
            return true;
    }
    return false;
}

int ZTPTestManager::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : _tests.size(); }
int ZTPTestManager::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 4; }

QVariant ZTPTestManager::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= _tests.size())
        return QVariant();
    ZTPTest *test = _tests.at(index.row());
    if (role == Qt::ToolTipRole) {
        // All six values go into one arg call, which substitutes in a single pass, so a "%2"
        // inside an experiment name stays plain text.
        QString tip = QStringLiteral("Experiment: %1\nAccount: %2\nSubject ID: %3\nGroup ID: %4\nFinish Page: %5\nVersion: %6")
                          .arg(test->experimentName(), QString::number(test->accountId()), test->lastSubjectId(),
                               test->lastGroupId(), test->finishPage(), test->lastVersion());
        if (!test->lastSessionId().isEmpty())
            tip += QStringLiteral("\nSession ID: %1").arg(test->lastSessionId());
        if (test->isMonkeyMode())
            tip += QStringLiteral("\nMonkey: %1").arg(test->monkeyMode());
        return tip;
    }
    const QLocale locale;
    switch (index.column()) {
    case 0:
        if (role != Qt::CheckStateRole)
            return QVariant();
        // A local script outranks a pending download: checked means cached, partially checked
        // means queued or downloading, unchecked means neither.
        if (test->localScriptExists())
            return Qt::Checked;
        if (_currentDownload == test || isQueued(test))
            return Qt::PartiallyChecked;
        return Qt::Unchecked;
    case 1:
        return role == Qt::DisplayRole ? QVariant(test->experimentName()) : QVariant();
    case 2:
        return role == Qt::DisplayRole ? QVariant(locale.toString(test->lastRunTime(), QLocale::ShortFormat)) : QVariant();
    case 3:
        if (role != Qt::DisplayRole || !test->localScriptExists())
            return QVariant();
        return QStringLiteral("%1").arg(locale.toString(test->downloaded(), QLocale::ShortFormat));
    default:
        return QVariant();
    }
}

bool ZTPTestManager::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0 || index.row() < 0
        || index.row() >= _tests.size())
        return false;
    if (value == data(index, role))
        return false;
    ZTPTest *test = _tests.at(index.row());
    const int state = value.toInt();
    if (state == Qt::Unchecked) {
        // Walks backwards because removeAt shifts the later entries down; the indexes still to be
        // visited stay valid.
        for (int i = _downloadQueue.size() - 1; i >= 0; --i) {
            if (_downloadQueue.at(i) == test)
                _downloadQueue.removeAt(i);
        }
        // The transfer is cancelled before the cache is cleared, so that it does not go on filling
        // a folder that was just emptied.
        if (_currentDownload == test)
            cancelCurrentDownload();
        if (!test->clearCache(_scriptsDir.absolutePath()))
            return false;
        log(test, QStringLiteral("Cleared cached test files."));
    } else if (state == Qt::PartiallyChecked || state == Qt::Checked) {
        // Packages come from the test's home server, whatever its script URL names.
        const QString homeHost = makeHttpsUrl(QStringLiteral("/"), test->homeServer()).host(QUrl::FullyDecoded);
        ZTNetwork *network = ZTNetwork::instance();
        if (test->localScriptExists() || !isServiceHost(homeHost) || !network || !network->networkReachable())
            return false;
        // Partially checked means the test is already queued or downloading, so it is not queued a
        // second time. The zero timer starts the download after setData has returned and
        // dataChanged has gone out.
        if (data(index, role).toInt() != Qt::PartiallyChecked) {
            _downloadQueue.append(test);
            QTimer::singleShot(0, this, &ZTPTestManager::startNextDownload);
        }
    }
    emit dataChanged(index, index, {role});
    return true;
}

QVariant ZTPTestManager::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section > 3
        || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return QVariant();
    return QLatin1String(kColumnTitles[section]);
}

bool ZTPTestManager::removeRows(int row, int count, const QModelIndex &parent)
{
    if (row < 0 || row + count > _tests.size())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    for (int i = 0; i < count; ++i) {
        // The same index is used on each pass because the list closes up: removing two rows from
        // row 1 of A, B, C, D takes B and then C.
        ZTPTest *test = _tests.takeAt(row);
        if (_currentDownload == test)
            cancelCurrentDownload();
        // Asked before clearCache, which would change the answer; the log line is written only
        // when there was a script to clear.
        const bool existed = test->localScriptExists();
        if (test->clearCache(_scriptsDir.absolutePath()) && existed)
            log(test, QStringLiteral("Cleared cached test files."));
        if (test->deleteStateFile(_testsDir.absolutePath()))
            log(test, QStringLiteral("Deleted test state data."));
        delete test;
    }
    endRemoveRows();
    saveTestList();
    return true;
}

Qt::ItemFlags ZTPTestManager::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= _tests.size())
        return Qt::NoItemFlags;
    Qt::ItemFlags base = QAbstractTableModel::flags(index);
    if (index.column() == 0)
        base |= Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate;
    return base;
}

void ZTPTestManager::testChanged(ZTPTest *test)
{
    const int row = indexOf(test);
    // A test can report a change before it has a row, since loadTests connects it before appending
    // it. Its state is still saved; only the repaint is left out.
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, 3));
    if (test)
        test->save(_testsDir.absolutePath());
}

void ZTPTestManager::log(ZTPTest *test, const QString &message)
{
    if (!test)
        return;
    ZTPApplication::logLine(QStringLiteral("%1\tTest Manager\t%2").arg(test->logText(false), message), false);
}

void ZTPTestManager::logWarning(ZTPTest *test, const QString &message)
{
    if (!test)
        return;
    ZTPApplication::logLine(QStringLiteral("%1\tTest Manager\t%2").arg(test->logText(false), message), true);
}

} // namespace zentrel
