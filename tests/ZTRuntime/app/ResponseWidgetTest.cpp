// The response view's buttons: kept or rebuilt by their keys, what a press and a release post
// (read where the run loop's posts arrive), the bar's size, and the control widget's readiness.
#include "app/ZTEvent.h"
#include "app/ZTRunLoop.h"
#include "app/RunWindow.h"
#include "app/ZTControlWidget.h"
#include "app/ZTResponseWidget.h"
#include "app/ZTRunWidget.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace zentrel;

namespace responsewidgettest {

// The events posted through the run loop, as type and the value that tells them apart.
class PostedInput : public QObject
{
public:
    // A filter on the application sees the events of all objects in its thread, so the recorder
    // catches posts wherever they arrive. The destructor takes it off again, which limits
    // recording to the object's scope.
    PostedInput() { qApp->installEventFilter(this); }
    ~PostedInput() override { qApp->removeEventFilter(this); }

    // Records without consuming: it returns false throughout, so delivery goes on as usual.
    // Spontaneous events are passed over. They come from the window system, and QTest marks its
    // simulated clicks the same way, so a click itself is not mistaken for what it posts.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        Q_UNUSED(watched)
        if (event->spontaneous())
            return false;
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            seen << QStringLiteral("%1 key %2").arg(event->type() == QEvent::KeyPress ? "press" : "release")
                        .arg(static_cast<QKeyEvent *>(event)->text());
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            // Mouse events count only when the run loop receives them; key events count for any
            // receiver.
            if (watched == g_runLoop)
                seen << QStringLiteral("%1 mouse %2").arg(event->type() == QEvent::MouseButtonPress ? "press" : "release")
                            .arg(int(static_cast<QMouseEvent *>(event)->button()));
            break;
        default:
            if (event->type() == ZTEvent::kType) {
                const auto *custom = static_cast<ZTEvent *>(event);
                // Type, wParam and lParam are joined in this order, so a message with 5005 and 7
                // ends in "5005 7".
                seen << QStringLiteral("event %1 %2 %3").arg(int(custom->subType())).arg(custom->wParam()).arg(custom->lParam());
            }
            break;
        }
        return false;
    }

    // Holds the entries in order of arrival; a test clears it to tell the release from the press.
    QStringList seen;
};

QList<ZTKeyButton> buttons(std::initializer_list<ZTKeyButton> list) { return QList<ZTKeyButton>(list); }

} // namespace responsewidgettest

using namespace responsewidgettest;

