// The fake response pad (tests/fakepad/fake_pad.py) on a pty of its own, named in the setting
// ResponsePads/Ports; it records the commands it gets.
#pragma once

#include "platform/Settings.h"

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

class FakePad
{
public:
    explicit FakePad(const QStringList &arguments = {})
    {
        _process.setProcessChannelMode(QProcess::SeparateChannels);
        _process.start(QStringLiteral("python3"),
                       QStringList{QStringLiteral(ZT_TEST_SOURCE_DIR "/fakepad/fake_pad.py")} + arguments);
        if (!_process.waitForStarted(30000))
            return;
        while (_path.isEmpty() && _process.waitForReadyRead(30000))
            readLines();
    }
    ~FakePad()
    {
        _process.kill();
        _process.waitForFinished(5000);
    }
    FakePad(const FakePad &) = delete;
    FakePad &operator=(const FakePad &) = delete;

    bool isRunning() const { return !_path.isEmpty(); }
    const QString &path() const { return _path; }
    // Lists this pad (and the others given) as the pads to probe.
    void listInSettings(const QStringList &others = {}) const
    {
        zentrel::setSettingValue(zentrel::SettingKey::ResponsePadPorts, QStringList{_path} + others);
    }
    // A line for the pad's standard input ("press 0 2 250"); returns once the pad has sent it on
    // the pty (30 s guard a hang).
    bool tell(const QByteArray &line)
    {
        const int before = _sent;
        _process.write(line + '\n');
        _process.waitForBytesWritten(30000);
        for (int i = 0; i < 300 && _sent == before; ++i) {
            readLines();
            if (_sent == before)
                _process.waitForReadyRead(100);
        }
        return _sent > before;
    }
    // The commands received so far; waits until one starting with waitFor arrives (or 30 s).
    QStringList commands(const QString &waitFor = QString())
    {
        for (int i = 0; i < 300; ++i) {
            readLines();
            if (waitFor.isEmpty() || std::any_of(_commands.begin(), _commands.end(), [&](const QString &c) {
                    return c.startsWith(waitFor);
                }))
                break;
            _process.waitForReadyRead(100);
        }
        readLines();
        return _commands;
    }
    void clearCommands()
    {
        readLines();
        _commands.clear();
    }

private:
    void readLines()
    {
        while (_process.canReadLine()) {
            const QString line = QString::fromUtf8(_process.readLine()).trimmed();
            if (line.startsWith(QLatin1String("PTY ")))
                _path = line.mid(4);
            else if (line.startsWith(QLatin1String("CMD ")))
                _commands << line.mid(4);
            else if (line.startsWith(QLatin1String("SENT ")))
                ++_sent;
        }
    }

    QProcess _process;
    QString _path;
    QStringList _commands;
    int _sent = 0;
};
