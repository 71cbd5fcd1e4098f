// Short scheduler slices: every normal thread of the process takes one, keeping its nice value;
// a real-time or idle-policy thread keeps what it has.
#include "platform/ThreadSlices.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace zentrel;

namespace thread_slices_test {

SchedulerAttributes attrOf(pid_t tid)
{
    SchedulerAttributes attr{};
    EXPECT_TRUE(readSchedulerAttributes(tid, attr));
    return attr;
}

pid_t currentTid() { return pid_t(syscall(SYS_gettid)); }

// A new thread inherits its creator's slice: the held threads go back to the kernel's default,
// as a thread started by a library would have it.
void takeTheDefaultSlice()
{
    SchedulerAttributes attr{};
    ASSERT_TRUE(readSchedulerAttributes(currentTid(), attr));
    attr.size = sizeof attr;
    attr.flags = 0;
    attr.runtime = 0;
    ASSERT_EQ(syscall(SYS_sched_setattr, 0, &attr, 0), 0);
}

// A thread that sets itself up, tells its id and waits until released.
class HeldThread
{
public:
    template <typename SetUp>
    explicit HeldThread(SetUp setUp)
        : _thread([this, setUp] {
              setUp();
              std::unique_lock<std::mutex> lock(_mutex);
              _tid = currentTid();
              _changed.notify_all();
              _changed.wait(lock, [this] { return _released; });
          })
    {
        std::unique_lock<std::mutex> lock(_mutex);
        _changed.wait(lock, [this] { return _tid != 0; });
    }
    ~HeldThread()
    {
        {
            const std::lock_guard<std::mutex> lock(_mutex);
            _released = true;
        }
        _changed.notify_all();
        _thread.join();
    }
    pid_t tid() const { return _tid; }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    pid_t _tid = 0;
    bool _released = false;
    std::thread _thread;
};

} // namespace thread_slices_test

using namespace thread_slices_test;

TEST(ThreadSlices, NormalThreadsTakeTheShortSliceAndKeepTheirNiceValue)
{
    HeldThread niced([] {
        takeTheDefaultSlice();
        ASSERT_EQ(setpriority(PRIO_PROCESS, id_t(currentTid()), 5), 0);
    });
    HeldThread idle([] {
        takeTheDefaultSlice();
        const sched_param param{0};
        ASSERT_EQ(sched_setscheduler(0, SCHED_IDLE, &param), 0);
    });
    const std::uint64_t idleSliceBefore = attrOf(idle.tid()).runtime;

    const int taken = requestShortSlices();
    if (attrOf(niced.tid()).runtime == 0) {
        GTEST_SKIP() << "this kernel keeps no slice per thread";
    }
    EXPECT_GE(taken, 1) << "the niced thread at least";

    const SchedulerAttributes self = attrOf(currentTid());
    EXPECT_EQ(self.runtime, 100000u);
    const SchedulerAttributes nicedAfter = attrOf(niced.tid());
    EXPECT_EQ(nicedAfter.runtime, 100000u);
    EXPECT_EQ(nicedAfter.nice, 5);
    EXPECT_EQ(nicedAfter.policy, std::uint32_t(SCHED_OTHER));
    const SchedulerAttributes idleAfter = attrOf(idle.tid());
    EXPECT_EQ(idleAfter.policy, std::uint32_t(SCHED_IDLE));
    EXPECT_EQ(idleAfter.runtime, idleSliceBefore);

    // Asked again, the threads that have it are left alone.
    EXPECT_EQ(requestShortSlices(), 0);
}
