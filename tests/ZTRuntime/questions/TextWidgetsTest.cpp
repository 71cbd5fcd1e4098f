// The shared text widgets under the test host: the rich-text control's detection, measuring and
// resources, the label built on it, the push button's events, and the font value's handle.
#include "script/Notification.h"
#include "app/ZTEvent.h"
#include "app/ZTRunLoop.h"
#include "platform/ZTFont.h"
#include "questions/ZTButton.h"
#include "questions/ZTTextControl.h"
#include "questions/ZTTextLabel.h"
#include "support/BuiltScript.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

using namespace zentrel;

namespace text_widgets_test {

// Checks what the text widgets measure, paint and post, by setting a text and then reading back
// sizes, pixels, events or pointers. Fonts get a fixed pixel size, so heights can be held against
// plain numbers. The button test counts what arrives at a run loop through an event filter, and
// the image test builds a script first, because a relative image name is looked up in the script's
// folder.
QFont pixelFont(int size)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(size);
    return font;
}

// Counts the input events that reach the run loop.
class PostedEvents : public QObject
{
public:
    int count = 0;
    // Returning false lets the event go on to the loop, so counting changes nothing.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == ZTEvent::kType)
            ++count;
        return false;
    }
};

} // namespace text_widgets_test

using namespace text_widgets_test;

TEST(ZTTextControl, RichTextIsToldFromPlainText)
{
    struct Case {
        const char *text;
        bool rich;
    };
    // A bare < or & must not make a text rich; a real tag does.
    const Case cases[] = {
        {"3 < 4", false},
        {"<b>bold</b> words", true},
        {"Tom & Jerry", false},
    };
    for (const Case &c : cases) {
        ZTTextControl control;
        control.setText(QString::fromUtf8(c.text), pixelFont(20), Qt::AlignLeft, true);
        EXPECT_EQ(control.isRichText(), c.rich) << c.text;
        // A width of -1 measures without a limit, so even a plain text must give one full line of
        // the 20 pixel font.
        const QSize size = control.sizeAtWidth(-1);
        EXPECT_GT(size.width(), 0) << c.text;
        EXPECT_GE(size.height(), 20) << c.text;
    }
    ZTTextControl bold;
    bold.setText(QStringLiteral("<b>WWWW</b>"), pixelFont(20), Qt::AlignLeft, true);
    QTextCursor cursor(bold.document());
    // charFormat() describes the character before the cursor, so one step right makes it tell of
    // the first W.
    cursor.movePosition(QTextCursor::NextCharacter);
    EXPECT_GE(cursor.charFormat().fontWeight(), int(QFont::Bold));
}

TEST(ZTTextControl, TheSameTextTwiceKeepsTheDocument)
{
    ZTTextControl control;
    control.setText(QStringLiteral("<b>x</b>"), pixelFont(20), Qt::AlignLeft, true);
    QTextDocument *document = control.document();
    // The pointer alone would not show the same text being set into the document again; the
    // revision changes when the contents are edited.
    const int revision = document->revision();
    control.setText(QStringLiteral("<b>x</b>"), pixelFont(20), Qt::AlignLeft, true);
    EXPECT_EQ(control.document(), document);
    EXPECT_EQ(document->revision(), revision);
    control.setText(QStringLiteral("<b>y</b>"), pixelFont(20), Qt::AlignLeft, true);
    EXPECT_NE(document->revision(), revision);
}

TEST(ZTTextControl, MeasuringAtAWidthWrapsOnlyWithWordWrap)
{
    const QString text = QStringLiteral("<p>one two three four five six</p>");
    ZTTextControl wrapped;
    wrapped.setText(text, pixelFont(20), Qt::AlignLeft, true);
    // A width set beforehand lets the check below show that measuring at -1 and at 60 put it back.
    wrapped.setTextWidth(400);
    const QSize natural = wrapped.sizeAtWidth(-1);
    // Six words at 20 pixels do not fit into 60, so word wrap has to add lines.
    const QSize narrow = wrapped.sizeAtWidth(60);
    EXPECT_GT(narrow.height(), natural.height());
    EXPECT_DOUBLE_EQ(wrapped.document()->textWidth(), 400.0) << "measuring gives the width back";
    ZTTextControl unwrapped;
    unwrapped.setText(text, pixelFont(20), Qt::AlignLeft, false);
    EXPECT_EQ(unwrapped.sizeAtWidth(60).height(), unwrapped.sizeAtWidth(-1).height());
}

