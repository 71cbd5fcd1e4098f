/*
 * Tests free helper functions: code tables, text formatting, DPI scaling, widget ancestry, thread
 * checks, text measuring, widget dumps and screen capture. Most cases call a helper directly and
 * compare its result with a literal or with a value worked out from Qt itself. The cases that
 * change process-wide state, such as the message handler, the application info or the logger, put
 * it back or remove it before they end, because later cases share the process.
 */
#include "app/Environment.h"
#include "script/Logger.h"
#include "graphics/ZTFontBase.h"
#include "app/QtUtil.h"
#include "app/RunWindow.h"

#include "support/FocusLock.h"
#include "support/NotificationRecorder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QStyleOptionButton>
#include <QThread>

#include <thread>

using namespace zentrel;

TEST(QtUtil, MouseButtonTable)
{
    // Index i stands for the button with bit value 1 << i, so index 3 and value 8 belong together,
    // and both directions must agree.
    const int buttons[] = {1, 2, 4, 8, 16, 32};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(mouseButtonFromIndex(i), buttons[i]);
        EXPECT_EQ(mouseButtonIndex(buttons[i]), i);
    }
    EXPECT_EQ(mouseButtonFromIndex(6), 0);
    EXPECT_EQ(mouseButtonFromIndex(-1), 0);
    // 3 is two buttons at once and 0 is none. Neither is a single table entry, so the result is 6,
    // one past the last index.
    EXPECT_EQ(mouseButtonIndex(3), 6);
    EXPECT_EQ(mouseButtonIndex(0), 6);
}

TEST(QtUtil, ScriptCodesToQtValues)
{
    EXPECT_EQ(toQtHorizontalAlignment(0), Qt::AlignHCenter);
    EXPECT_EQ(toQtHorizontalAlignment(2), Qt::AlignRight);
    EXPECT_EQ(toQtHorizontalAlignment(1), Qt::AlignLeft);
    // A code outside the known ones falls back to left alignment.
    EXPECT_EQ(toQtHorizontalAlignment(7), Qt::AlignLeft);
    EXPECT_EQ(toQtOrientation(2), Qt::Vertical);
    EXPECT_EQ(toQtOrientation(0), Qt::Horizontal);

    // Each expected mask contains 0x40, and the two multi-line rows add 0x400. Kind 100, which is
    // outside the run of 0 to 9, gets the bare 0x40.
    struct Row {
        unsigned kind;
        bool multiLine;
        int hints;
    } rows[] = {
        {0, false, 0x40}, {1, false, 0x240}, {2, true, 0x20440}, {3, false, 0x400040}, {4, false, 0x10040},
        {5, false, 0x100040}, {6, false, 0x100040}, {7, false, 0x200040}, {8, false, 0x20040}, {9, true, 0x440},
        {100, false, 0x40},
    };
    for (const Row &row : rows)
        EXPECT_EQ(int(inputMethodHintsFor(row.kind, row.multiLine)), row.hints) << row.kind;
}

TEST(QtUtil, Texts)
{
    // A QRect built from two points includes both corners, so the width is 109 - 10 + 1 = 100 and
    // the height 69 - 20 + 1 = 50.
    EXPECT_EQ(rectToString(QRect(QPoint(10, 20), QPoint(109, 69))), QStringLiteral("10,20 100x50"));
    EXPECT_EQ(sizeToString(QSize(3, 4)), QStringLiteral("3x4"));
    EXPECT_EQ(audioErrorText(0), QStringLiteral("No errors have occurred"));
    EXPECT_EQ(audioErrorText(4), QStringLiteral("A non-recoverable error has occurred, the audio device is not usable at this time."));
    // Codes just above and below the known range carry their number in the text.
    EXPECT_EQ(audioErrorText(5), QStringLiteral("Unknown audio error (5)"));
    EXPECT_EQ(audioErrorText(-1), QStringLiteral("Unknown audio error (-1)"));
    // isNull is stricter than isEmpty: an empty but non-null string would fail.
    EXPECT_TRUE(emptyString().isNull());
}

TEST(QtUtil, DpiScalingAt96Dpi)
{
    // The test host's screen has 96 dpi.
    EXPECT_EQ(dpiScaled(22.0), 22);
    // The integer form truncates, so 7.9 gives 7 and not 8; the floating-point form below keeps
    // the fraction.
    EXPECT_EQ(dpiScaled(7.9), 7);
    EXPECT_DOUBLE_EQ(dpiScaledF(7.5), 7.5);
    int fromThread = 0;
    // The scaling must also work off the main thread. The join comes before the result is read, so
    // the two threads never touch it together.
    std::thread([&] { fromThread = dpiScaled(10.0); }).join();
    EXPECT_EQ(fromThread, 10);
}

