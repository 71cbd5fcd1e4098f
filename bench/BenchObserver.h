// The vertical blanks as an observer on an X connection of its own sees them, for the timing
// benches to compare their frames with.
#pragma once

#include "platform/VBlankSource.h"

#include <QString>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace zentrel::bench {

// Every vertical blank on a connection of its own, by msc.
class BlankObserver
{
public:
    void start()
    {
        _running = true;
        _thread = std::thread([this] {
            auto source = createXPresentSource();
            QString reason;
            if (!source->setUp(reason))
                return;
            while (!_stop.load()) {
                VBlank v;
                if (source->wait(100, v)) {
                    ++_returns;
                    std::lock_guard<std::mutex> lock(_mutex);
                    _blanks[v.msc] = v.ust;
                }
            }
        });
    }
    void stop()
    {
        _stop.store(true);
        if (_thread.joinable())
            _thread.join();
    }
    // Blank msc's time in µs; 0 when the observer did not see it.
    qint64 ust(qint64 msc) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        const auto it = _blanks.find(msc);
        return it == _blanks.end() ? 0 : it->second;
    }
    bool isRunning() const { return _running; }
    // Waits that came back with a blank (more than the distinct blanks when a wait returns early).
    qint64 returns() const { return _returns.load(); }
    size_t count() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _blanks.size();
    }
    // Every blank seen, in msc order.
    std::vector<VBlank> blanks() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        std::vector<VBlank> out;
        out.reserve(_blanks.size());
        for (const auto &blank : _blanks)
            out.push_back(VBlank{blank.second, blank.first});
        return out;
    }

private:
    std::thread _thread;
    std::atomic<bool> _stop{false};
    std::atomic<qint64> _returns{0};
    bool _running = false;
    mutable std::mutex _mutex;
    std::map<qint64, qint64> _blanks;
};

} // namespace zentrel::bench
