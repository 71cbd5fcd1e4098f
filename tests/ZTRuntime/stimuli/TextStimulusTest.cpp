// The text and clear-screen stimuli on the real display: text boxes measured against the font
// metrics of the resolved font, justification inside a given box, colours and properties read
// back from the text's surface, and the clear screen's fill of the back buffer.
#include "stimuli/ClearScreen.h"
#include "flow/Defaults.h"
#include "script/Script.h"
#include "stimuli/Text.h"
#include "model/ZTKeywords.h"
#include "questions/ZTTextControl.h"
#include "support/DisplayFixture.h"
#include "support/NotificationRecorder.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>

using namespace zentrel;

namespace {

// A text whose current item is fixed by the test.
class ItemText : public Text
{
public:
    explicit ItemText(const QString &name) : Text(name) {}
    // Gives the same text for whatever index is asked and reports success, so an empty string
    // counts as an existing item with empty text.
    bool item(int index, QString &text) const override
    {
        Q_UNUSED(index)
        text = _item;
        return true;
    }
    QString _item;
};

class TextStimulusTest : public DisplayFixture
{
protected:
    void SetUp() override
    {
        DisplayFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function only, so it has to be
        // checked here before going on without a display.
        if (HasFatalFailure())
            return;
        script = std::make_unique<Script>();
        // Fixes the reading direction to left-to-right, so the expected positions do not depend on
        // the machine. TearDown sets -1 so that a 0 or 1 left by a test does not reach later ones.
        Defaults::setBidirectionalOverride(0);
    }
    void TearDown() override
    {
        Defaults::setBidirectionalOverride(-1);
        // The script owns the texts, so it is released before the base fixture's teardown, the
        // reverse of the order in SetUp.
        script.reset();
        DisplayFixture::TearDown();
    }

    ItemText *makeText(const QString &item, const QString &attributes = QString())
    {
        auto *text = new ItemText(QStringLiteral("t%1").arg(++counter)); // the script owns it
        // The item is set before parse() and well before prepare() measures it. The caller gets a
        // borrowed pointer and must not delete it.
        text->_item = item;
        if (!attributes.isEmpty())
            text->parseAttributeText(attributes, 0, attributes.size());
        text->parse();
        return text;
    }
    static void setBox(Text *text, int width, int height)
    {
        // A negative size leaves that dimension unset, which lets a test give a height alone.
        // Callers set the box before prepare(), which lays out the text.
        if (width >= 0)
            text->width().setValue(Measure(width, UNIT_PX));
        if (height >= 0)
            text->height().setValue(Measure(height, UNIT_PX));
    }
    QImage surfaceImage(const Text *text)
    {
        // The read-back needs the OpenGL context to be current on this thread.
        record->makeCurrent();
        const ZTSurfaceFrameBufferRef surface = display->frameBufferSurface(text->surface());
        EXPECT_TRUE(surface);
        if (!surface)
            return QImage();
        surface->resolve();
        // ARGB32 is not premultiplied, so pixels of translucent surfaces can be compared with
        // plain colour and alpha values.
        return surface->framebufferObject()->toImage().convertToFormat(QImage::Format_ARGB32);
    }
    // The box of the default font: the formatted extent rounded up plus one pixel.
    static QSize expectedBox(const QString &text)
    {
        // Works out the box apart from the class under test: the widest line, and n lines of
        // ascent plus descent with n - 1 leadings between them. With ascent 12, descent 3 and
        // leading 0.5, two lines take 30.5, rounded up to 31, plus one is 32 pixels.
        ZTFontBase font;
        font.setFaceName(QStringLiteral("Arial"));
        const QFontMetricsF metrics(font.toQFont(0));
        // Splitting an empty string still yields one empty line, so the line count is at least 1
        // and the leading term cannot go negative.
        const QStringList lines = text.split(QLatin1Char('\n'));
        double width = 0;
        for (const QString &line : lines)
            width = std::max(width, metrics.horizontalAdvance(line));
        const double height = lines.size() * (metrics.ascent() + metrics.descent())
                              + (lines.size() - 1) * metrics.leading();
        return QSize(int(std::ceil(width)) + 1, int(std::ceil(height)) + 1);
    }
    // Finds the first and last column holding a dark pixel. The return value is 0 for no ink as
    // well as for a single inked column, so test first for -1 to detect an empty image. qGray
    // ignores alpha, so transparent black counts as ink; use it on light opaque backgrounds.
    static int inkColumns(const QImage &image, int &first, int &last)
    {
        first = -1;
        last = -1;
        for (int x = 0; x < image.width(); ++x) {
            for (int y = 0; y < image.height(); ++y) {
                if (qGray(image.pixel(x, y)) < 128) {
                    if (first < 0)
                        first = x;
                    last = x;
                    // One dark pixel settles the column, so the rest of it is skipped.
                    break;
                }
            }
        }
        return last - first;
    }

