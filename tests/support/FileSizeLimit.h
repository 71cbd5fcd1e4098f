// A full disk stood in for by the process's file size limit: while it holds, a write beyond
// the limit stops short with EFBIG (SIGXFSZ is ignored meanwhile). It applies to the whole
// process, so it is held only around the write under test.
#pragma once

#include <csignal>

#include <sys/resource.h>

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        _held = getrlimit(RLIMIT_FSIZE, &_previous) == 0;
        if (!_held)
            return;
        _signal = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = _previous;
        limited.rlim_cur = bytes;
        _held = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &_previous);
        std::signal(SIGXFSZ, _signal);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool isHeld() const { return _held; }

private:
    struct rlimit _previous {};
    void (*_signal)(int) = SIG_DFL;
    bool _held = false;
};