TEST(QtUtil, Ancestry)
{
    QWidget root;
    // Both children are owned through their parents and go away with the root on the stack.
    auto *middle = new QWidget(&root);
    auto *leaf = new QWidget(middle);
    EXPECT_TRUE(isAncestorOrSelf(&root, leaf));
    EXPECT_TRUE(isAncestorOrSelf(leaf, leaf));
    EXPECT_FALSE(isAncestorOrSelf(leaf, &root));
    // A null on either side means no relation, not an error.
    EXPECT_FALSE(isAncestorOrSelf(nullptr, leaf));
    EXPECT_FALSE(isAncestorOrSelf(&root, nullptr));
    EXPECT_EQ(rootParentWidget(leaf), &root);
    EXPECT_EQ(rootParentWidget(&root), &root);
}

TEST(QtUtil, MainThreadCheck)
{
    NotificationRecorder recorder;
    EXPECT_TRUE(assertMainThread(QStringLiteral("here"), 1, __FILE__));
    EXPECT_EQ(recorder.count(), 0);
    bool onThread = true;
    bool warned = true;
    std::thread([&] {
        // The warn-only check returns false without recording a notification. The count of 1 below
        // therefore belongs to the assert call, as its text confirms.
        warned = warnIfNotMainThread(QStringLiteral("warn only"), 2, "/x/Caller.cpp");
        onThread = assertMainThread(QStringLiteral("from a thread"), 42, "/x/Caller.cpp");
    }).join();
    EXPECT_FALSE(warned);
    EXPECT_FALSE(onThread);
    ASSERT_EQ(recorder.count(), 1);
    const QString text = recorder.all().first()->text();
    EXPECT_TRUE(text.startsWith(QLatin1String("Zentrel Error: NOT ON MAIN THREAD! currentThread="))) << text.toStdString();
    // The thread appears as its address in decimal, and the file is cut to its last path part:
    // /x/Caller.cpp becomes Caller.cpp.
    EXPECT_TRUE(text.contains(QStringLiteral(" mainThread=%1: from a thread, Line 42, File Caller.cpp.")
                                  .arg(quintptr(QCoreApplication::instance()->thread()))))
        << text.toStdString();
}

namespace {

// Gives the reference size by asking the application's style how large a push button must be
// around the given contents. The features, font metrics and icon size matter because a style may
// add room for them.
QSize styleSize(const QString &text, const QFont &font, QSize contents, QSize iconSize)
{
    QStyleOptionButton option;
    option.features = QStyleOptionButton::AutoDefaultButton;
    option.fontMetrics = QFontMetrics(font);
    option.text = text;
    option.iconSize = iconSize;
    option.rect = QRect(QPoint(0, 0), contents);
    return QApplication::style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, nullptr);
}

} // namespace

TEST(QtUtil, MeasureTextOfEmptyTextMeasuresPlaceholder)
{
    const ZTFontBase font;
    const QFont qfont = font.toQFont(0);
    // Empty text without an icon is measured as if it were XXXX, so the button does not collapse
    // to its margins.
    const QSize placeholder = QFontMetrics(qfont).size(Qt::TextShowMnemonic, QStringLiteral("XXXX"));
    ASSERT_GT(placeholder.width(), 0);
    EXPECT_EQ(measureText(QString(), font, 0, QSize(), QStyle::CT_PushButton),
              styleSize(QString(), qfont, placeholder, QSize()));
    // With an icon the placeholder is not used: the contents are the 32x32 icon alone.
    EXPECT_EQ(measureText(QString(), font, 0, QSize(32, 32), QStyle::CT_PushButton),
              styleSize(QString(), qfont, QSize(32, 32), QSize(32, 32)));
    const QString text = QStringLiteral("Continue");
    const QSize textSize = QFontMetrics(qfont).size(Qt::TextShowMnemonic, text);
    // Icon and text stand side by side, so their widths add up while the taller of the two sets
    // the height.
    EXPECT_EQ(measureText(text, font, 0, QSize(16, 16), QStyle::CT_PushButton),
              styleSize(text, qfont, QSize(16 + textSize.width(), qMax(16, textSize.height())), QSize(16, 16)));
}

