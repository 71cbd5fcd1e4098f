// The splash: the logo's size on the primary screen, the spinner glyphs, messages sent from
// inside its own event pumping, its place in the host's main window's stead, and clicks.
#include "app/ZTRuntimeApplication.h"
#include "app/SplashWnd.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace zentrel;

// The logo's width is derived from the screen's: a third of it, never under 180. At 1920 wide the
// third is 640 and stands; at 480 it is 160, so the minimum of 180 applies.
TEST(SplashWnd, LogoIsAThirdOfTheScreenButAtLeast180)
{
    const int screenWidth = QGuiApplication::primaryScreen()->geometry().width();
    SplashWnd splash;
    const double expected = std::max(screenWidth / 3.0, 180.0);
    // Rounded to the nearest pixel, not cut off: a screen 1280 wide gives 426.67 and so a logo of
    // 427.
    EXPECT_EQ(splash.pixmap().width(), int(std::lround(expected))) << screenWidth;
    if (screenWidth == 1920)
        EXPECT_EQ(splash.pixmap().width(), 640);
    if (screenWidth == 480)
        EXPECT_EQ(splash.pixmap().width(), 180) << "not 160";
    EXPECT_EQ(splash.size(), splash.pixmap().size());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // QRect's right() is left() + width - 1, and each division drops its half. On a 1920 wide
    // screen starting at 0 this is 1919 / 2 - 639 / 2 = 959 - 319 = 640, so a differently rounded
    // centre could miss by a pixel.
    EXPECT_EQ(splash.pos(), QPoint((screen.left() + screen.right()) / 2 - (splash.width() - 1) / 2,
                                   (screen.top() + screen.bottom()) / 2 - (splash.height() - 1) / 2));
    EXPECT_EQ(QColor(splash.pixmap().toImage().pixel(0, 0)), QColor(Qt::white)) << "the logo's own white field";
}

// Each progress message moves the spinner on by one of four glyphs. The array repeats the first at
// its end, and i % 4 wraps in the same way: message 4 is back at index 0.
TEST(SplashWnd, GlyphsTurnWithEveryProgressMessage)
{
    SplashWnd splash;
    const QChar glyphs[] = {QChar(0x2599), QChar(0x259B), QChar(0x259C), QChar(0x259F), QChar(0x2599)};
    EXPECT_EQ(splash.glyph(), glyphs[0]);
    for (int i = 1; i < 5; ++i) {
        splash.updateProgressMessage(QStringLiteral("step %1").arg(i));
        EXPECT_EQ(splash.glyph(), glyphs[i % 4]) << i;
    }
    EXPECT_EQ(splash.glyph(), glyphs[0]) << "the fifth message shows the first glyph again";
    // Checked before showMessage() is called, because that call replaces the alignment the
    // progress messages set. Given a text alone, it falls back to left-aligned black.
    EXPECT_EQ(splash.alignment(), int(Qt::AlignHCenter | Qt::AlignBottom));
    splash.showMessage(QStringLiteral("left"));
    EXPECT_EQ(splash.alignment(), int(Qt::AlignLeft));
    EXPECT_EQ(splash.color(), QColor(Qt::black));
    splash.showMessage(QStringLiteral("blue"), Qt::AlignRight, Qt::blue);
    EXPECT_EQ(splash.color(), QColor(Qt::blue));
    splash.clearMessage();
    EXPECT_TRUE(splash.message().isEmpty());
}

TEST(SplashWnd, AMessageFromInsideThePumpStartsNoSecondPump)
{
    SplashWnd splash;
    splash.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash));
    bool innerReturned = false;
    bool markerRanInsideInner = false;
    // Queued after the exposure wait, which would otherwise run it too early. It can then run only
    // once the outer call, or the processEvents() after it, handles events. The locals it captures
    // by reference outlive both.
    QMetaObject::invokeMethod(
        &splash,
        [&] {
            // Posted now: a pump inside the next call would deliver it before that call returns.
            QMetaObject::invokeMethod(&splash, [&] { markerRanInsideInner = !innerReturned; }, Qt::QueuedConnection);
            splash.updateProgressMessage(QStringLiteral("inner"));
            innerReturned = true;
        },
        Qt::QueuedConnection);
    splash.updateProgressMessage(QStringLiteral("outer"));
    // Delivers whatever is still queued, so that the marker has run before its flag is read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(innerReturned) << "the outer call pumped";
    EXPECT_FALSE(markerRanInsideInner);
    // The inner call runs after the outer one has set its text, so its message is the one that
    // stays. Both calls count as a step.
    EXPECT_EQ(splash.message(), QStringLiteral("inner"));
    EXPECT_EQ(splash.step(), 2);
}

TEST(SplashWnd, TakesTheMainWindowsPlaceAndIgnoresClicks)
{
    ZTRuntimeApplication *application = ZTRuntimeApplication::instance();
    ASSERT_NE(application, nullptr);
    QWidget main;
    main.showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    // Set only after the assertions above: one of them failing returns at once and leaves no
    // pointer to this local widget in the application.
    application->mainWidget = &main;
    {
        SplashWnd splash;
        EXPECT_TRUE(splash.create());
        EXPECT_TRUE(splash.isMaximized());
        EXPECT_FALSE(main.isVisible()) << "the splash hides the main window";
        QTest::mouseClick(&splash, Qt::LeftButton);
        EXPECT_TRUE(splash.isVisible()) << "clicks do not close it";
    }
    // Without a main window create() takes its other path: a splash that is not maximized and
    // stays on top.
    application->mainWidget = nullptr;
    SplashWnd plain;
    EXPECT_TRUE(plain.create());
    EXPECT_TRUE(plain.isVisible());
    EXPECT_FALSE(plain.isMaximized());
    EXPECT_TRUE(plain.windowFlags() & Qt::WindowStaysOnTopHint);
}

// What the splash paints beside its logo (the progress text and the spinner) stays below the
// logo's lowest drawn row, on every screen size the splash's cases run on.
TEST(SplashWnd, TheProgressTextAndTheSpinnerStayBelowTheLogo)
{
    SplashWnd splash;
    const QImage logo = splash.pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    // Rows are scanned from the top, so the last one stored is the lowest with a pixel that isn't
    // pure white. It stays -1 for a blank logo.
    int lowestDrawn = -1;
    for (int y = 0; y < logo.height(); ++y) {
        for (int x = 0; x < logo.width(); ++x) {
            if ((logo.pixel(x, y) | 0xFF000000u) != qRgb(255, 255, 255))
                lowestDrawn = y;
        }
    }
    ASSERT_GT(lowestDrawn, 0) << "the logo draws nothing";
    for (const char *message : {"", "Loading script"}) {
        splash.updateProgressMessage(QString::fromLatin1(message));
        const QImage shown = splash.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The loops below use one pair of coordinates for both images, so a size mismatch has to
        // end the test here.
        ASSERT_EQ(shown.size(), logo.size());
        int added = 0;
        int highestAdded = shown.height();
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                if (shown.pixel(x, y) != logo.pixel(x, y)) {
                    ++added;
                    highestAdded = qMin(highestAdded, y);
                }
            }
        }
        // With no changed pixel highestAdded would keep its start value, the image height, and the
        // next check would pass without proving anything.
        EXPECT_GT(added, 0) << "nothing painted over the logo with the message '" << message << "'";
        EXPECT_GT(highestAdded, lowestDrawn) << "the message '" << message << "' or the spinner covers the logo";
    }
}
