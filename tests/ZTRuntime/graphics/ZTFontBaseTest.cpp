// The script's font record: flags of the setters and copies, weights, heights on the test
// screen (96 dpi) and the family that fontconfig gives for "Arial".
#include "graphics/ZTFontBase.h"
#include "graphics/Graphics.h"

#include <QDebug>
#include <QFontInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace zentrel;

namespace {

// Reads a font record back after construction, after single setter calls and after a copy, then
// converts it to a QFont for monitor 0. SetUp discovers the monitors first and stores the vertical
// resolution of monitor 0, from which the tests compute the pixel heights they expect. Numbers
// fixed for 96 dpi are compared just when the screen has that resolution.
class ZTFontBaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so no height is computed from
        // a resolution of 0.
        auto *display = dynamic_cast<Graphics *>(GraphicsBase::instance());
        ASSERT_NE(display, nullptr);
        ASSERT_TRUE(display->discoverMonitors());
        dpi = display->monitorRecord(0)->_dpiY;
        ASSERT_GT(dpi, 0.0);
    }
    double dpi = 0.0;
};

} // namespace

TEST_F(ZTFontBaseTest, DefaultsAndFlags)
{
    const ZTFontBase plain;
    EXPECT_EQ(plain.faceName(), QStringLiteral("Arial"));
    EXPECT_EQ(plain.height().number(), -16.0);
    EXPECT_EQ(plain.height().unit(), int(UNIT_PT));
    EXPECT_EQ(plain.weight(), 400);
    EXPECT_EQ(plain.charSet(), 0);
    EXPECT_EQ(plain.pitchAndFamily(), 0);
    EXPECT_TRUE(plain.locale().isEmpty());
    EXPECT_FALSE(plain.isChanged());
    EXPECT_TRUE(plain.isUnset());

    // A fresh font is made for each setter, so a flag raised by one setter can't hide another that
    // fails to raise it.
    const std::function<void(ZTFontBase &)> setters[] = {
        [](ZTFontBase &f) { f.setHeight(Measure(12.0, UNIT_PX)); },
        [](ZTFontBase &f) { f.setHeight(ScriptValue(12)); },
        [](ZTFontBase &f) { f.setWeight(700); },
        [](ZTFontBase &f) { f.setItalic(true); },
        [](ZTFontBase &f) { f.setUnderline(true); },
        [](ZTFontBase &f) { f.setStrikeOut(true); },
        [](ZTFontBase &f) { f.setCharSet(2); },
        [](ZTFontBase &f) { f.setPitchAndFamily(34); },
    };
    for (const auto &set : setters) {
        ZTFontBase font;
        set(font);
        EXPECT_TRUE(font.isChanged());
        EXPECT_FALSE(font.isUnset());
    }
    ZTFontBase named;
    named.setFaceName(QStringLiteral("Courier New"));
    EXPECT_FALSE(named.isChanged()) << "the face name alone does not count as a change";
    EXPECT_FALSE(named.isUnset());

    // The copy counts as changed though its source does not, while the unset state is carried
    // over. The two flags are independent: this test meets all four pairs of them.
    const ZTFontBase copyOfDefault(plain);
    EXPECT_TRUE(copyOfDefault.isChanged());
    EXPECT_TRUE(copyOfDefault.isUnset());
    EXPECT_EQ(copyOfDefault.faceName(), QStringLiteral("Arial"));

    ZTFontBase coded;
    coded.setCharSet(238);
    coded.setPitchAndFamily(49);
    coded.setWeight(600);
    const ZTFontBase copy(coded);
    EXPECT_EQ(copy.charSet(), 238) << "a copy keeps the platform codes";
    EXPECT_EQ(copy.pitchAndFamily(), 49);
    EXPECT_EQ(copy.weight(), 600);
    EXPECT_FALSE(copy.isUnset());
}

TEST_F(ZTFontBaseTest, WeightsBecomeQtWeights)
{
    // The rows fit a weight cut down to its hundred: 250 counts as 200 and gives 12, 450 as 400
    // and gives 50. Below 100 and from 1200 on, the normal weight 50 is used.
    const struct { int weight; int qt; } rows[] = {
        {99, 50},   {100, 0},   {199, 0},   {250, 12},  {300, 25},   {400, 50},  {450, 50},
        {500, 57},  {600, 63},  {700, 75},  {800, 81},  {900, 87},   {950, 87},  {1150, 87},
        {1199, 87}, {1200, 50}, {-400, 50}, {0, 50},
    };
    for (const auto &row : rows) {
        ZTFontBase font;
        font.setWeight(row.weight);
        EXPECT_EQ(font.toQFont(0).weight(), row.qt) << row.weight;
    }
}

TEST_F(ZTFontBaseTest, HeightsInPixels)
{
    // At 96 dpi, 16 pt is 21.33 pixels, so both results are 21; at 120 dpi it is 26.67, which
    // pixelHeight rounds to 27 and toQFont cuts to 26. A height without a unit stays 12 in
    // pixelHeight, but toQFont scales it as points, to 16 at 96 dpi.
    const struct { Measure height; int pixelHeight; int qtPixelSize; } rows[] = {
        {Measure(-16.0, UNIT_PT), int(std::floor(16.0 * dpi / 72.0 + 0.5)), int(16.0 * dpi / 72.0)},
        {Measure(-20.0, UNIT_PX), -20, 20},
        {Measure(12.0, UNIT_NONE), 12, int(12.0 * dpi / 72.0)},
    };
    for (const auto &row : rows) {
        ZTFontBase font;
        font.setHeight(row.height);
        EXPECT_EQ(font.pixelHeight(0), row.pixelHeight) << row.height.number();
        EXPECT_EQ(font.toQFont(0).pixelSize(), row.qtPixelSize) << row.height.number();
    }
    if (dpi == 96.0) {
        const QFont qfont = ZTFontBase().toQFont(0);
        EXPECT_EQ(qfont.pixelSize(), 21);
        EXPECT_EQ(qfont.weight(), 50);
        EXPECT_EQ(qfont.family(), QStringLiteral("Arial"));
    }
    ZTFontBase styled;
    styled.setItalic(true);
    styled.setUnderline(true);
    styled.setStrikeOut(true);
    const QFont qstyled = styled.toQFont(0);
    EXPECT_TRUE(qstyled.italic());
    EXPECT_TRUE(qstyled.underline());
    EXPECT_TRUE(qstyled.strikeOut());
}

TEST_F(ZTFontBaseTest, ArialResolvesToLiberationSans)
{
    // QFont::family() returns the requested name, QFontInfo the font really used, so this test
    // depends on the fonts installed.
    const QFontInfo info(ZTFontBase().toQFont(0));
    EXPECT_EQ(info.family(), QStringLiteral("Liberation Sans"));
}

TEST_F(ZTFontBaseTest, DebugForm)
{
    ZTFontBase font;
    font.setFaceName(QStringLiteral("Verdana"));
    // The fraction is cut, not rounded: -18.9 prints as -18.
    font.setHeight(Measure(-18.9, UNIT_PT));
    QString text;
    QDebug(&text) << font;
    EXPECT_EQ(text.trimmed(), QStringLiteral("(faceName:Verdana, sLocale:, height:-18)"));
}
