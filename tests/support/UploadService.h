// The stand-in's result-upload route for the tests: one stand-in per test process (https with
// the test CA, and http), the client's settings that point at it, and its upload records.
#pragma once

#include "app/Environment.h"
#include "data/RunInfo.h"
#include "platform/Settings.h"
#include "app/QtUtil.h"
#include "net/ZTNetwork.h"

#include "support/StandinServer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <memory>

namespace upload_service {

// A pass phrase of the GUID form, as the data service shares it.
inline const char *passPhrase() { return "5f0c2a9e-41b7-4c3d-9e8a-7b6d2c1f0a93"; }
inline const char *apiKey() { return "upload-test-api-key-0123456789"; }

// One upload record: `kind` repeats the record's "event" value, and `json` keeps the whole object,
// from which the accessors read on each call.
struct UploadEvent {
    QString kind;  // "commit", "repeat", "fault", "rejected", "bench"
    QJsonObject json;
    QString url() const { return json.value(QLatin1String("url")).toString(); }
    QString header(const char *name) const
    {
        return json.value(QLatin1String("headers")).toObject().value(QLatin1String(name)).toString();
    }
    bool hasHeader(const char *name) const
    {
        return json.value(QLatin1String("headers")).toObject().contains(QLatin1String(name));
    }
    QString queryItem(const QString &name) const
    {
        // The query is an array of [name, value] pairs rather than an object, which keeps order
        // and repeated names. The first match wins: [["a","1"],["a","2"]] gives "1" for "a". An
        // absent name gives an empty string, so use queryNames() to check for presence.
        for (const QJsonValue &pair : json.value(QLatin1String("query")).toArray()) {
            if (pair.toArray().at(0).toString() == name)
                return pair.toArray().at(1).toString();
        }
        return QString();
    }
    QStringList queryNames() const
    {
        QStringList names;
        for (const QJsonValue &pair : json.value(QLatin1String("query")).toArray())
            names << pair.toArray().at(0).toString();
        return names;
    }
};

// A snapshot taken by Service::records(). It does not follow later uploads, so a test that waits
// for one has to fetch again.
struct Records {
    QList<UploadEvent> events;
    int peak = 0;
    int inFlight = 0;
    int requests = 0;
    QList<UploadEvent> of(const QString &kind) const
    {
        // Matches are copied in recorded order; a kind that never occurred gives an empty list.
        QList<UploadEvent> found;
        for (const UploadEvent &event : events) {
            if (event.kind == kind)
                found << event;
        }
        return found;
    }
};

class Service
{
public:
    // The process's stand-in, started on first use.
    static Service &instance()
    {
        static Service service;
        return service;
    }

    // Check this before using homeServer(): without a TLS port the address would end in ":0".
    bool isRunning() const { return _server && _server->isRunning() && _server->tlsPort() != 0; }
    StandinServer &server() { return *_server; }
    // "127.0.0.1:port": the run's home server, a service host over https.
    QString homeServer() const { return QStringLiteral("127.0.0.1:%1").arg(_server->tlsPort()); }
    QString tlsUrl(const QString &path, const QString &host = QStringLiteral("127.0.0.1")) const
    {
        return _server->tlsUrl(path, host);
    }
    QString url(const QString &path, const QString &host = QStringLiteral("127.0.0.1")) const
    {
        return _server->url(path, host);
    }

    // The client's settings: the test CA, 127.0.0.1 as the service host, the key, the phrase.
    void applySettings() const
    {
        zentrel::setSettingValue(zentrel::SettingKey::NetworkCaCertificates, TestCertificates::instance().caFile());
        zentrel::setSettingValue(zentrel::SettingKey::ServiceDomains, QStringLiteral("127.0.0.1"));
        zentrel::setSettingValue(zentrel::SettingKey::ServiceApiKey, QString::fromLatin1(apiKey()));
        zentrel::setSettingValue(zentrel::SettingKey::DataServicePassPhrase, QString::fromLatin1(passPhrase()));
        // Comes after the settings are written, so that they are in place when the network client
        // is created.
        zentrel::ZTNetwork::create();
    }

