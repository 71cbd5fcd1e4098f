#include "platform/VBlankSource.h"

#include <QByteArray>

#include <xcb/present.h>
#include <xcb/xcb.h>
#include <xf86drm.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace zentrel {

qint64 monotonicMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

namespace {

// Waits for the descriptor to become readable until the deadline (µs); false on timeout.
bool pollUntil(int fd, qint64 deadline)
{
    for (;;) {
        const qint64 remaining = deadline - monotonicMicroseconds();
        if (remaining <= 0)
            return false;
        pollfd entry{fd, POLLIN, 0};
        const int ms = int((remaining + 999) / 1000);
        const int ready = poll(&entry, 1, ms);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

class XPresentSource : public VBlankSource
{
public:
    ~XPresentSource() override
    {
        if (!_connection)
            return;
        if (_special)
            xcb_unregister_for_special_event(_connection, _special);
        xcb_disconnect(_connection);
    }

    QString name() const override { return QStringLiteral("XPresent"); }

    bool setUp(QString &reason) override
    {
        _connection = xcb_connect(nullptr, nullptr);
        if (!_connection || xcb_connection_has_error(_connection)) {
            reason = QStringLiteral("Cannot connect to the X server (DISPLAY=%1).")
                         .arg(QString::fromLocal8Bit(qgetenv("DISPLAY")));
            return false;
        }
        const xcb_query_extension_reply_t *extension = xcb_get_extension_data(_connection, &xcb_present_id);
        if (!extension || !extension->present) {
            reason = QStringLiteral("The X server has no Present extension.");
            return false;
        }
        xcb_present_query_version_reply_t *version = xcb_present_query_version_reply(
            _connection, xcb_present_query_version(_connection, 1, 0), nullptr);
        if (!version) {
            reason = QStringLiteral("The X server did not answer the Present version query.");
            return false;
        }
        free(version);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data;
        if (!screen || !selectWindow(screen->root)) {
            reason = QStringLiteral("Present refused to report events of the root window.");
            return false;
        }
        return true;
    }

    bool followWindow(quint64 windowId) override
    {
        return _connection && windowId != 0 && selectWindow(xcb_window_t(windowId));
    }

    bool wait(int timeoutMs, VBlank &vblank) override { return waitFor(0, timeoutMs, vblank); }

    bool waitFor(qint64 msc, int timeoutMs, VBlank &vblank) override
    {
        if (!_special)
            return false;
        // Present sends the completion of every client's request on a window to each client
        // that selected it (another pacer, the GL driver's own swap chain), each carrying that
        // client's serial. What is queued now is stale; a match must also be a blank after
        // the request was sent, or an old event with an equal serial would pass as the next.
        discardQueued();
        const quint32 serial = ++_serial;
        const qint64 sent = monotonicMicroseconds();
        // Target 0, divisor 1, remainder 0: the next vertical blank, counted from the server's
        // "now" (Xvfb rounds it to the nearest blank, so late in a period that is the one after
        // next). An explicit target with divisor 0 is that blank, or at once when it has passed.
        if (msc > 0)
            xcb_present_notify_msc(_connection, _window, serial, quint64(msc), 0, 0);
        else
            xcb_present_notify_msc(_connection, _window, serial, 0, 1, 0);
        xcb_flush(_connection);
        const qint64 deadline = sent + qint64(timeoutMs) * 1000;
        const int fd = xcb_get_file_descriptor(_connection);
        bool lookedLast = false;
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_special_event(_connection, _special)) {
                const auto *complete = reinterpret_cast<xcb_present_complete_notify_event_t *>(event);
                const bool ours = complete->event_type == XCB_PRESENT_EVENT_COMPLETE_NOTIFY
                                  && complete->kind == XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC
                                  && complete->serial == serial && qint64(complete->ust) >= sent
                                  && (qint64(complete->msc) > _lastMsc || (msc > 0 && qint64(complete->msc) == _lastMsc));
                if (ours) {
                    vblank.ust = qint64(complete->ust);
                    vblank.msc = qint64(complete->msc);
                    _lastMsc = vblank.msc;
                }
                free(event);
                if (ours)
                    return true;
            }
            if (xcb_connection_has_error(_connection))
                return false;
            if (!pollUntil(fd, deadline)) {
                // A thread held past the deadline on a busy machine may find the answer came
                // meanwhile: one more look before the wait counts as timed out.
                if (lookedLast)
                    return false;
                lookedLast = true;
            }
        }
    }

private:
    void discardQueued()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_special_event(_connection, _special))
            free(event);
    }

    bool selectWindow(xcb_window_t window)
    {
        const quint32 eventId = xcb_generate_id(_connection);
        xcb_generic_error_t *error = xcb_request_check(
            _connection, xcb_present_select_input_checked(_connection, eventId, window,
                                                          XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY));
        if (error) {
            free(error);
            return false;
        }
        if (_special)
            xcb_unregister_for_special_event(_connection, _special);
        _special = xcb_register_for_special_xge(_connection, &xcb_present_id, eventId, &_stamp);
        _window = window;
        // Another window may count its frames from another origin.
        _lastMsc = -1;
        // Serials of other clients mostly count up from 1: start this one's elsewhere.
        _serial = eventId;
        return _special != nullptr;
    }

    xcb_connection_t *_connection = nullptr;
    xcb_special_event_t *_special = nullptr;
    xcb_window_t _window = 0;
    quint32 _serial = 0;
    quint32 _stamp = 0;
    qint64 _lastMsc = -1;
};

