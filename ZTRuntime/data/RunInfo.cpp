/*
 * Moves a run's identity between launch arguments, the JSON stored with results and the shared
 * current instance, and reads the data service's answer to an upload. Writing and reading walk the
 * same table of text fields, so both sides agree on the keys. Reading takes what has the right
 * type and then leaves the verdict to the list of missing keys. The current run is one shared
 * pointer that starts null and is replaced as a whole.
 */
#include "data/RunInfo.h"

#include "data/Encryption.h"
#include "script/RunArguments.h"
#include "script/Util.h"
#include "platform/ProtectedText.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonValue>

namespace zentrel {

namespace {

QSharedPointer<RunInfo> &currentInfo()
{
    // Created on the first call, so its use does not depend on the start-up order of other
    // statics.
    static QSharedPointer<RunInfo> info;
    return info;
}

// The text fields and their keys, in the order they are written.
struct TextField {
    const char *key;
    QString RunInfo::*field;
};

// A text field added here is both written and read. The account number, the pass phrase and the
// offline flag are handled by hand because they are not plain text.
const TextField kTextFields[] = {
    {"experimentId", &RunInfo::experimentId}, {"experimentName", &RunInfo::experimentName},
    {"scriptUrl", &RunInfo::scriptUrl},       {"groupId", &RunInfo::groupId},
    {"subjectId", &RunInfo::subjectId},       {"sessionId", &RunInfo::sessionId},
    {"monkeyMode", &RunInfo::monkeyMode},     {"finishPage", &RunInfo::finishPage},
    {"version", &RunInfo::version},           {"homeServer", &RunInfo::homeServer},
    {"windowMode", &RunInfo::windowMode},     {"dataUrl", &RunInfo::dataUrl},
};

const char kEncryptionKey[] = "encryptionKey";

} // namespace

bool RunInfo::toJson(QJsonObject &json) const
{
    json.insert(QStringLiteral("accountId"), accountId);
    for (const TextField &f : kTextFields)
        json.insert(QLatin1String(f.key), this->*f.field);
    // The pass phrase never goes to disk in clear: when it cannot be protected it is left out.
    QString stored;
    if (!encryptionKey.isEmpty()) {
        stored = ProtectedText::protect(encryptionKey);
        if (stored.isEmpty())
            qWarning() << "RunInfo: the run's pass phrase could not be protected and is not stored";
    }
    json.insert(QLatin1String(kEncryptionKey), stored);
    json.insert(QStringLiteral("offline"), offline);
    return true;
}

bool RunInfo::fromJson(const QJsonObject &json)
{
    // Zero counts only when the number itself is 0.0, so a zero that comes out of converting some
    // other number is not taken for account 0. A refused value leaves accountId as it was.
    const QJsonValue account = json.value(QLatin1String("accountId"));
    // Account 0 passes the launch link's check: its results load like any other.
    if (account.isDouble() && (jsonToInt32(account) > 0 || account.toDouble() == 0.0))
        accountId = jsonToInt32(account);
    for (const TextField &f : kTextFields) {
        const QJsonValue value = json.value(QLatin1String(f.key));
        if (value.isString())
            this->*f.field = value.toString();
    }
    // Without a text experimentId the scriptPath text takes its place. An experimentId that is
    // present wins, even when empty.
    const QJsonValue experimentId = json.value(QLatin1String("experimentId"));
    const QJsonValue scriptPath = json.value(QLatin1String("scriptPath"));
    if (!experimentId.isString() && scriptPath.isString())
        this->experimentId = scriptPath.toString();
    const QJsonValue key = json.value(QLatin1String(kEncryptionKey));
    if (key.isString()) {
        if (!ProtectedText::unprotect(key.toString(), encryptionKey))
            qWarning() << "RunInfo: the stored pass phrase could not be opened";
    }
    const QJsonValue off = json.value(QLatin1String("offline"));
    if (off.isBool())
        offline = off.toBool();
    // Fields read above stay changed even when the answer is false.
    return isValid();
}

bool RunInfo::isValid() const { return missingKeys().isEmpty(); }

QStringList RunInfo::missingKeys() const
{
    QStringList missing;
    if (accountId < 0)
        missing << QStringLiteral("accountId");
    const struct {
        const char *key;
        const QString &value;
    } required[] = {{"scriptUrl", scriptUrl}, {"groupId", groupId}, {"subjectId", subjectId},
                    {"monkeyMode", monkeyMode}, {"version", version}};
    for (const auto &r : required) {
        if (r.value.isEmpty())
            missing << QLatin1String(r.key);
    }
    return missing;
}

RunInfo RunInfo::fromArguments(const RunArguments &arguments, const QString &version)
{
    const RunArguments &a = arguments;
    // The values are matched by position. Most neighbours are QStrings, so two swapped entries
    // would still compile.
    return RunInfo{a.accountId,  a.experimentId,  a.experimentName, a.scriptUrl, version,
                   a.groupId,    a.subjectId,     a.sessionId,      a.monkeyMode, a.encryptionKey,
                   a.finishPage, a.homeServer,    a.windowMode,     a.dataUrl,   a.offline};
}

QSharedPointer<RunInfo> RunInfo::current() { return currentInfo(); }

void RunInfo::setCurrent(const QSharedPointer<RunInfo> &info) { currentInfo() = info; }

// The return value tells whether the reply was well formed, and success what the service said. A
// reply with Success false and a text Result returns true with success false.
bool UploadReply::parse(const QByteArray &reply, const QString &passPhrase)
{
    rawReply = utf8TextToNul(reply);
    result.clear();
    QJsonParseError error;
    const QJsonDocument document = parseJsonText(reply, &error);
    if (error.error != QJsonParseError::NoError || document.isNull()) {
        success = false;
        return false;
    }
    // A document that is an array gives an empty object here and is refused by the next check.
    const QJsonObject object = document.object();
    const QJsonValue successValue = object.value(QLatin1String("Success"));
    if (!successValue.isBool()) {
        success = false;
        return false;
    }
    success = successValue.toBool();
    const QJsonValue resultValue = object.value(QLatin1String("Result"));
    if (resultValue.isString()) {
        result = utf8TextToNul(decryptAesFromBase64(resultValue.toString().toUtf8(), passPhrase));
        return true;
    }
    // Without a text Result even a reply with Success true ends as a failure.
    success = false;
    return false;
}

} // namespace zentrel