    std::unique_ptr<Script> script;
    int counter = 0;
};

} // namespace

TEST_F(TextStimulusTest, BoxFitsTheTextInTheDefaultFont)
{
    // The second text is the one whose box is expected. An empty item is measured like "0", so its
    // box has that digit's width as well as one line's height.
    const struct { const char *item; const char *measured; } rows[] = {
        {"Hello", "Hello"},
        {"", "0"}, // an empty item keeps one line's height
        {"two\nlines", "two\nlines"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.item);
        Text *text = makeText(QString::fromUtf8(row.item));
        ASSERT_TRUE(text->prepare());
        const QSize expected = expectedBox(QString::fromUtf8(row.measured));
        EXPECT_NEAR(text->surfaceSize().width(), expected.width(), 2);
        EXPECT_NEAR(text->surfaceSize().height(), expected.height(), 2);
        EXPECT_EQ(text->screenRect().size(), text->surfaceSize()) << "the text is the box";
        // The whole surface is shown, from its origin and at its own size, with no cropping or
        // scaling.
        EXPECT_EQ(text->sourceRect(), QRect(QPoint(0, 0), text->surfaceSize()));
        ASSERT_NE(text->surface(), 0u);
        const QImage image = surfaceImage(text);
        EXPECT_EQ(image.size(), text->surfaceSize());
        int first = 0, last = 0;
        inkColumns(image, first, last);
        if (*row.item)
            EXPECT_GE(first, 0) << "letters are drawn";
        else
            EXPECT_EQ(first, -1) << "only the background";
        // The top right corner is sampled because the box is a pixel wider than the text, which
        // keeps letters away from it.
        EXPECT_EQ(image.pixel(image.width() - 1, 0), qRgb(255, 255, 255)) << "white background";
    }
    EXPECT_EQ(makeText(QStringLiteral("x"))->effectiveFont().toQFont(0).family(), QStringLiteral("Arial"));
}

TEST_F(TextStimulusTest, JustifiedInsideAGivenBox)
{
    const QSize text = expectedBox(QStringLiteral("Hi"));
    const int W = 200, H = 80;
    // Horizontally one pixel stays free at the edge, vertically none. For a text of 15 by 19 in
    // the 200 by 80 box, right is 200 - 1 - 15 = 184 and bottom 80 - 19 = 61, while centre gives
    // floor(92.5 + 0.5) = 93 and floor(30.5 + 0.5) = 31.
    const struct { const char *justify; int left; int top; } rows[] = {
        {"/hjustify = left /vjustify = top", 1, 0},
        {"/hjustify = right /vjustify = bottom", W - 1 - text.width(), H - text.height()},
        {"/hjustify = center /vjustify = center", int(std::floor((W - text.width()) / 2.0 + 0.5)),
         int(std::floor((H - text.height()) / 2.0 + 0.5))},
        {"", int(std::floor((W - text.width()) / 2.0 + 0.5)), 0}, // centre, top
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.justify);
        Text *t = makeText(QStringLiteral("Hi"), QString::fromLatin1(row.justify));
        setBox(t, W, H);
        ASSERT_TRUE(t->prepare());
        EXPECT_EQ(t->surfaceSize(), QSize(W, H));
        EXPECT_NEAR(t->textRect().left(), row.left, 2);
        EXPECT_NEAR(t->textRect().top(), row.top, 2);
        EXPECT_NEAR(t->textRect().width(), text.width(), 2);
        EXPECT_NEAR(t->textRect().height(), text.height(), 2);
        int first = 0, last = 0;
        inkColumns(surfaceImage(t), first, last);
        // The drawn letters must lie inside the reported rectangle, which ties textRect() to the
        // actual pixels. QRect::right() is the last column inside, so equality is allowed.
        EXPECT_GE(first, t->textRect().left());
        EXPECT_LE(last, t->textRect().right());
    }
}

