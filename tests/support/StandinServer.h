// The loopback stand-in service of the tests (tests/standin/standin.py) on 127.0.0.1 and
// 127.0.0.2, serving the files of one folder, over http and, with a certificate, over https; it
// counts the GETs it gets and keeps a JSON-lines log of every request.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The test-time certificates of tests/standin/make_test_ca.sh, made once per process.
class TestCertificates
{
public:
    static const TestCertificates &instance()
    {
        // The first call runs the script and can block for minutes; later calls reuse the same
        // folder and result, even when that run failed.
        static TestCertificates certificates;
        return certificates;
    }
    bool isValid() const { return _valid; }
    QString caFile() const { return file(QStringLiteral("ca.pem")); }
    QString serverCertificate() const { return file(QStringLiteral("server.pem")); }
    QString serverKey() const { return file(QStringLiteral("server.key")); }
    // Signed by a CA nobody trusts.
    QString unknownCertificate() const { return file(QStringLiteral("unknown.pem")); }
    QString unknownKey() const { return file(QStringLiteral("unknown.key")); }

private:
    TestCertificates()
    {
        QProcess process;
        process.start(QStringLiteral("bash"), {QStringLiteral(ZT_TEST_SOURCE_DIR "/standin/make_test_ca.sh"), _folder.path()});
        // A timeout, a failed start or a non-zero exit code leaves this false. The path getters
        // still answer then, with files that may not exist, so isValid() is to be asked first.
        _valid = _folder.isValid() && process.waitForFinished(120000) && process.exitCode() == 0
              && QFileInfo::exists(serverCertificate());
    }
    QString file(const QString &name) const { return QDir(_folder.path()).filePath(name); }

    QTemporaryDir _folder;
    bool _valid = false;
};

class StandinServer
{
public:
    struct Options
    {
        QString certificate;  // with the key: https on a port of its own as well
        QString key;
        int port = 0;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    };

    explicit StandinServer(const QString &root) : StandinServer(root, Options()) {}
    StandinServer(const QString &root, const Options &options)
    {
        QStringList arguments{QStringLiteral(ZT_TEST_SOURCE_DIR "/standin/standin.py"), QStringLiteral("--root"), root,
                              QStringLiteral("--port"), QString::number(options.port), QStringLiteral("--log"),
                              QDir(_logFolder.path()).filePath(QStringLiteral("requests.jsonl"))};
        const bool tls = !options.certificate.isEmpty();
        // The certificate alone switches https on; a key given without one is ignored.
        if (tls)
            arguments << QStringLiteral("--tls") << options.certificate << options.key;
        _process.setProcessChannelMode(QProcess::SeparateChannels);
        _process.setProcessEnvironment(options.environment);
        // The system interpreter starts at once; a wrapper on PATH may take seconds.
        const QString python = QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                    : QStringLiteral("python3");
        _process.start(python, arguments);
        // The port stays 0 here, which isRunning() reports as false.
        if (!_process.waitForStarted(30000))
            return;
        // Blocks until the process has printed its port, and with a certificate the https port
        // too. The 30 s apply to each wait, not to the whole loop; a timeout or the end of the
        // process leaves a missing port at 0.
        while ((_port == 0 || (tls && _tlsPort == 0)) && _process.waitForReadyRead(30000))
            readLines();
    }
    ~StandinServer()
    {
        _process.kill();
        _process.waitForFinished(5000);
    }
    StandinServer(const StandinServer &) = delete;
    StandinServer &operator=(const StandinServer &) = delete;

    bool isRunning() const { return _port != 0; }
    int port() const { return _port; }
    int tlsPort() const { return _tlsPort; }
    QString url(const QString &path, const QString &host = QStringLiteral("127.0.0.1")) const
    {
        return QStringLiteral("http://%1:%2%3").arg(host).arg(_port).arg(path);
    }
    QString tlsUrl(const QString &path, const QString &host = QStringLiteral("127.0.0.1")) const
    {
        return QStringLiteral("https://%1:%2%3").arg(host).arg(_tlsPort).arg(path);
    }
    // GETs seen for the path so far; waits a moment for lines still in the pipe.
    int requestCount(const QString &path)
    {
        QCoreApplication::processEvents();
        // Each arrival starts a new 300 ms wait, so the count is taken once the output has been
        // quiet that long. A call therefore costs at least 300 ms while the process runs.
        while (_process.waitForReadyRead(300))
            readLines();
        // Takes lines that processEvents() had already brought into the buffer, for which the wait
        // above reports nothing new.
        readLines();
        return _requests.count(path);
    }
    // Every request logged so far, oldest first.
    QList<QJsonObject> requestLog() const
    {
        QList<QJsonObject> entries;
        QFile file(QDir(_logFolder.path()).filePath(QStringLiteral("requests.jsonl")));
        if (!file.open(QIODevice::ReadOnly))
            return entries;
        while (!file.atEnd()) {
            // A last line still being written does not parse as an object and is skipped; a later
            // call reads the file afresh and finds it whole.
            const QJsonDocument line = QJsonDocument::fromJson(file.readLine());
            if (line.isObject())
                entries << line.object();
        }
        return entries;
    }
    QList<QJsonObject> requestsFor(const QString &path) const
    {
        QList<QJsonObject> matching;
        for (const QJsonObject &entry : requestLog()) {
            if (entry.value(QLatin1String("path")).toString() == path)
                matching << entry;
        }
        return matching;
    }

private:
    void readLines()
    {
        // Only whole lines are taken; a half-received one stays in the process's buffer until its
        // newline arrives.
        while (_process.canReadLine()) {
            const QString line = QString::fromUtf8(_process.readLine()).trimmed();
            // "PORT 8080" gives 8080 from position 5. A TLSPORT line does not start with "PORT ",
            // so the two cannot be confused; lines with none of the three prefixes are dropped.
            if (line.startsWith(QLatin1String("PORT ")))
                _port = line.mid(5).toInt();
            else if (line.startsWith(QLatin1String("TLSPORT ")))
                _tlsPort = line.mid(8).toInt();
            else if (line.startsWith(QLatin1String("GET ")))
                _requests << line.mid(4);
        }
    }

    // Declared before the process, so it is destroyed after it and the log's folder outlasts the
    // server writing there.
    QTemporaryDir _logFolder;
    QProcess _process;
    int _port = 0;
    int _tlsPort = 0;
    QStringList _requests;
};
