// The idle and run styles: DPI-scaled metrics, the slider's handle scale, clicks that set or page
// the value, hit tests, and the handle and ticks as they are painted.
#include "app/QtUtil.h"
#include "app/ZTCommonStyle.h"
#include "app/ZTWindowsStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QScreen>
#include <QSlider>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

using namespace zentrel;

namespace widgetstylestest {

// Qt reports the logical dpi as a real number; rounding gives the whole figure that the tests
// compare with 96 and 192. A QGuiApplication must already exist, as the primary screen comes from
// it.
int dpi() { return qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch()); }

// A horizontal slider of 0 to 100 drawn by the run style.
struct StyledSlider
{
    // The style is set before sizeHint() is asked, so the height follows this style's metrics and
    // not those of the application's style. The 20 extra pixels leave spare room around the
    // handle, and the fixed width of 400 lets tests click at a known x.
    explicit StyledSlider(QSlider::TickPosition ticks = QSlider::NoTicks)
    {
        slider.setStyle(&style);
        slider.setOrientation(Qt::Horizontal);
        slider.setRange(0, 100);
        slider.setPageStep(10);
        slider.setTickPosition(ticks);
        slider.setTickInterval(10);
        slider.resize(400, slider.sizeHint().height() + 20);
    }
    // Filled by hand from the slider's public getters, because QSlider::initStyleOption is
    // protected. A property that affects geometry must be copied here too, or the rectangles
    // computed from the option drift from what the slider itself paints.
    QStyleOptionSlider option() const
    {
        QStyleOptionSlider opt;
        opt.initFrom(&slider);
        opt.orientation = slider.orientation();
        opt.minimum = slider.minimum();
        opt.maximum = slider.maximum();
        opt.sliderPosition = slider.sliderPosition();
        opt.sliderValue = slider.value();
        opt.tickPosition = slider.tickPosition();
        opt.tickInterval = slider.tickInterval();
        opt.singleStep = slider.singleStep();
        opt.pageStep = slider.pageStep();
        opt.subControls = QStyle::SC_All;
        return opt;
    }
    // Computed from the slider's value at the time of the call, so a rectangle fetched before
    // setValue() describes the old position.
    QRect handle() const
    {
        const QStyleOptionSlider opt = option();
        return style.subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, &slider);
    }

    // Declared before the slider so that it is destroyed after it: QWidget::setStyle does not take
    // ownership, and the slider keeps using the style until it is gone.
    ZTCommonStyle style;
    QSlider slider;
};

} // namespace widgetstylestest

using namespace widgetstylestest;

TEST(WidgetStyles, RunStyleMetricsFollowTheDpi)
{
    ZTCommonStyle style;
    struct Row
    {
        QStyle::PixelMetric metric;
        int at96;
        int at192;
    };
    const Row rows[] = {
        {QStyle::PM_IndicatorWidth, 19, 38},        {QStyle::PM_ExclusiveIndicatorHeight, 19, 38},
        {QStyle::PM_SliderThickness, 22, 44},       {QStyle::PM_SliderLength, 13, 26},
        {QStyle::PM_ScrollBarExtent, 16, 32},       {QStyle::PM_SliderTickmarkOffset, 7, 14},
    };
    const int d = dpi();
    // The table holds whole figures for two densities. At 120 dpi, for example, 19 would scale to
    // 23.75, and the expected value would then depend on rounding that the table does not state.
    if (d != 96 && d != 192)
        GTEST_SKIP() << "figures for 96 and 192 dpi; this screen has " << d;
    for (const Row &row : rows)
        EXPECT_EQ(style.pixelMetric(row.metric), d == 96 ? row.at96 : row.at192) << int(row.metric);
}

TEST(WidgetStyles, IdleStyleEnlargesFusion)
{
    ZTWindowsStyle idle;
    // The factory hands ownership to the caller, hence the unique_ptr. It serves as the unscaled
    // baseline for the idle style.
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    const int bump = int(dpiScaledF(6));
    EXPECT_EQ(idle.pixelMetric(QStyle::PM_IndicatorWidth), fusion->pixelMetric(QStyle::PM_IndicatorWidth) + bump);
    // Here the sum is truncated, above just the addend. Fusion's length is a whole number, so both
    // ways agree: at 120 dpi the 7 becomes 8.75 and adds 8.
    EXPECT_EQ(idle.pixelMetric(QStyle::PM_SliderLength),
              int(fusion->pixelMetric(QStyle::PM_SliderLength) + dpiScaledF(7)));
    EXPECT_EQ(idle.pixelMetric(QStyle::PM_ScrollBarExtent), fusion->pixelMetric(QStyle::PM_ScrollBarExtent));
    if (dpi() == 96)
        EXPECT_EQ(bump, 6);
}

