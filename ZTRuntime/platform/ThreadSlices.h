// Short scheduler slices for this process's threads, so that a frame's work, woken at its blank,
// runs at once instead of waiting out a busy program's slice (Linux 6.12 and later, where the
// scheduler takes a slice per thread; older kernels take the request and ignore it).
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace zentrel {

// The kernel's struct sched_attr; glibc 2.36 declares neither it nor the calls.
struct SchedulerAttributes {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime;  // the slice of a normal thread, in ns; 0 where the kernel keeps none
    std::uint64_t deadline;
    std::uint64_t period;
    std::uint32_t utilMin;
    std::uint32_t utilMax;
};

// False when the thread is gone or the kernel answers nothing.
bool readSchedulerAttributes(pid_t tid, SchedulerAttributes &attributes);

// Each thread of the process of the normal or batch policy that does not have it asks for the
// shortest slice the kernel grants; its policy and nice value stay. Threads that start later
// are asked at the next call. Answers how many threads took it this time; on a kernel that keeps
// no slice per thread, 0 from then on.
int requestShortSlices();

} // namespace zentrel
