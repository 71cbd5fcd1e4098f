// The surface table under ThreadSanitizer: a media thread's lookups race with the GUI thread's
// creation and release. Built alone (ZT_TSAN=ON), since the rest links Qt's uninstrumented code.
#include "graphics/ZTSurfaceTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zentrel;

namespace {

struct FakeSurface
{
    explicit FakeSurface(int w) : width(w) {}
    int width;
};

} // namespace

TEST(SurfaceTableTsan, LookupsDuringCreationAndRelease)
{
    HandleTable<FakeSurface> table;
    std::atomic<std::uint64_t> latest{0};
    std::atomic<bool> done{false};
    std::atomic<long> seen{0};
    std::thread reader([&] {
        while (!done.load()) {
            if (const auto surface = table.find(latest.load()))
                seen += surface->width;
            table.size();
        }
    });
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t handle = table.add(std::make_shared<FakeSurface>(1));
        latest.store(handle);
        if (i % 2)
            table.take(handle);
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(table.size(), 10000);
    auto all = table.takeAll();
    EXPECT_EQ(all.size(), 10000u);
    EXPECT_GE(seen.load(), 0);
}

namespace surface_table_visit {

// A surface that records the thread it dies on and takes frames like a video surface.
struct VideoLike
{
    explicit VideoLike(std::thread::id gui, std::atomic<int> &wrongThread) : _gui(gui), _wrongThread(wrongThread) {}
    ~VideoLike()
    {
        if (std::this_thread::get_id() != _gui)
            ++_wrongThread;
    }
    void setFrame(int frame)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _frame = frame;
    }
    std::thread::id _gui;
    std::atomic<int> &_wrongThread;
    std::mutex _mutex;
    int _frame = 0;
};

} // namespace surface_table_visit

// Frames stored from a media thread under the table's lock: a release on the GUI thread waits
// for the visit, so the last reference always goes on the GUI thread.
TEST(SurfaceTableTsan, VisitKeepsTheLastReferenceOnTheReleasingThread)
{
    using surface_table_visit::VideoLike;
    HandleTable<VideoLike> table;
    std::atomic<int> wrongThread{0};
    std::atomic<std::uint64_t> latest{0};
    std::atomic<bool> done{false};
    std::atomic<long> stored{0};
    const std::thread::id gui = std::this_thread::get_id();
    std::thread media([&] {
        int frame = 0;
        while (!done.load()) {
            const bool found = table.visit(latest.load(), [&](const std::shared_ptr<VideoLike> &surface) {
                if (!surface)
                    return false;
                surface->setFrame(++frame);
                return true;
            });
            stored += found ? 1 : 0;
        }
    });
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t handle = table.add(std::make_shared<VideoLike>(gui, wrongThread));
        latest.store(handle);
        std::shared_ptr<VideoLike> taken = table.take(handle);
        taken.reset();
    }
    done.store(true);
    media.join();
    EXPECT_EQ(wrongThread.load(), 0);
    EXPECT_EQ(table.size(), 0);
    EXPECT_GE(stored.load(), 0);
}
