// The identity of a run (account, experiment, participant ids, run mode and addresses), stored
// with every pending result as its "run_info" object. One shared instance is the current run
// information. UploadReply is the data service's parsed answer to an upload.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

namespace zentrel {

struct RunArguments;

// An aggregate: RunInfo{accountId, experimentId, experimentName, scriptUrl, version, groupId,
// subjectId, sessionId, monkeyMode, encryptionKey, finishPage, homeServer, windowMode, dataUrl,
// offline}.
struct RunInfo
{
    int accountId = -1;
    QString experimentId;
    QString experimentName;
    QString scriptUrl;
    QString version;
    QString groupId;
    QString subjectId;
    QString sessionId;
    QString monkeyMode;
    QString encryptionKey;  // stored only in its protected form
    QString finishPage;
    QString homeServer;
    QString windowMode;
    QString dataUrl;
    bool offline = false;

    // Writes the fifteen keys; always true.
    bool toJson(QJsonObject &json) const;
    // Takes the keys of the right type, then answers isValid.
    bool fromJson(const QJsonObject &json);
    bool isValid() const;
    // The keys whose absence (or, for accountId, a negative number) makes the record invalid.
    QStringList missingKeys() const;

    // The run information of a run's arguments, under the program's version.
    static RunInfo fromArguments(const RunArguments &arguments, const QString &version);
    static QSharedPointer<RunInfo> current();
    static void setCurrent(const QSharedPointer<RunInfo> &info);
};

using RunInfoPointer = QSharedPointer<RunInfo>;

struct UploadReply
{
    bool success = false;
    QString result;    // the decrypted "Result"
    QString rawReply;  // the reply as UTF-8 up to the first NUL

    // True when the reply is an object with a boolean "Success" and a string "Result".
    bool parse(const QByteArray &reply, const QString &passPhrase);
};

} // namespace zentrel