TEST(QtUtilFocus, FindActiveWindowPrefersTheFocusWindow)
{
    ZT_REQUIRE_FOCUS_LOCK();
    QWidget first;
    QWidget second;
    first.show();
    second.show();
    second.activateWindow();
    // Activation is asynchronous, so the lookup may only run once the second window really is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&second, 10000));
    EXPECT_EQ(findActiveWindow(), second.windowHandle());
}

TEST(QtUtil, DumpWidgetTreeWalksChildren)
{
    QWidget root;
    root.setObjectName(QStringLiteral("root"));
    new QPushButton(QStringLiteral("Go"), &root);
    new QLabel(QStringLiteral("Hello"), &root);
    QStringList lines;
    // A Qt message handler is a plain function pointer, so the lambda cannot capture the list and
    // reaches it through this static pointer.
    static QStringList *sink = nullptr;
    sink = &lines;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
        *sink << m;
    });
    dumpWidgetTree(&root, 0, "");
    // The old handler returns before the first assertion. An ASSERT leaves the function at once,
    // and a handler still installed would then write to a destroyed list.
    qInstallMessageHandler(previous);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.at(0).contains(QLatin1String("[ \"root\" ]")) || lines.at(0).contains(QLatin1String("root")));
    EXPECT_TRUE(lines.at(1).startsWith(QLatin1String("    "))) << lines.at(1).toStdString();
    EXPECT_TRUE(lines.at(1).trimmed().startsWith(QLatin1String("1 :"))) << lines.at(1).toStdString();
    EXPECT_TRUE(lines.at(1).contains(QLatin1String("text= \"Go\""))) << lines.at(1).toStdString();
    EXPECT_TRUE(lines.at(2).contains(QLatin1String("label= \"Hello\""))) << lines.at(2).toStdString();
    EXPECT_TRUE(lines.at(2).contains(QLatin1String("frameRect="))) << lines.at(2).toStdString();
}

TEST(QtUtil, CaptureWithoutRunWindowFails)
{
    // The mode names the program's folders: the later cases of the process find the one they had.
    const int mode = applicationMode();
    const QString version = applicationVersion();
    setApplicationInfo(5, QStringLiteral("6.6.1"));
    Logger::createInstance();
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("none.png"));
    EXPECT_FALSE(captureScreenToFile(path));
    // A failed capture must leave no file behind.
    EXPECT_FALSE(QFile::exists(path));
    Logger::destroyInstance();
    setApplicationInfo(mode, version);
}

// Its own CTest entry (ZT_SCREEN_TESTS=1) holds the screen lock: it reads pixels back.
TEST(QtUtilScreen, CaptureKeepsARunWindowLeftOfTheMainOne)
{
    if (qEnvironmentVariableIsEmpty("ZT_SCREEN_TESTS"))
        GTEST_SKIP() << "runs in its own CTest entry that holds the screen lock";
    RunWindow main(0);
    RunWindow left(1);
    for (RunWindow *window : {&main, &left}) {
        window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        window->setAutoFillBackground(true);
    }
    QPalette blue = main.palette();
    blue.setColor(QPalette::Window, Qt::blue);
    main.setPalette(blue);
    QPalette red = left.palette();
    red.setColor(QPalette::Window, Qt::red);
    left.setPalette(red);
    // The windows touch: the left one covers x 100 to 299 and the main one x 300 to 499. Together
    // they span 400x150 from (100, 100), a corner that the main window does not have.
    main.setGeometry(300, 100, 200, 150);
    left.setGeometry(100, 100, 200, 150);
    main.show();
    left.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main, 10000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&left, 10000));
    // The window manager places windows in its own time, so the positions are awaited before
    // pixels are read at fixed points.
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.geometry().topLeft() == QPoint(300, 100)
                                              && left.geometry().topLeft() == QPoint(100, 100); }, 10000));
    // Both have painted once the screen shows their colours.
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(QTest::qWaitFor([screen] {
        // Within the grabbed area x 50 lies in the left window and x 350 in the main one.
        const QImage shown = screen->grabWindow(0, 100, 100, 400, 150).toImage();
        return QColor(shown.pixel(50, 75)) == QColor(Qt::red) && QColor(shown.pixel(350, 75)) == QColor(Qt::blue);
    }, 10000));

    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("capture.png"));
    ASSERT_TRUE(captureScreenToFile(path));
    const QImage image(path);
    // A picture that began at the main window's edge would be narrower and lack the red half.
    ASSERT_EQ(image.size(), QSize(400, 150));
    EXPECT_EQ(QColor(image.pixel(50, 75)), QColor(Qt::red));
    EXPECT_EQ(QColor(image.pixel(350, 75)), QColor(Qt::blue));
}