class DrmSource : public VBlankSource
{
public:
    ~DrmSource() override
    {
        if (_fd >= 0)
            close(_fd);
    }

    QString name() const override { return QStringLiteral("DRM"); }

    bool setUp(QString &reason) override
    {
        const char *node = "/dev/dri/card0";
        _fd = open(node, O_RDWR | O_CLOEXEC);
        if (_fd < 0) {
            reason = QStringLiteral("No card node: %1: %2").arg(QLatin1String(node), QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        VBlank probe;
        if (!wait(100, probe)) {
            reason = QStringLiteral("drmWaitVBlank on pipe 0 of %1 failed: %2")
                         .arg(QLatin1String(node), QString::fromLocal8Bit(strerror(_lastError)));
            return false;
        }
        return true;
    }

    bool wait(int timeoutMs, VBlank &vblank) override { return waitFor(0, timeoutMs, vblank); }

    bool waitFor(qint64 msc, int timeoutMs, VBlank &vblank) override
    {
        drmVBlank request;
        std::memset(&request, 0, sizeof request);
        // An absolute sequence already passed is answered at once (the kernel's NEXTONMISS off).
        request.request.type = drmVBlankSeqType((msc > 0 ? DRM_VBLANK_ABSOLUTE : DRM_VBLANK_RELATIVE) | DRM_VBLANK_EVENT);
        request.request.sequence = msc > 0 ? unsigned(msc) : 1;
        // A late event of a timed-out wait lands in the member, never in a caller's record.
        request.request.signal = reinterpret_cast<unsigned long>(&_received);
        if (drmWaitVBlank(_fd, &request) != 0) {
            _lastError = errno;
            return false;
        }
        const qint64 deadline = monotonicMicroseconds() + qint64(timeoutMs) * 1000;
        if (!pollUntil(_fd, deadline)) {
            _lastError = ETIMEDOUT;
            return false;
        }
        drmEventContext context;
        std::memset(&context, 0, sizeof context);
        context.version = 2;
        context.vblank_handler = [](int, unsigned int sequence, unsigned int seconds, unsigned int microseconds,
                                    void *data) {
            auto *target = static_cast<VBlank *>(data);
            target->msc = sequence;
            target->ust = qint64(seconds) * 1000000 + microseconds;
        };
        if (drmHandleEvent(_fd, &context) != 0) {
            _lastError = errno;
            return false;
        }
        vblank = _received;
        return true;
    }

private:
    int _fd = -1;
    int _lastError = 0;
    VBlank _received;
};

// The run widget draws through the GLES path, so GLX's OML extension is never asked.
class OmlSource : public VBlankSource
{
public:
    QString name() const override { return QStringLiteral("OML"); }
    bool setUp(QString &reason) override
    {
        reason = QStringLiteral("GLX_OML_sync_control is not available to this build's OpenGL ES contexts.");
        return false;
    }
    bool wait(int, VBlank &) override { return false; }
};

class TimerSource : public VBlankSource
{
public:
    explicit TimerSource(double periodMs) : _periodUs(periodMs > 0 ? periodMs * 1000.0 : 1000000.0 / 60.0) {}

    QString name() const override { return QStringLiteral("Timer"); }
    bool isReal() const override { return false; }
    bool setUp(QString &reason) override
    {
        Q_UNUSED(reason)
        return true;
    }

    bool wait(int timeoutMs, VBlank &vblank) override
    {
        Q_UNUSED(timeoutMs)
        const qint64 now = monotonicMicroseconds();
        const qint64 msc = qint64(std::floor(double(now) / _periodUs)) + 1;
        const qint64 due = qint64(std::llround(double(msc) * _periodUs));
        timespec target{time_t(due / 1000000), long((due % 1000000) * 1000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr) == EINTR) {
        }
        vblank.ust = due;
        vblank.msc = msc;
        return true;
    }

private:
    double _periodUs;
};

} // namespace

std::unique_ptr<VBlankSource> createXPresentSource() { return std::make_unique<XPresentSource>(); }
std::unique_ptr<VBlankSource> createDrmSource() { return std::make_unique<DrmSource>(); }
std::unique_ptr<VBlankSource> createOmlSource() { return std::make_unique<OmlSource>(); }
std::unique_ptr<VBlankSource> createTimerSource(double periodMs) { return std::make_unique<TimerSource>(periodMs); }

} // namespace zentrel
