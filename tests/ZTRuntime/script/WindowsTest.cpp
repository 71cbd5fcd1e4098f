/*
 * Drives the progress dialog and the interstitial window as real Qt widgets and reads the result
 * back from the widgets themselves. A ProgressWindow has no dialog until start, shows it until
 * stop, and takes it along when destroyed. The interstitial colour and rectangle are set through
 * free functions, outside any window object, so they outlive a test and the fixture resets them on
 * both sides of each one. The window picks them up in show, and a colour set later reaches a
 * window that is already visible.
 */
#include "values/ZTColor.h"
#include "script/InterstitialWindow.h"
#include "script/ProgressWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace zentrel;

TEST(ProgressWindow, NothingHappensBeforeStart)
{
    ProgressWindow window(QStringLiteral("Zentrel"), QStringLiteral("Storing results. Please wait..."));
    // Progress and stop must be harmless with no dialog, while title and line are kept as plain
    // values that can be read back.
    window.setProgress(1, 3);
    window.stop();
    window.setTitle(QStringLiteral("T"));
    window.setLine(QStringLiteral("L"));
    EXPECT_EQ(window.dialog(), nullptr);
    EXPECT_EQ(window.title(), QStringLiteral("T"));
    EXPECT_EQ(window.line(), QStringLiteral("L"));
}

TEST(ProgressWindow, ShowsAModalOnTopDialogWithoutCancel)
{
    ProgressWindow window(QStringLiteral("Zentrel"), QStringLiteral("Storing results. Please wait..."));
    window.start();
    window.setProgress(1, 5);
    QProgressDialog *dialog = window.dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Zentrel"));
    EXPECT_EQ(dialog->labelText(), QStringLiteral("Storing results. Please wait..."));
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dialog->findChildren<QPushButton *>().size(), 0);
    EXPECT_EQ(dialog->value(), 1);
    EXPECT_EQ(dialog->maximum(), 5);

    // Reaching the last step neither resets nor closes it: stop does.
    window.setProgress(5, 5);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->value(), 5);
    window.setLine(QStringLiteral("Other"));
    EXPECT_EQ(dialog->labelText(), QStringLiteral("Other"));
    window.stop();
    EXPECT_FALSE(dialog->isVisible());
}

TEST(ProgressWindow, DestructionRemovesTheDialog)
{
    // QPointer turns null when its object is deleted, so it can be tested after the window has
    // gone out of scope.
    QPointer<QProgressDialog> dialog;
    {
        ProgressWindow window(QStringLiteral("Zentrel"), QStringLiteral("x"));
        window.start();
        dialog = window.dialog();
        // Without this check the final one would also pass if start had made no dialog.
        ASSERT_TRUE(dialog);
    }
    EXPECT_FALSE(dialog);
}

class Interstitial : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setInterstitialColor(ZTColor(0xFFFFFFFFu));
        // A null rectangle stands for the whole virtual desktop, as the defaults test confirms.
        setInterstitialRect(QRect());
    }
    void TearDown() override { SetUp(); }
};

TEST_F(Interstitial, HideBeforeShowAndDefaults)
{
    InterstitialWindow window;
    EXPECT_EQ(InterstitialWindow::instance(), &window);
    window.hide();
    EXPECT_EQ(window.widget(), nullptr);
    EXPECT_EQ(interstitialRect(), QGuiApplication::primaryScreen()->virtualGeometry());
    window.show();
    ASSERT_NE(window.widget(), nullptr);
    // Showing is asynchronous under a window system, so geometry is compared after exposure, with
    // up to 10 seconds allowed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.widget(), 10000));
    EXPECT_EQ(window.widget()->palette().color(QPalette::Active, QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(window.widget()->geometry(), QGuiApplication::primaryScreen()->virtualGeometry());
    const Qt::WindowFlags flags = window.widget()->windowFlags();
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window.widget()->autoFillBackground());
    window.hide();
    // The widget is hidden but not deleted here: widget() must still be non-null for this call.
    EXPECT_FALSE(window.widget()->isVisible());
}

class InterstitialTwoScreens : public Interstitial
{
};

TEST_F(InterstitialTwoScreens, CoversBothScreens)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    // GTEST_SKIP returns from the test body, so nothing below runs on a single screen.
    if (screens.size() < 2)
        GTEST_SKIP() << "needs two screens (the dummy-driver Xorg host)";
    QRect both;
    // Uniting with a null rectangle gives the other operand, so the first screen needs no special
    // case.
    for (const QScreen *screen : screens)
        both |= screen->geometry();
    InterstitialWindow window;
    window.show();
    ASSERT_NE(window.widget(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.widget(), 10000));
    EXPECT_EQ(window.widget()->geometry(), both);
    // Holds when the screens extend the desktop sideways; mirrored screens would fail here.
    EXPECT_GT(both.width(), QGuiApplication::primaryScreen()->geometry().width());
}

TEST_F(Interstitial, ColourBeforeTheWindowIsUsedByTheNextShow)
{
    setInterstitialColor(ZTColor(0x80102030u));
    // The input is read as alpha, red, green, blue. Each byte is widened to 16 bits by repeating
    // it, so 0x10 becomes 0x1010, and alpha moves to the last argument.
    EXPECT_EQ(interstitialColor().rgba64(), QRgba64::fromRgba64(0x1010, 0x2020, 0x3030, 0x8080));
    InterstitialWindow window;
    window.show();
    EXPECT_EQ(window.widget()->palette().color(QPalette::Inactive, QPalette::Window),
              QColor::fromRgba64(0x1010, 0x2020, 0x3030, 0x8080));
}

TEST_F(Interstitial, ColourSetWhileShownAppliesAtOnceAndPaints)
{
    const QRect area(10, 20, 200, 100);
    setInterstitialRect(area);
    InterstitialWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.widget(), 10000));
    EXPECT_EQ(window.widget()->geometry(), area);
    setInterstitialColor(ZTColor(0xFF00FF00u));
    EXPECT_EQ(window.widget()->palette().color(QPalette::Disabled, QPalette::Window), QColor(0, 255, 0));
    // grab renders the widget, so this proves the colour is painted and not merely stored in the
    // palette.
    const QImage image = window.widget()->grab().toImage();
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(0, 255, 0));
}

TEST_F(Interstitial, DestructionClearsTheInstanceAndTheWidget)
{
    QPointer<QWidget> widget;
    {
        InterstitialWindow window;
        window.show();
        widget = window.widget();
    }
    EXPECT_EQ(InterstitialWindow::instance(), nullptr);
    EXPECT_FALSE(widget);
}
