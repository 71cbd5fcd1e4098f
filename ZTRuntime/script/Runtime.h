// The runtime's host interface: initialise once at process start, then run one script file per
// test. Outcome of a run: 0 completed, 1 failed, 2 ended by abort-all.
#pragma once

#include "script/Notification.h"
#include "script/RunArguments.h"
#include "script/Util.h"

#include <QString>

class QWidget;

namespace zentrel {

class Script;

// Called with the run window and the current script when a script or Ctrl+D asks for it.
using DebugWindowHandler = void (*)(QWidget *runWindow, Script *script);

enum RunOutcome { RunCompleted = 0, RunFailed = 1, RunAbortedAll = 2 };

bool initializeRuntime(int applicationType, const QString &versionText,
                       NotificationHandler notificationHandler, DebugWindowHandler debugWindowHandler,
                       OpenUrlHandler openUrlHandler);

// The run of one script: its finishPage is read and, on outcome 0 or 2, replaced by the
// finish-page address.
int runScriptFile(RunArguments &arguments);
// The same run, its arguments one by one.
int runScriptFile(int accountId, const QString &experimentId, const QString &experimentName,
                  const QString &scriptUrl, const QString &groupId, const QString &subjectId,
                  const QString &sessionId, const QString &monkeyMode, const QString &encryptionKey,
                  QString &finishPage, const QString &homeServer, const QString &windowMode,
                  const QString &dataUrl, bool offline);

QString makeFinishPageUrl(const Script *script, int accountId, const QString &finishPage,
                          const QString &groupId, const QString &subjectId, const QString &sessionId);

DebugWindowHandler debugWindowHandler();

} // namespace zentrel
