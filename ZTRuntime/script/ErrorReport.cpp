/*
 * Turns the notifications left by a run into either a page of errors or entries in a local log.
 * reportRunErrors picks the route. An ordinary run builds a tab-separated body and a URL, posts
 * them, saves the reply as a local page and opens it; an empty reply stops that chain before
 * anything is saved. In monkey mode the collected texts go one by one to appendTestErrorLog, which
 * keeps its progress in process-wide state, so the first call starts the file afresh and later
 * calls append to it.
 */
#include "script/ErrorReport.h"

#include "data/Encryption.h"
#include "app/Environment.h"
#include "net/Path.h"
#include "script/Script.h"
#include "platform/Settings.h"
#include "script/Util.h"
#include "platform/DurableFile.h"

#include <QDebug>
#include <QFile>
#include <QUrlQuery>

namespace zentrel {

namespace {

const char kErrorReportPath[] = "/zentrel6/errorreport";
// Written after the header and after each text, so header H with texts A and B gives
// "H%%%A%%%B%%%".
const char kSeparator[] = "%%%";

struct TestLogState {
    // Set once the header is in the file. Until then a call truncates the log, afterwards it
    // appends.
    bool started = false;
    QString path;
};

TestLogState &testLog()
{
    static TestLogState state;
    return state;
}

// While the current Script is being built a file error is a debug line, otherwise an error.
void reportTestLogError(const QFile &file, int line)
{
    // The line number comes from the caller, because __LINE__ used here would name this helper for
    // every failure.
    const QString text = fileErrorText(file, line, __FILE__);
    const Script *script = Script::current();
    postNewNotification(script && script->isBuilding() ? NotificationType::Debug : NotificationType::ExecutionError,
                        text);
}

// A zero-byte write counts as a failure, so the text must not be empty; appendTestErrorLog turns
// empty input away first.
bool writeEntry(QFile &file, const QString &text)
{
    if (file.write(text.toUtf8()) <= 0) {
        reportTestLogError(file, __LINE__);
        return false;
    }
    if (file.write(kSeparator) <= 0) {
        reportTestLogError(file, __LINE__);
        return false;
    }
    return true;
}

} // namespace

QString Notification::csvHeader()
{
    return QStringLiteral("Notification\tScript\tElementId\tElementName\tAttributeName\tMessage\tErrorCode");
}

QString Notification::csvLine(const Notification &n)
{
    // The seven fields must stay in the order of csvHeader. The type goes out as the enum's
    // integer value.
    return QStringList{QString::number(int(n.type())), n.scriptPath(), n.elementTypeName(), n.elementName(),
                       n.attributeName(), n.text(), QString::number(n.code())}
        .join(QLatin1Char('\t'));
}

QByteArray errorReportBody(const QList<NotificationRef> &notifications)
{
    QString text = Notification::csvHeader() + QStringLiteral("\r\n");
    for (const NotificationRef &n : notifications)
        text += Notification::csvLine(*n) + QStringLiteral("\r\n");
    return text.toUtf8();
}

QUrl errorReportUrl(int accountId, const QString &experimentId, const QString &groupId,
                    const QString &subjectId, const QString &sessionId, const QString &homeServer)
{
    QUrl url = makeHttpsUrl(QLatin1String(kErrorReportPath), homeServer);
    if (url.isEmpty())
        return url;
    QUrlQuery query;
    addRunIdentityItems(query, accountId, experimentId, groupId, subjectId, sessionId);
    // Taken before the key is added, so the key is computed from the identity items alone and not
    // from itself.
    const QString items = query.toString(QUrl::FullyDecoded);
    query.addQueryItem(QStringLiteral("key"),
                       encryptAesToUrlText(items, settingValue(SettingKey::ErrorReportPassPhrase).toString()));
    url.setQuery(query);
    return url;
}

QByteArray postErrorReport(int accountId, const QString &experimentId, const QString &groupId,
                           const QString &subjectId, const QString &sessionId, const QString &homeServer,
                           const QList<NotificationRef> &notifications)
{
    // With nothing to report there is no request, and the empty result also keeps
    // saveAndOpenErrorsPage from opening a page.
    if (notifications.isEmpty())
        return QByteArray();
    const QByteArray body = errorReportBody(notifications);
    const QUrl url = errorReportUrl(accountId, experimentId, groupId, subjectId, sessionId, homeServer);
    QByteArray reply;
    if (!Path::postFileHttp(url, reply, QStringLiteral("Errors.csv"), body, QStringLiteral("text/csv"), {})) {
        // The query carries participant ids and the key: the address alone is shown.
        qWarning().noquote() << QStringLiteral("Failed to post to error page! url=")
                                    + url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
        return QByteArray();
    }
    return reply;
}

bool saveAndOpenErrorsPage(const QByteArray &reply)
{
    if (reply.isEmpty())
        return false;
    const QString path = Path::toLocalDataPath(QStringLiteral("Errors.htm"));
    QString error;
    // A page cut short by a full disk is not shown: the old one stays, and nothing opens.
    if (!replaceFileDurably(path, reply, true, error)) {
        qWarning().noquote() << QStringLiteral("Failed to write to %1! Error: %2").arg(path, error);
        return false;
    }
    return openUrlInHost(QUrl::fromLocalFile(path).toString());
}

void showErrorsPage(int accountId, const QString &experimentId, const QString &groupId,
                    const QString &subjectId, const QString &sessionId, const QString &homeServer,
                    const QList<NotificationRef> &notifications)
{
    if (notifications.isEmpty())
        return;
    saveAndOpenErrorsPage(postErrorReport(accountId, experimentId, groupId, subjectId, sessionId, homeServer,
                                          notifications));
}

void reportRunErrors(int accountId, const QString &experimentId, const QString &testLogHeader,
                     const QString &groupId, const QString &subjectId, const QString &sessionId,
                     const QString &monkeyMode, const QString &homeServer,
                     const QList<NotificationRef> &notifications)
{
    if (!isMonkeyMode(monkeyMode)) {
        showErrorsPage(accountId, experimentId, groupId, subjectId, sessionId, homeServer, notifications);
        return;
    }
    // This branch logs what collectedErrorTexts returns, not the notifications argument. A text
    // that fails to be written does not stop the ones after it.
    const QStringList texts = collectedErrorTexts();
    for (const QString &text : texts)
        appendTestErrorLog(testLogHeader, text);
}

bool appendTestErrorLog(const QString &header, const QString &text)
{
    if (header.isEmpty() || text.isEmpty())
        return false;
    QString flag;
    // Only the presence of the variable counts; the value read into flag is not looked at.
    if (!getEnvironmentVariable("ZTTEST6", flag))
        return false;
    TestLogState &state = testLog();
    QFile file;
    if (!state.started) {
        QString folder;
        if (!Path::getDocumentsFolder(folder))
            return false;
        // Kept in the shared state because later calls skip this branch and reopen the file by
        // this path.
        state.path = folder + QStringLiteral("/ZTTest6Errors.log");
        file.setFileName(state.path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            reportTestLogError(file, __LINE__);
            return false;
        }
        // The first two entries are written as Windows text mode writes them.
        QString first = header;
        QString second = text;
        first.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        second.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        if (!writeEntry(file, first))
            return false;
        // Set between the two writes on purpose. If the header fails, the next call truncates and
        // tries again; if only the text fails, the next call appends and the header is kept.
        state.started = true;
        const bool ok = writeEntry(file, second);
        file.close();
        return ok;
    }
    file.setFileName(state.path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        reportTestLogError(file, __LINE__);
        return false;
    }
    // Later entries go out with their line ends unchanged, since the file is not opened in text
    // mode.
    const bool ok = writeEntry(file, text);
    file.close();
    return ok;
}

} // namespace zentrel
