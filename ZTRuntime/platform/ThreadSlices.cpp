#include "platform/ThreadSlices.h"

#include <dirent.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

namespace zentrel {

namespace {

// The shortest the kernel grants (it clamps a slice to 0.1 to 100 ms): a thread that wakes is
// picked ahead of a busy thread whose longer slice runs on. Each thread's share of the
// processor stays what it was.
constexpr std::uint64_t kSliceNs = 100000;

bool shortenSlice(pid_t tid)
{
    SchedulerAttributes attr{};
    if (!readSchedulerAttributes(tid, attr))
        return false;
    // A real-time thread (a sound server's) keeps what it has.
    if (attr.policy != SCHED_OTHER && attr.policy != SCHED_BATCH)
        return false;
    if (attr.runtime == kSliceNs)
        return false;
    constexpr std::uint64_t kResetOnFork = 0x01;
    attr.size = sizeof attr;
    attr.flags &= kResetOnFork;
    attr.runtime = kSliceNs;
    return syscall(SYS_sched_setattr, tid, &attr, 0) == 0;
}

// A kernel that keeps no slice per thread takes the request and reads back 0; it is asked no
// more, rather than once a thread at every blank.
bool kernelKeepsNoSlices(pid_t tid)
{
    SchedulerAttributes attr{};
    return readSchedulerAttributes(tid, attr) && attr.runtime == 0;
}

} // namespace

bool readSchedulerAttributes(pid_t tid, SchedulerAttributes &attributes)
{
    attributes = SchedulerAttributes{};
    return syscall(SYS_sched_getattr, tid, &attributes, sizeof attributes, 0) == 0;
}

// A thread that has the slice is left alone: the kernel reuses the ids of ended threads, so the
// slice read back, not a list of ids asked, tells which are done.
int requestShortSlices()
{
    static bool ignored = false;
    if (ignored)
        return 0;
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return 0;
    int taken = 0;
    while (const dirent *entry = readdir(tasks)) {
        char *end = nullptr;
        const long tid = std::strtol(entry->d_name, &end, 10);
        if (tid <= 0 || *end != '\0')
            continue;
        if (!shortenSlice(pid_t(tid)))
            continue;
        if (taken == 0 && kernelKeepsNoSlices(pid_t(tid))) {
            ignored = true;
            break;
        }
        ++taken;
    }
    closedir(tasks);
    return taken;
}

} // namespace zentrel
