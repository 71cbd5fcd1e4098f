// Short scheduler slices for this process's threads, so that a frame's work, woken at its blank,
// runs at once instead of waiting out a busy program's slice (Linux 6.12 and later, where the
// scheduler takes a slice per thread; older kernels take the request and ignore it).
#pragma once

namespace zentrel {

// Each thread of the process of the normal or batch policy that does not have it asks for the
// shortest slice the kernel grants; its policy and nice value stay. Threads that start later
// are asked at the next call. Answers how many threads took it this time.
int requestShortSlices();

} // namespace zentrel
