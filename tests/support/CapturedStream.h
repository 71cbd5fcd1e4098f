// Sends a standard stream (stdout, stderr) into a temporary file while it lives, so a test can
// read what the code under test wrote there.
#pragma once

#include <QString>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

class CapturedStream
{
public:
    explicit CapturedStream(FILE *stream) : _stream(stream), _fd(::fileno(stream))
    {
        if (!_file.open())
            return;
        std::fflush(_stream);
        _saved = ::dup(_fd);
        ::dup2(_file.handle(), _fd);
    }
    ~CapturedStream() { restore(); }

    CapturedStream(const CapturedStream &) = delete;
    CapturedStream &operator=(const CapturedStream &) = delete;

    // Ends the capture and gives what was written.
    QString take()
    {
        restore();
        _file.seek(0);
        return QString::fromLocal8Bit(_file.readAll());
    }

private:
    void restore()
    {
        if (_saved < 0)
            return;
        std::fflush(_stream);
        ::dup2(_saved, _fd);
        ::close(_saved);
        _saved = -1;
    }

    FILE *_stream;
    int _fd;
    int _saved = -1;
    QTemporaryFile _file;
};