TEST_F(TextStimulusTest, ReadingDirectionPlacesTextWithoutAWidth)
{
    const QSize text = expectedBox(QStringLiteral("Hi"));
    for (const int rightToLeft : {0, 1}) {
        SCOPED_TRACE(rightToLeft);
        // The override is set before the text is created, so creation, parsing and layout all see
        // the same direction.
        Defaults::setBidirectionalOverride(rightToLeft);
        Text *t = makeText(QStringLiteral("Hi"));
        setBox(t, -1, 90); // the height serves both: a square box
        ASSERT_TRUE(t->prepare());
        EXPECT_EQ(t->surfaceSize(), QSize(90, 90));
        EXPECT_EQ(t->effectiveJustification(), rightToLeft ? 2 : 1);
        // QRect::right() is inclusive: 88 leaves column 89, the last of the 90, free. That mirrors
        // the left-to-right case, where the text starts at 1 and column 0 stays free.
        if (rightToLeft)
            EXPECT_EQ(t->textRect().right(), 90 - 2) << "one pixel from the box's right edge";
        else
            EXPECT_EQ(t->textRect().left(), 1);
        EXPECT_NEAR(t->textRect().width(), text.width(), 2);
    }
}

TEST_F(TextStimulusTest, WideTextWidensItsBox)
{
    Text *t = makeText(QStringLiteral("A much longer line than the box"), QStringLiteral("/hjustify = left"));
    setBox(t, 40, 30);
    ASSERT_TRUE(t->prepare());
    const int right = t->textRect().right();
    // The text has to overflow the 40 pixel box, otherwise the comparisons below would say nothing
    // about widening.
    ASSERT_GT(right, 40);
    // right() is inclusive, so a text rectangle starting at 1 and 200 wide has right() 200, and
    // the surface is then 200 wide, not 201.
    EXPECT_EQ(t->surfaceSize().width(), right) << "the box widens to R, not R + 1";
    EXPECT_EQ(t->screenRect().width(), right);
    EXPECT_EQ(t->sourceRect().width(), right);
}

TEST_F(TextStimulusTest, BackgroundColours)
{
    // In the eight-digit form alpha comes last: #0000FF80 is blue 255 with alpha 128.
    const struct { const char *attributes; QRgb corner; int alpha; } rows[] = {
        {"/txbgcolor = (0, 0, 255)", qRgb(0, 0, 255), 255},
        {"/txbgcolor = #00000000", qRgba(0, 0, 0, 0), 0},
        {"/txbgcolor = #0000FF80", qRgba(0, 0, 255, 128), 128}, // blended once, not twice
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.attributes);
        Text *t = makeText(QStringLiteral("Hi"), QString::fromLatin1(row.attributes));
        ASSERT_TRUE(t->prepare());
        const QRgb pixel = surfaceImage(t).pixel(t->surfaceSize().width() - 1, 0);
        // Drawing the half-transparent background twice would give 128 + 128 * 127 / 255, about
        // 192, far outside the tolerance of 1.
        EXPECT_NEAR(qAlpha(pixel), row.alpha, 1);
        // The exact colour is compared for the opaque row alone; a fully transparent pixel does
        // not keep a meaningful colour.
        if (row.alpha == 255)
            EXPECT_EQ(pixel, row.corner);
    }
}

