// The loopback stand-in service of the tests (tests/standin/standin.py) on a free port of
// 127.0.0.1, serving the files of one folder and counting the requests it gets.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

class StandinServer
{
public:
    explicit StandinServer(const QString &root)
    {
        _process.setProcessChannelMode(QProcess::SeparateChannels);
        _process.start(QStringLiteral("python3"),
                       {QStringLiteral(ZT_TEST_SOURCE_DIR "/standin/standin.py"),
                        QStringLiteral("--root"), root});
        if (!_process.waitForStarted(30000))
            return;
        while (_port == 0 && _process.waitForReadyRead(30000))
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
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(_port).arg(path);
    }
    // Requests seen for the path so far; waits a moment for lines still in the pipe.
    int requestCount(const QString &path)
    {
        QCoreApplication::processEvents();
        while (_process.waitForReadyRead(300))
            readLines();
        readLines();
        return _requests.count(path);
    }

private:
    void readLines()
    {
        while (_process.canReadLine()) {
            const QString line = QString::fromUtf8(_process.readLine()).trimmed();
            if (line.startsWith(QLatin1String("PORT ")))
                _port = line.mid(5).toInt();
            else if (line.startsWith(QLatin1String("GET ")))
                _requests << line.mid(4);
        }
    }

    QProcess _process;
    int _port = 0;
    QStringList _requests;
};
