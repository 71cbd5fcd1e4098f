// The surface table under ThreadSanitizer: a media thread's lookups race with the GUI thread's
// creation and release. Built alone (ZT_TSAN=ON), since the rest links Qt's uninstrumented code.
#include "qt/ZTSurfaceTable.h"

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
