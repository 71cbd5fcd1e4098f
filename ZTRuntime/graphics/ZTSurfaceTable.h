// The display's surface table: opaque 64-bit handles to shared surfaces. Handles come from a
// counter starting at 1 and are never reused, so a stale handle finds nothing instead of a
// newer surface. Every access holds a std::shared_mutex (ThreadSanitizer sees it, unlike
// Qt 5's futex QMutex); lookups copy the shared reference under the lock, since media threads
// look surfaces up. GL work on the surfaces stays on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace zentrel {

template <class Surface>
class HandleTable
{
public:
    using Ref = std::shared_ptr<Surface>;

    // A new handle for the surface; 0 for a null one.
    std::uint64_t add(const Ref &surface)
    {
        if (!surface)
            return 0;
        std::unique_lock<std::shared_mutex> lock(_mutex);
        const std::uint64_t handle = _next++;
        _entries.emplace(handle, surface);
        return handle;
    }
    Ref find(std::uint64_t handle) const
    {
        std::shared_lock<std::shared_mutex> lock(_mutex);
        const auto it = _entries.find(handle);
        return it == _entries.end() ? Ref() : it->second;
    }
    // Removes the entry and hands its reference to the caller (null when absent), so that the
    // surface dies outside the lock, with the caller's GL context current.
    Ref take(std::uint64_t handle)
    {
        std::unique_lock<std::shared_mutex> lock(_mutex);
        const auto it = _entries.find(handle);
        if (it == _entries.end())
            return Ref();
        Ref surface = std::move(it->second);
        _entries.erase(it);
        return surface;
    }
    // The handle under which the surface is listed; 0 when it is not.
    std::uint64_t handleOf(const Surface *surface) const
    {
        std::shared_lock<std::shared_mutex> lock(_mutex);
        for (const auto &entry : _entries) {
            if (entry.second.get() == surface)
                return entry.first;
        }
        return 0;
    }
    // Empties the table; the references are dropped by the caller, outside the lock.
    std::unordered_map<std::uint64_t, Ref> takeAll()
    {
        std::unique_lock<std::shared_mutex> lock(_mutex);
        std::unordered_map<std::uint64_t, Ref> all;
        all.swap(_entries);
        return all;
    }
    int size() const
    {
        std::shared_lock<std::shared_mutex> lock(_mutex);
        return int(_entries.size());
    }
    // Calls the visitor with the entry (null when absent) while the shared lock is held, so
    // that a take or takeAll waits for it: what the visitor stores into the surface can never
    // make it outlive the table's reference on the visitor's thread.
    template <class Visitor>
    bool visit(std::uint64_t handle, Visitor &&visitor) const
    {
        std::shared_lock<std::shared_mutex> lock(_mutex);
        const auto it = _entries.find(handle);
        static const Ref none;
        return visitor(it == _entries.end() ? none : it->second);
    }
    // Calls the visitor for every entry under the shared lock; it must not touch the table.
    void forEach(const std::function<void(std::uint64_t, const Ref &)> &visit) const
    {
        std::shared_lock<std::shared_mutex> lock(_mutex);
        for (const auto &entry : _entries)
            visit(entry.first, entry.second);
    }

private:
    mutable std::shared_mutex _mutex;
    std::unordered_map<std::uint64_t, Ref> _entries;
    std::uint64_t _next = 1;
};

} // namespace zentrel