TEST_F(TextStimulusTest, ColourAndVoiceProperties)
{
    Text *t = makeText(QStringLiteral("Hi"), QStringLiteral("/txcolor = (10, 20, 30) /txbgcolor = (40, 50, 60)"));
    const struct { ZTPROPERTY id; qint64 value; } reads[] = {
        {PROP_TEXTCOLORRED, 10},   {PROP_TEXTCOLORGREEN, 20},   {PROP_TEXTCOLORBLUE, 30},
        {PROP_TEXTBGCOLORRED, 40}, {PROP_TEXTBGCOLORGREEN, 50}, {PROP_TEXTBGCOLORBLUE, 60},
        {PROP_VOICEOVER, 0},
    };
    for (const auto &row : reads) {
        ScriptValue value;
        ASSERT_TRUE(t->getProperty(row.id, value, -1)) << int(row.id);
        EXPECT_EQ(value.toInteger(), row.value) << int(row.id);
    }
    // A component takes effect once all three are expressions.
    ASSERT_TRUE(t->setProperty(PROP_TEXTBGCOLORRED, ScriptValue(qint64(1)), -1));
    ASSERT_TRUE(t->setProperty(PROP_TEXTBGCOLORGREEN, ScriptValue(qint64(2)), -1));
    ASSERT_TRUE(t->setProperty(PROP_TEXTBGCOLORBLUE, ScriptValue(qint64(3)), -1));
    // Green is read after all three components are written and must return its own value, 2, not
    // one of its neighbours'.
    ScriptValue green;
    ASSERT_TRUE(t->getProperty(PROP_TEXTBGCOLORGREEN, green, -1));
    EXPECT_EQ(green.toInteger(), 2);
    ASSERT_TRUE(t->setProperty(PROP_TEXTCOLOR, ScriptValue(ZTColor(0xFF00FF00u)), -1));
    ScriptValue colour;
    ASSERT_TRUE(t->getProperty(PROP_TEXTCOLOR, colour, -1));
    EXPECT_EQ(colour.toColor().argb(), 0xFF00FF00u);
    ASSERT_TRUE(t->setProperty(PROP_VOICEOVER, ScriptValue(qint64(1)), -1));
    EXPECT_TRUE(t->voiceOver());

    ASSERT_TRUE(t->prepare());
    const QImage image = surfaceImage(t);
    // The components written before prepare() must reach the drawn background, not just the
    // property values.
    EXPECT_EQ(image.pixel(image.width() - 1, 0), qRgb(1, 2, 3));
}

TEST_F(TextStimulusTest, FontHeightRelaysOutWithTheTextsOwnFont)
{
    Text *t = makeText(QStringLiteral("Hi"));
    ASSERT_TRUE(t->prepare());
    const QSize before = t->surfaceSize();
    ASSERT_TRUE(t->setProperty(PROP_FONTHEIGHT, ScriptValue(Measure(40, UNIT_PX)), -1));
    // The rectangle is read without another prepare(), so writing the font height has to redo the
    // layout by itself. The old size was copied beforehand for this comparison.
    EXPECT_GT(t->screenRect().height(), before.height()) << "measured again at once";
    ScriptValue height;
    ASSERT_TRUE(t->getProperty(PROP_FONTHEIGHT, height, -1));
    EXPECT_EQ(height.toMeasure().number(), 40);
    EXPECT_EQ(t->effectiveFont().toQFont(0).pixelSize(), 40) << "the text's own font";
}

TEST_F(TextStimulusTest, AttributeMessages)
{
    // The recorder has to exist before the text is made, because the messages arise while its
    // attributes are parsed.
    NotificationRecorder recorder;
    makeText(QStringLiteral("Hi"), QStringLiteral("/area = 3"));
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_TRUE(recorder.all().first()->text().contains(QStringLiteral("is obsolete and will be ignored")));
    // Cleared so that first() below refers to the second text's message.
    recorder.clear();
    makeText(QStringLiteral("Hi"), QStringLiteral("/hjustify = sideways"));
    ASSERT_GE(recorder.count(), 1);
    EXPECT_TRUE(recorder.all().first()->text().contains(QStringLiteral("sideways' is not a valid setting.")));
}

