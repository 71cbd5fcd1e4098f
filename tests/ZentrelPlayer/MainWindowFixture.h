// The main window's cases: a window over a fresh test library and pending folder, answers for
// the boxes and dialogs it opens, and screenshots.
#pragma once

#include "ZTPApplication.h"
#include "ZTPDataManager.h"
#include "ZTPTest.h"
#include "ZTPTestManager.h"
#include "ZTPlayerMainWindow.h"

#include "app/Environment.h"
#include "script/Logger.h"
#include "platform/WinUtil.h"
#include "app/QtUtil.h"
#include "net/WebBrowserCore.h"
#include "net/ZTNetwork.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include <functional>

namespace main_window_fixture {

using namespace zentrel;

inline ZTPApplication *playerApp() { return ZTPApplication::instance(); }

// Pumps events until the condition holds; the limit only guards against a hang.
inline bool waitUntil(const std::function<bool()> &condition, int guardMs = 120000)
{
    QElapsedTimer guard;
    guard.start();
    while (!condition()) {
        if (guard.elapsed() > guardMs)
            return false;
        zentrel::processEventsWaiting(20);
        QTest::qWait(5);
    }
    return true;
}

// The network's reachability reaches its listeners through the event loop.
inline void setReachable(bool reachable)
{
    ZTNetwork::instance()->setNetworkReachable(reachable);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

inline QString windowRuntimeLog()
{
    QString path;
    if (!Logger::instance() || !Logger::instance()->logFilePath(path))
        return QString();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Answers the modal windows that open from now on, one answer each, in order, from inside
// their own event loops.
class ModalAnswers : public QObject
{
public:
    using Answer = std::function<void(QWidget *)>;
    explicit ModalAnswers(QList<Answer> answers) : _answers(std::move(answers))
    {
        connect(&_timer, &QTimer::timeout, this, [this] { poll(); });
        _timer.start(10);
    }
    int answered() const { return _answered; }
    QStringList texts() const { return _texts; }
    QStringList titles() const { return _titles; }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == _last || _answers.isEmpty())
            return;
        _last = modal;
        _titles << modal->windowTitle();
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            _texts << box->text();
        ++_answered;
        _answers.takeFirst()(modal);
    }

    QList<Answer> _answers;
    QPointer<QWidget> _last;
    QTimer _timer;
    int _answered = 0;
    QStringList _texts;
    QStringList _titles;
};

inline ModalAnswers::Answer clickBox(QMessageBox::StandardButton which)
{
    return [which](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        ASSERT_TRUE(box) << "a question box";
        QTest::mouseClick(box->button(which), Qt::LeftButton);
    };
}

// Types a path into Qt's own file dialog and accepts it.
inline ModalAnswers::Answer choosePath(const QString &path)
{
    return [path](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        ASSERT_TRUE(dialog) << "a file dialog";
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(edit);
        // Typing a name leaves no file of the list selected.
        for (QAbstractItemView *view : dialog->findChildren<QAbstractItemView *>())
            if (view->selectionModel())
                view->selectionModel()->clearSelection();
        edit->setText(path);
        QMetaObject::invokeMethod(dialog, "accept");
    };
}

inline ModalAnswers::Answer cancelDialog()
{
    return [](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); };
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A screenshot of the window as the screen shows it (web content included), kept in
// build/screenshots/ for a person to look at.
inline QImage screenshot(QWidget *window, const QString &name)
{
    QImage image;
    if (QScreen *screen = window->screen())
        image = screen->grabWindow(window->winId()).toImage();
    QDir().mkpath(QStringLiteral(ZT_SCREENSHOT_DIR));
    image.save(QStringLiteral(ZT_SCREENSHOT_DIR "/%1.png").arg(name));
    return image;
}

// Distinct colours in a rectangle of the image: a blank area has one or two.
inline int colourCount(const QImage &image, const QRect &area, int limit = 64)
{
    QSet<QRgb> colours;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); y += 2) {
        for (int x = inside.left(); x <= inside.right(); x += 2) {
            colours.insert(image.pixel(x, y));
            if (colours.size() >= limit)
                return colours.size();
        }
    }
    return colours.size();
}

// Pixels of about this colour in a rectangle of the image.
inline int pixelsNear(const QImage &image, const QRect &area, QRgb colour, int tolerance = 24)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); y += 2) {
        for (int x = inside.left(); x <= inside.right(); x += 2) {
            const QRgb pixel = image.pixel(x, y);
            if (qAbs(qRed(pixel) - qRed(colour)) <= tolerance && qAbs(qGreen(pixel) - qGreen(colour)) <= tolerance
                && qAbs(qBlue(pixel) - qBlue(colour)) <= tolerance)
                ++count;
        }
    }
    return count;
}

class WindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The host has no network manager to ask: the cases start online.
        if (ZTNetwork *network = ZTNetwork::instance())
            network->setNetworkReachable(true);
        QCoreApplication::processEvents();
        _tests = new ZTPTestManager;
        _data = new ZTPDataManager;
        ASSERT_TRUE(_tests->loadTests());
        playerApp()->adoptManagers(_tests, _data);
    }
    void TearDown() override
    {
        closeWindow();
        setMessageBoxesSuppressed(false);
        if (ZTNetwork *network = ZTNetwork::instance())
            network->setNetworkReachable(true);
        QCoreApplication::processEvents();
        _data->stopUploads();
        playerApp()->setAutomaticDataUpload(true);
        playerApp()->setTestMode(false);
        playerApp()->adoptManagers(nullptr, nullptr);
        delete _tests;
        delete _data;
    }
    void makeWindow(bool show = true)
    {
        ASSERT_TRUE(_data->loadPendingDataFiles());
        _window = new ZTPlayerMainWindow;
        playerApp()->adoptMainWindow(_window);
        if (show) {
            _window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(_window));
        }
    }
    void closeWindow()
    {
        // The page's script calls answer in order: once a last one has answered, none of the
        // window's own is left to answer a page being destroyed.
        if (_window && _window->browser() && _window->browser()->view()) {
            bool answered = false;
            _window->browser()->view()->page()->runJavaScript(QStringLiteral("0"), [&answered](const QVariant &) { answered = true; });
            EXPECT_TRUE(waitUntil([&answered] { return answered; }));
        }
        playerApp()->adoptMainWindow(nullptr);
        delete _window;
        _window = nullptr;
    }
    template <class T>
    T *child(const char *name) const
    {
        T *found = _window->findChild<T *>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    QAction *action(const char *name) const { return child<QAction>(name); }
    // A test of the library, run once with subject, group and session ids.
    ZTPTest *addTest(const QString &experimentId, const QString &subject = QStringLiteral("s1"),
                     const QString &group = QStringLiteral("g1"), const QString &monkey = QStringLiteral("human"))
    {
        auto *test = new ZTPTest(0, experimentId, group, subject, QStringLiteral("x1"), monkey, QString(),
                                 QStringLiteral("localhost"), QString(), QString());
        EXPECT_TRUE(_tests->addTest(test));
        return test;
    }

    ZTPTestManager *_tests = nullptr;
    ZTPDataManager *_data = nullptr;
    ZTPlayerMainWindow *_window = nullptr;
};

} // namespace main_window_fixture