    // Resets the upload records; `faults` holds {"at": n, "action": A} objects.
    void reset(const QJsonArray &faults = QJsonArray(), int hold = 0, bool bench = false)
    {
        // The three values always go out together, so a plain reset() also clears earlier faults,
        // hold and bench. With one fault from fault(2, "x") the body holds
        // "faults":[{"at":2,"action":"x"}], "hold":0 and "bench":false.
        QJsonObject rule{{QStringLiteral("faults"), faults}, {QStringLiteral("hold"), hold},
                         {QStringLiteral("bench"), bench}};
        control(QStringLiteral("POST"), QJsonDocument(rule).toJson(QJsonDocument::Compact));
    }
    void release() { control(QStringLiteral("POST"), QByteArray(), QStringLiteral("/control/release")); }

    Records records()
    {
        Records records;
        // An answer that is not a JSON object leaves the events empty and the three counts at 0,
        // since value() and toInt() fall back to defaults.
        const QJsonDocument answer = control(QStringLiteral("GET"), QByteArray());
        const QJsonObject json = answer.object();
        for (const QJsonValue &value : json.value(QLatin1String("events")).toArray()) {
            const QJsonObject event = value.toObject();
            records.events << UploadEvent{event.value(QLatin1String("event")).toString(), event};
        }
        records.peak = json.value(QLatin1String("peak")).toInt();
        records.inFlight = json.value(QLatin1String("inFlight")).toInt();
        records.requests = json.value(QLatin1String("requests")).toInt();
        return records;
    }

private:
    Service()
    {
        StandinServer::Options options;
        // The server certificate comes from the same TestCertificates instance whose CA file
        // applySettings() gives the client, which lets the client verify the https connection.
        options.certificate = TestCertificates::instance().serverCertificate();
        options.key = TestCertificates::instance().serverKey();
        options.environment.insert(QStringLiteral("ZT_STANDIN_DATA_PASSPHRASE"), QString::fromLatin1(passPhrase()));
        options.environment.insert(QStringLiteral("ZT_STANDIN_API_KEY"), QString::fromLatin1(apiKey()));
        _folder = std::make_unique<QTemporaryDir>();
        _server = std::make_unique<StandinServer>(_folder->path(), options);
    }

    // A plain request of its own, past the client and its rules; waits for the answer.
    QJsonDocument control(const QString &method, const QByteArray &body,
                          const QString &path = QStringLiteral("/control/uploads"))
    {
        // A local manager keeps control requests apart from the client's own network object, so
        // client settings do not affect them.
        QNetworkAccessManager manager;
        QNetworkRequest request{QUrl(_server->url(path))};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        // Anything but "GET" is sent as a POST; for a GET the body is ignored.
        QNetworkReply *reply = method == QLatin1String("GET") ? manager.get(request) : manager.post(request, body);
        // The reply can finish only while events are processed. Timers and queued calls of the
        // test may therefore run inside reset(), release() and records().
        while (!reply->isFinished())
            zentrel::processEventsWaiting(20);
        const QJsonDocument answer = QJsonDocument::fromJson(reply->readAll());
        delete reply;
        return answer;
    }

    // Declared before the server because members are destroyed in reverse order: the server goes
    // first, while its folder still exists.
    std::unique_ptr<QTemporaryDir> _folder;
    std::unique_ptr<StandinServer> _server;
};

// Builds one entry for the `faults` array of Service::reset().
inline QJsonObject fault(int at, const char *action)
{
    return QJsonObject{{QStringLiteral("at"), at}, {QStringLiteral("action"), QLatin1String(action)}};
}

// A web run (player mode) whose home server is the stand-in.
inline void setWebRun(const QString &homeServer, const QString &subject = QStringLiteral("s1"),
                      const QString &dataUrl = QString(), bool offline = false)
{
    zentrel::setApplicationInfo(5, QStringLiteral("6.6.1"));
    // The values are matched to RunInfo's fields by position, so a field added or moved there must
    // be followed here. An omitted `dataUrl` is passed on as a null string.
    zentrel::RunInfo::setCurrent(zentrel::RunInfoPointer::create(zentrel::RunInfo{
        3, QStringLiteral("exp7"), QString(), QStringLiteral("https://s.test/study.ztx"), QStringLiteral("6.6.1"),
        QStringLiteral("g1"), subject, QStringLiteral("9"), QStringLiteral("human"), QString(), QString(), homeServer,
        QString(), dataUrl, offline}));
}

} // namespace upload_service