TEST_F(TextStimulusTest, RichTextIsLaidOutByItsControl)
{
    Text *plain = makeText(QStringLiteral("plain words"));
    ASSERT_TRUE(plain->prepare());
    // A plain text may have no control or one without a document; both mean that the control does
    // not lay it out.
    EXPECT_TRUE(!plain->textControl() || !plain->textControl()->hasDocument());
    Text *rich = makeText(QStringLiteral("<b>bold words</b>"));
    ASSERT_TRUE(rich->prepare());
    ASSERT_TRUE(rich->textControl());
    EXPECT_TRUE(rich->textControl()->hasDocument());
    int first = 0, last = 0;
    EXPECT_GT(inkColumns(surfaceImage(rich), first, last), 10) << "the document is drawn";
}

TEST_F(TextStimulusTest, RenderTextInAnotherColour)
{
    Text *t = makeText(QStringLiteral("HHHH"));
    ASSERT_TRUE(t->prepare());
    ASSERT_TRUE(t->renderText(ZTColor(0xFFFF0000u)));
    const QImage image = surfaceImage(t);
    int red = 0;
    // Counts strongly red pixels. The white background drops out through its green of 255 and
    // black letters through their red of 0, so the old colour cannot pass. Blended edge pixels may
    // miss the limits, hence a count above 10 instead of an exact number.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            red += qRed(image.pixel(x, y)) > 200 && qGreen(image.pixel(x, y)) < 60 ? 1 : 0;
    EXPECT_GT(red, 10) << "the letters are red";
}

// ---- Clear screen ----

TEST_F(TextStimulusTest, ClearScreenNamesAndColour)
{
    // The constructor's number is 0-based while the name counts from 1, so 1 gives "monitor2".
    auto *first = new ClearScreen(1);
    auto *copy = new ClearScreen(*first);
    EXPECT_EQ(first->name(), QStringLiteral("monitor2"));
    EXPECT_NE(copy->name(), first->name()) << "the copy has no name of its own";
    EXPECT_TRUE(copy->isCopy());
    // The copy reports 0 although its source was built with 1, so copying does not carry the
    // monitor over.
    EXPECT_EQ(copy->monitor(), 0);
    ScriptValue colour;
    ASSERT_TRUE(first->getProperty(PROP_COLOR, colour, -1));
    EXPECT_EQ(colour.toColor().argb(), 0u);
    EXPECT_FALSE(colour.toColor().isValid()) << "unset before a write, not the screen colour";
}

TEST_F(TextStimulusTest, ClearScreenFillsTheBackBuffer)
{
    auto *clear = new ClearScreen(1);
    script->setScreenColor(ZTColor(0xFF204060u));
    clear->parse();
    ASSERT_TRUE(clear->prepare());
    ASSERT_TRUE(clear->stage());
    // No colour has been written to the stimulus yet, so staging falls back to the script's screen
    // colour.
    EXPECT_EQ(backBufferImage().pixel(3, 3), qRgb(0x20, 0x40, 0x60)) << "the screen colour";
    ASSERT_TRUE(display->flip(0));
    // The grabbed image can differ from the widget's logical size on scaled displays, so the
    // centre is taken from the image itself.
    const QImage frame = widget->grabFramebuffer().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(frame.pixel(frame.width() / 2, frame.height() / 2), qRgb(0x20, 0x40, 0x60)) << "on the run widget";

    // erase() reports success but leaves the buffer as it was.
    ASSERT_TRUE(clear->erase());
    EXPECT_EQ(backBufferImage().pixel(3, 3), qRgb(0x20, 0x40, 0x60)) << "never erased";

    ASSERT_TRUE(clear->setProperty(PROP_COLORRED, ScriptValue(qint64(200)), -1));
    ASSERT_TRUE(clear->setProperty(PROP_COLORGREEN, ScriptValue(qint64(100)), -1));
    ASSERT_TRUE(clear->setProperty(PROP_COLORBLUE, ScriptValue(qint64(0)), -1));
    // Staged again without a new prepare(), so the colour is looked up when staging and a write
    // takes effect on the next stage.
    ASSERT_TRUE(clear->stage());
    EXPECT_EQ(backBufferImage().pixel(3, 3), qRgb(200, 100, 0)) << "its own colour once written";
    ScriptValue red;
    ASSERT_TRUE(clear->getProperty(PROP_COLORRED, red, -1));
    EXPECT_EQ(red.toInteger(), 200);
}
