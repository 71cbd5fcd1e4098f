// The test executables' main: the runtime's application object (tests run under Xvfb) around
// GoogleTest.
#include "script/Logger.h"
#include "platform/Settings.h"
#include "app/ZTRuntimeApplication.h"
#include "app/QtUtil.h"
#include "net/WebBrowserCore.h"
#include "net/ZTNetwork.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QDirIterator>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <memory>
#include <dlfcn.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

// GCC 12's ASan notes each dynamic TLS block that __tls_get_addr hands out and, for one that
// starts 16 bytes into a page, takes its bounds from a header that glibc 2.19 put before it.
// Under ASan those 16 bytes are ASan's own chunk header, so the leak check's tracer scans from the
// chunk's allocation id (a small number) and dies of SIGSEGV. With this glibc every other block is
// noted with size 0, and all of them are heap chunks that glibc's thread vectors point to, so the
// check still reaches what they hold. The environment's ASAN_OPTIONS still apply on top.
extern "C" const char *__asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif

namespace {

// The cases of a suite share one process: each starts with the settings, logs and caches that a
// process of its own would have, inside the folders that run-isolated made for the process.
class FreshFolders : public ::testing::EmptyTestEventListener
{
public:
    explicit FreshFolders(const QString &root) : _root(root) {}

    void OnTestStart(const ::testing::TestInfo &) override
    {
        zentrel::openSettings()->clear();
        // The log reopens its file on the next line.
        if (zentrel::Logger *logger = zentrel::Logger::instance())
            logger->close();
        // Folders stay: the runtime keeps the paths of the folders it made. Mesa's shader cache
        // stays too.
        for (const char *folder : {"config", "data", "cache/Halvorne"}) {
            QDirIterator files(_root + QLatin1Char('/') + QLatin1String(folder),
                               QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (files.hasNext())
                QFile::remove(files.next());
        }
    }

private:
    QString _root;
};

} // namespace

// A test executable whose cases need another application object (the player's) defines this;
// the engine suites keep the runtime's own.
zentrel::ZTRuntimeApplication *createTestApplication(int &argc, char **argv) __attribute__((weak));

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery only lists names and must not need a display.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    // The web engine shares its GL context with the run widgets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // A run opens GL contexts; the driver must stay loaded so that LeakSanitizer can name (and
    // the suppressions can match) what it keeps at exit.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    // Run windows turn touches into mouse events themselves and report them unhandled: Qt's own
    // mouse events made of the same touch would press twice.
    QCoreApplication::setAttribute(Qt::AA_SynthesizeMouseForUnhandledTouchEvents, false);
    zentrel::WebBrowserCore::registerSchemes();
    int result = 0;
    {
        std::unique_ptr<zentrel::ZTRuntimeApplication> app(
            createTestApplication ? createTestApplication(argc, argv) : new zentrel::ZTRuntimeApplication(argc, argv));
        const QString root = qEnvironmentVariable("ZT_TEST_ROOT");
        if (!root.isEmpty())
            ::testing::UnitTest::GetInstance()->listeners().Append(new FreshFolders(root));
        result = RUN_ALL_TESTS();
        // Loads a case started and never waited for (pictures, pages, sounds) end with the network
        // client, which takes their replies along, rather than being left to the leak check.
        // Some loads never finish: the wait ends once the count has not moved for 4 s.
        if (zentrel::ZTNetwork *network = zentrel::ZTNetwork::instance()) {
            QElapsedTimer waited, quiet;
            waited.start();
            quiet.start();
            int count = network->pendingCount();
            while (count > 0 && quiet.elapsed() < 4000 && waited.elapsed() < 30000) {
                zentrel::processEventsWaiting(10);
                if (network->pendingCount() != count) {
                    count = network->pendingCount();
                    quiet.restart();
                }
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
#if defined(__SANITIZE_ADDRESS__)
    // The leak check runs here, once the tests and the application are done, rather than among
    // the exit handlers, where libraries are being unloaded under it. Threads that end with the
    // application (the sound server's client loop, the network thread) are given a moment to be
    // gone first.
    QThread::msleep(200);
    __lsan_do_leak_check();
#endif
    // The process ends without the libraries' exit handlers: Qt's sound engine frees its
    // PulseAudio context there without its loop's lock, and on a busy machine the loop's thread
    // races it into one of libpulse's assertions after every test has passed.
    std::fflush(nullptr);
    _exit(result);
}