TEST(ResponseWidget, BarHeightAndButtonFont)
{
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    // The bar is 0.9 cm high: at 96 dpi, 96 / 2.54 * 0.9 is 34.02, cut to 34 pixels.
    const int expected = int(dpi / 2.54 * 0.9);
    EXPECT_EQ(controlBarHeight(), expected) << dpi << " dpi";
    if (qRound(dpi) == 96)
        EXPECT_EQ(controlBarHeight(), 34);
    ZTResponseWidget bar;
    bar.setResponseButtons(buttons({{QStringLiteral("A"), WM_ZT_KEY, 'a', 1}}), false);
    ASSERT_EQ(bar.buttons().size(), 1);
    // The font follows the bar's height, 34 - 5 = 29 pixels at 96 dpi.
    EXPECT_EQ(bar.buttons().first()->font().pixelSize(), expected - 5);
    // Without a focus policy, clicking a response button leaves the keyboard focus where it was.
    EXPECT_EQ(bar.buttons().first()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(bar.minimumSizeHint().height(), expected);
    EXPECT_EQ(bar.sizeHint(), bar.minimumSizeHint());
    // The key joins label, message type, wParam and lParam, so a change in any one of them makes a
    // different key.
    EXPECT_EQ(responseButtonKey(QStringLiteral("A"), WM_ZT_KEY, 97, 1), QStringLiteral("A_11_97_1"));
}

TEST(ResponseWidget, KeepsOrRebuildsTheButtons)
{
    const ZTKeyButton a(QStringLiteral("A"), WM_ZT_KEY, 'a', 1);
    const ZTKeyButton b(QStringLiteral("B"), WM_ZT_KEY, 'b', 1);
    const ZTKeyButton c(QStringLiteral("C"), WM_ZT_KEY, 'c', 1);
    struct Row
    {
        const char *what;
        QList<ZTKeyButton> next;
        bool kept;
    };
    // Order does not matter, but a missing button or one changed part rebuilds the whole bar,
    // including the buttons that stayed the same.
    const Row rows[] = {
        {"the same buttons again", buttons({a, b, c}), true},
        {"the same buttons in another order", buttons({c, a, b}), true},
        {"two of the three", buttons({a, b}), false},
        {"one label changed", buttons({a, b, {QStringLiteral("D"), WM_ZT_KEY, 'c', 1}}), false},
        {"one message type changed", buttons({a, b, {QStringLiteral("C"), WM_ZT_MOUSEKEY, 'c', 1}}), false},
        {"one wParam changed", buttons({a, b, {QStringLiteral("C"), WM_ZT_KEY, 'd', 1}}), false},
        {"one lParam changed", buttons({a, b, {QStringLiteral("C"), WM_ZT_KEY, 'c', 0}}), false},
        {"none", buttons({}), false},
    };
    for (const Row &row : rows) {
        ZTResponseWidget bar;
        bar.setResponseButtons(buttons({a, b, c}), false);
        const QList<ZTResponseButton *> before = bar.buttons();
        // A QPointer turns null when its object is deleted, so deletion can be checked without
        // touching the old raw pointers.
        QList<QPointer<ZTResponseButton>> guards;
        for (ZTResponseButton *button : before)
            guards << button;
        bar.setResponseButtons(row.next, false);
        EXPECT_EQ(bar.buttons().size(), row.next.size()) << row.what;
        if (row.kept) {
            // Same pointers in the same order: even when the list came as C, A, B, the bar keeps
            // A, B, C.
            EXPECT_EQ(bar.buttons(), before) << row.what;
        } else {
            // No events are processed after the call, so the old buttons must already be gone when
            // setResponseButtons returns.
            for (const QPointer<ZTResponseButton> &guard : guards)
                EXPECT_TRUE(guard.isNull()) << row.what << ": every old button is deleted";
        }
        EXPECT_TRUE(bar.isEnabled()) << row.what;
    }
}

TEST(ResponseWidget, PressAndReleasePostWhatTheirDeviceWould)
{
    // Declared first so that it outlives the window and the bar; the recorder compares mouse
    // receivers with the global run loop.
    ZTRunLoop loop;
    auto *window = new RunWindow(0);  // the mouse buttons' events are placed at its centre
    ZTResponseWidget bar;
    bar.setResponseButtons(buttons({{QStringLiteral("A"), WM_ZT_KEY, 'a', 1},
                                    {QStringLiteral("Left"), WM_ZT_MOUSEKEY, 0, 0},
                                    {QStringLiteral("Next"), WM_SURVEYPAGE, 5005, 7}}),
                           true);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    struct Row
    {
        int button;
        QStringList onPress;
        QStringList onRelease;
    };
    // Key and mouse buttons post at both press and release, like the device they stand for. The
    // page button stays silent on the press and posts its message with both parameters on the
    // release.
    const Row rows[] = {
        {0, {QStringLiteral("press key a")}, {QStringLiteral("release key a")}},
        {1, {QStringLiteral("press mouse 1")}, {QStringLiteral("release mouse 1")}},
        {2, {}, {QStringLiteral("event %1 5005 7").arg(int(WM_SURVEYPAGE))}},
    };
    for (const Row &row : rows) {
        ZTResponseButton *button = bar.buttons().at(row.button);
        PostedInput posted;
        QTest::mousePress(button, Qt::LeftButton);
        // The click only queues its post, so the queue is emptied before the recorder is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(posted.seen, row.onPress) << button->text().toStdString();
        posted.seen.clear();
        QTest::mouseRelease(button, Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(posted.seen, row.onRelease) << button->text().toStdString();
    }
    delete window;
}

TEST(ControlWidget, FixedSizeAndReadyOnceTheContextExists)
{
    ZTControlWidget controls(QSize(320, 200));
    // Equal minimum and maximum sizes keep a layout or the user from resizing the widget.
    EXPECT_EQ(controls.minimumSize(), QSize(320, 200));
    EXPECT_EQ(controls.maximumSize(), QSize(320, 200));
    EXPECT_FALSE(controls.isReady()) << "nothing hosted";
    auto *widget = new ZTRunWidget;
    // Hosting makes the control widget the parent, which then owns the run widget, and stretches
    // it over the full area.
    controls.setRunWidget(widget);
    EXPECT_EQ(widget->parentWidget(), &controls);
    EXPECT_EQ(widget->geometry(), QRect(0, 0, 320, 200));
    EXPECT_FALSE(controls.isReady()) << "no context before the first show";
    controls.show();
    // The context appears some time after the show, so readiness is polled for up to 30 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controls.isReady(); }, 30000));
}