TEST(ZTTextControl, AMissingImageIsReportedAndARelativeOneIsFoundBesideTheScript)
{
    NotificationRecorder recorder;
    BuiltScript script("<trial t>\n</trial>\n");
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QDir(script.dir.path()).filePath(QStringLiteral("dot.png"))));
    ZTTextControl found;
    found.setText(QStringLiteral("<img src=\"dot.png\">"), pixelFont(20), Qt::AlignLeft, true);
    // The canvas starts white, so red at (1, 1) comes from the 4 by 4 image, drawn close to the
    // corner.
    QImage canvas(40, 40, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        found.paint(&painter, QRectF(0, 0, 40, 40), QPalette());
    }
    EXPECT_EQ(QColor(canvas.pixel(1, 1)), QColor(Qt::red));
    const int before = recorder.all().size();
    ZTTextControl missing;
    missing.setText(QStringLiteral("<img src=\"nothere.png\">"), pixelFont(20), Qt::AlignLeft, true);
    // Measuring needs a layout, and the layout needs the image, so the report is out by the end of
    // this call.
    missing.sizeAtWidth(-1);
    bool reported = false;
    for (int i = before; i < recorder.all().size(); ++i)
        reported = reported || recorder.all().at(i)->code() == 64;
    EXPECT_TRUE(reported);
}

TEST(ZTTextLabel, ARichLabelMeasuresLikeItsDocument)
{
    ZTTextLabel label;
    label.setup(QStringLiteral("<b>a few bold words</b>"), pixelFont(18), Qt::AlignLeft, true);
    EXPECT_TRUE(label.showsRichText());
    const QSize hint = label.sizeHint();
    EXPECT_GT(hint.width(), 0);
    EXPECT_LE(label.minimumSizeHint().height(), hint.height());
    EXPECT_GT(label.heightForWidth(30), hint.height()) << "a narrow label wraps";
    label.setup(QStringLiteral("plain"), pixelFont(18), Qt::AlignLeft, true);
    EXPECT_FALSE(label.showsRichText());
}

TEST(ZTButton, OnlyAnInteractiveButtonWithAValuePostsItsEvent)
{
    ZTRunLoop loop;
    PostedEvents posted;
    loop.installEventFilter(&posted);
    struct Case {
        int value;
        int eventType;
        bool interactive;
        bool posts;
    };
    const Case cases[] = {
        {3, WM_LIKERT, true, true},
        {0, 0, true, false},
        {3, WM_LIKERT, false, false},
    };
    for (const Case &c : cases) {
        posted.count = 0;
        // Declared before the button so that it is destroyed after it: a parent that goes first
        // deletes its children, and the button lives on the stack.
        QWidget parent;
        ZTButton button(nullptr);
        button.setup(&parent, ScriptValue(), ScriptValue(), QStringLiteral("OK"), ZTFont(), c.value, c.eventType, 0,
                     c.interactive);
        parent.show();
        // The direct call and the Return key are two ways to the same event, hence 2 or 0 below.
        button.onClicked();
        QTest::keyClick(&button, Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_EQ(posted.count, c.posts ? 2 : 0) << c.value << ' ' << c.interactive;
        if (!c.interactive) {
            // A button that takes no input keeps its normal text colour instead of being greyed.
            EXPECT_EQ(button.palette().color(QPalette::Disabled, QPalette::ButtonText),
                      button.palette().color(QPalette::Active, QPalette::ButtonText));
        }
    }
}

TEST(ZTFont, OneHandlePerPixelHeightAndNoneInACopy)
{
    ZTFont font;
    EXPECT_EQ(font.handle(0), nullptr) << "unset settings";
    // Forty characters go in, and the family read below has 31.
    font.setFaceName(QStringLiteral("A Face Name Of Forty Characters Exactly!"));
    font.setHeight(Measure(20.0, UNIT_PX));
    const QFont *first = font.handle(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pixelSize(), 20);
    EXPECT_EQ(first->family().size(), 31);
    // With nothing changed, asking again gives the same pointer and makes no new font.
    EXPECT_EQ(font.handle(0), first);
    // The pixel size drops the sign, so -30 gives 30, while handleHeight() keeps -30, also in a
    // copy.
    font.setHeight(Measure(-30.0, UNIT_PX));
    const QFont *second = font.handle(0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->pixelSize(), 30);
    const ZTFont copy(font);
    EXPECT_EQ(copy.handleHeight(), -30);
    ZTFont other(copy);
    EXPECT_NE(other.handle(0), font.handle(0)) << "each copy makes its own";
}
