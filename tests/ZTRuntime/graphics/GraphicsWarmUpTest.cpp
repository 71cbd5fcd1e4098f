// The display's warm-up draws every kind of surface, at sides that are powers of two and sides
// that are not, into the back buffer: a participant never sees it, so it must change no pixel
// there, report nothing and keep none of its surfaces.
#include "graphics/Graphics.h"
#include "support/DisplayFixture.h"
#include "support/NotificationRecorder.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

using namespace zentrel;

namespace {

class WarmUpTest : public DisplayFixture
{
};

TEST_F(WarmUpTest, TheWarmUpChangesNoPixelOfTheBackBufferAndKeepsNoSurface)
{
    // A colour that any drawn pixel, black, white or blended, would change.
    ASSERT_TRUE(record->clearBackbuffer(QColor(40, 120, 200)));
    const QImage before = backBufferImage();
    const int surfaces = display->surfaceCount();
    NotificationRecorder recorder;

    ASSERT_TRUE(display->warmUpMonitor(record, 0));

    EXPECT_EQ(recorder.count(), 0);
    EXPECT_EQ(display->surfaceCount(), surfaces);
    const QImage after = backBufferImage();
    ASSERT_EQ(after.size(), before.size());
    int changed = 0;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x)
            changed += after.pixel(x, y) != before.pixel(x, y) ? 1 : 0;
    }
    EXPECT_EQ(changed, 0) << "pixels of the back buffer changed";
}

} // namespace