TEST(WidgetStyles, HandleScaleOfTheSlider)
{
    struct Row
    {
        QVariant scale;
        double factor;
    };
    // A factor of 2 is used as it is, 0.5 is raised to 1, and text that is no number or an unset
    // property also gives 1. At 96 dpi the first row therefore expects a thickness of 44 and a
    // length of 26.
    const Row rows[] = {{2, 2}, {0.5, 1}, {QStringLiteral("x"), 1}, {QVariant(), 1}};
    ZTCommonStyle style;
    for (const Row &row : rows) {
        QSlider slider;
        slider.setProperty("handleScale", row.scale);
        EXPECT_DOUBLE_EQ(handleScale(&slider), row.factor) << row.scale.toString().toStdString();
        EXPECT_EQ(style.pixelMetric(QStyle::PM_SliderThickness, nullptr, &slider), dpiScaled(22 * row.factor));
        EXPECT_EQ(style.pixelMetric(QStyle::PM_SliderLength, nullptr, &slider), dpiScaled(13 * row.factor));
    }
    EXPECT_DOUBLE_EQ(handleScale(nullptr), 1);
}

TEST(WidgetStyles, ClicksSetOrPageTheValue)
{
    StyledSlider styled;
    QSlider &slider = styled.slider;
    slider.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
    slider.setValue(0);
    const QRect handle = styled.handle();
    const int y = handle.center().y();
    // With a handle 13 pixels wide, the span is 400 - 13 = 387 and the handle's left edge goes to
    // 300 - 6 = 294, which is value 76. The tolerance of 1 absorbs rounding.
    QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(300, y));
    const int span = slider.width() - handle.width();
    const int expected = QStyle::sliderValueFromPosition(0, 100, 300 - handle.width() / 2, span);
    EXPECT_NEAR(slider.value(), expected, 1) << "a left click on the groove sets the value at once";
    // Back to 0, so that one page step of 10 gives exactly 10 and cannot be confused with the 76
    // or so of a jump.
    slider.setValue(0);
    QTest::mouseClick(&slider, Qt::RightButton, Qt::NoModifier, QPoint(300, y));
    EXPECT_EQ(slider.value(), 10) << "a right click pages";

    StyledSlider ticked(QSlider::TicksBelow);
    const QStyleOptionSlider opt = ticked.option();
    const QRect groove = ticked.style.subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, &ticked.slider);
    EXPECT_EQ(groove.height(), ticked.style.pixelMetric(QStyle::PM_SliderThickness)) << "as thick as the handle";
    const QPoint below(300, groove.bottom() + 3);
    EXPECT_EQ(ticked.style.hitTestComplexControl(QStyle::CC_Slider, &opt, below, &ticked.slider),
              QStyle::SC_SliderTickmarks);
    // The second style is asked with the first slider's option, although its own slider has no
    // ticks. The answer is still the tick area, so the hit test goes by the option and not by the
    // widget.
    EXPECT_EQ(styled.style.hitTestComplexControl(QStyle::CC_Slider, &opt, below, &styled.slider),
              QStyle::SC_SliderTickmarks);
}

TEST(WidgetStyles, PointedHandleAndTicksArePainted)
{
    StyledSlider styled(QSlider::TicksBelow);
    QPalette palette = styled.slider.palette();
    palette.setColor(QPalette::Button, QColor(200, 0, 0));
    palette.setColor(QPalette::Window, QColor(230, 230, 230));
    styled.slider.setPalette(palette);
    styled.slider.setAutoFillBackground(true);
    // The middle of the range keeps the handle clear of the tick at the minimum, which is probed
    // further down.
    styled.slider.setValue(50);
    const QImage image = styled.slider.grab().toImage();
    const QRect handle = styled.handle();
    const int wi = handle.width();
    // For a 13 pixel handle, the body ends 6 + 3 = 9 pixels above the handle's bottom and d is 6.
    // The probes then lie 6 pixels in and 3 below the body, inside the point, and 2 pixels in and
    // 6 below, where the slope has already cut the corner away.
    const int bodyBottom = handle.bottom() - wi / 2 - 3;
    const int d = (wi + 1) / 2 - 1;
    const QColor button(200, 0, 0);
    EXPECT_EQ(QColor(image.pixel(handle.left() + wi / 2, bodyBottom + d / 2)), button) << "the point below the body";
    EXPECT_NE(QColor(image.pixel(handle.left() + 2, bodyBottom + d)), button) << "the point's cut corner";
    EXPECT_EQ(QColor(image.pixel(handle.left() + wi / 2, handle.top() + 4)), button) << "the body";
    // The tick at the minimum: one pixel longer than the others, in the darkened window colour.
    const int len = styled.style.pixelMetric(QStyle::PM_SliderLength);
    // At the minimum the handle's centre is half its length from the left edge, so the tick
    // belongs at x = 6 for a length of 13.
    const int tickX = len / 2;
    const int bottom = styled.slider.rect().bottom();
    EXPECT_EQ(QColor(image.pixel(tickX, bottom - 2)).rgb(), QColor(230, 230, 230).darker(140).rgb());
}
