// After a run the host reports what the run collected: an ordinary run posts an error report to
// the service and shows the reply page; an automated run appends the error texts to a local
// test error log, which exists only while ZTTEST6 is set.
#pragma once

#include "script/Notification.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

namespace zentrel {

void reportRunErrors(int accountId, const QString &experimentId, const QString &testLogHeader,
                     const QString &groupId, const QString &subjectId, const QString &sessionId,
                     const QString &monkeyMode, const QString &homeServer,
                     const QList<NotificationRef> &notifications);
void showErrorsPage(int accountId, const QString &experimentId, const QString &groupId,
                    const QString &subjectId, const QString &sessionId, const QString &homeServer,
                    const QList<NotificationRef> &notifications);
// The reply body; empty when nothing was posted or the post failed.
QByteArray postErrorReport(int accountId, const QString &experimentId, const QString &groupId,
                           const QString &subjectId, const QString &sessionId, const QString &homeServer,
                           const QList<NotificationRef> &notifications);

// The header and one line per notification, each ended by "\r\n", in UTF-8.
QByteArray errorReportBody(const QList<NotificationRef> &notifications);
// https on the home server with the run identity and its key; empty without a home server.
QUrl errorReportUrl(int accountId, const QString &experimentId, const QString &groupId,
                    const QString &subjectId, const QString &sessionId, const QString &homeServer);
// Saves a non-empty reply as "Errors.htm" in the program's temporary folder and opens it; a
// write that fails, even part-way, keeps the older page and opens nothing.
bool saveAndOpenErrorsPage(const QByteArray &reply);

// True when the text and its separator were written.
bool appendTestErrorLog(const QString &header, const QString &text);

} // namespace zentrel
