// File downloads through the HTTP client against curl: a 256 MiB file from the loopback
// stand-in, over http and over https (test CA), five times each; prints the median throughputs
// and the ratio ours/curl.
//   scripts/test-host build-bench/bench/http_download [--size-mib N]
#include "platform/Settings.h"
#include "net/ZTNetwork.h"
#include "../tests/support/StandinServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <sys/resource.h>
#include <vector>

using namespace zentrel;

namespace {

constexpr int kRuns = 5;
// CPU seconds of the last download (ours: every thread of this process; curl: the child).
double g_cpu = 0;
// User plus system time. For RUSAGE_CHILDREN the kernel counts only children that have ended and
// been waited for, so a difference of two readings is right only once the child has finished.
double cpuOf(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// Takes a copy, so the sort leaves the caller's run order alone. The list must not be empty; five
// values give index 2, the middle one.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Writes whole blocks of 131072 words of 8 bytes, so size must be a multiple of 1 MiB or the final
// size check fails. That check also catches writes cut short, whose results are not looked at in
// the loop.
bool writeBigFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The fixed seed gives the same bytes in every run of the program.
    std::mt19937_64 random(42);
    std::vector<quint64> block(1 << 17);  // 1 MiB
    for (qint64 written = 0; written < size; written += qint64(block.size() * sizeof(quint64))) {
        for (quint64 &word : block)
            word = random();
        file.write(reinterpret_cast<const char *>(block.data()), qint64(block.size() * sizeof(quint64)));
    }
    return file.size() == size;
}

// Seconds for one download, -1 on failure.
double ours(const QString &url, const QString &output, qint64 size)
{
    QElapsedTimer timer;
    timer.start();
    const double cpu0 = cpuOf(RUSAGE_SELF);
    bool ok = false;
    bool done = false;
    // Both callbacks set done, which ends the loop below; they hold references to locals, so this
    // function must not return before one of them has run.
    const ZTNetworkPendingPointer state = ZTNetwork::create()->downloadToFileAsync(
        QNetworkRequest{QUrl(url)}, output, [&](QNetworkReply *) { ok = done = true; },
        [&](QNetworkReply *, const QString &error) {
            std::fprintf(stderr, "download failed: %s\n", qPrintable(error));
            done = true;
        });
    if (!state)
        return -1;
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    g_cpu = cpuOf(RUSAGE_SELF) - cpu0;
    // A reported success counts only if the file has its full length.
    return ok && QFileInfo(output).size() == size ? seconds : -1;
}

double curl(const QString &url, const QString &output, const QString &caFile, qint64 size)
{
    QElapsedTimer timer;
    timer.start();
    const double cpu0 = cpuOf(RUSAGE_CHILDREN);
    // execute blocks until curl has ended, which brings its CPU time into the children's total.
    // The wall time therefore includes starting the process. Without a fail option curl exits with
    // 0 even on an HTTP error status; the size check below catches that.
    const int code = QProcess::execute(QStringLiteral("curl"),
                                       {QStringLiteral("-s"), QStringLiteral("--cacert"), caFile, QStringLiteral("-o"),
                                        output, url});
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    g_cpu = cpuOf(RUSAGE_CHILDREN) - cpu0;
    return code == 0 && QFileInfo(output).size() == size ? seconds : -1;
}

} // namespace

int main(int argc, char **argv)
{
    qint64 sizeMiB = 256;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--size-mib") == 0)
            sizeMiB = std::atoll(argv[i + 1]);
    }
    QTemporaryDir work;
    // Settings of our own, never the user's.
    qputenv("XDG_CONFIG_HOME", QDir(work.path()).filePath(QStringLiteral("config")).toUtf8());
    // Set before the application object exists, as Qt reads the logging rules when it starts up.
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QApplication app(argc, argv);
    const qint64 size = sizeMiB << 20;
    const QString root = QDir(work.path()).filePath(QStringLiteral("root"));
    const TestCertificates &certificates = TestCertificates::instance();
    QDir().mkpath(root);
    if (!writeBigFile(QDir(root).filePath(QStringLiteral("big.bin")), size) || !certificates.isValid()) {
        std::fprintf(stderr, "set-up failed\n");
        return 1;
    }
    const QString caFile = certificates.caFile();
    setSettingValue(SettingKey::NetworkCaCertificates, caFile);
    StandinServer::Options options;
    options.certificate = certificates.serverCertificate();
    options.key = certificates.serverKey();
    StandinServer server(root, options);
    if (server.tlsPort() == 0) {
        std::fprintf(stderr, "the stand-in did not start\n");
        return 1;
    }
    const QString output = QDir(work.path()).filePath(QStringLiteral("out.bin"));
    std::printf("downloadToFileAsync of %lld MiB against curl -o, median of %d runs\n", sizeMiB, kRuns);
    bool allOk = true;
    for (const bool tls : {false, true}) {
        const QString url = tls ? QStringLiteral("https://127.0.0.1:%1/files/big.bin").arg(server.tlsPort())
                                : QStringLiteral("http://127.0.0.1:%1/files/big.bin").arg(server.port());
        std::vector<double> ourTimes, curlTimes, ourCpu, curlCpu;
        for (int run = 0; run < kRuns; ++run) {
            // Alternating, so that both meet the same machine load.
            ourTimes.push_back(ours(url, output, size));
            ourCpu.push_back(g_cpu);
            // Removed after each run, so that a leftover of full length can't make a failed
            // download look complete.
            QFile::remove(output);
            curlTimes.push_back(curl(url, output, caFile, size));
            curlCpu.push_back(g_cpu);
            QFile::remove(output);
        }
        if (std::count(ourTimes.begin(), ourTimes.end(), -1.0) || std::count(curlTimes.begin(), curlTimes.end(), -1.0)) {
            std::printf("%-5s a download failed\n", tls ? "https" : "http");
            allOk = false;
            continue;
        }
        const double ourRate = double(sizeMiB) / median(ourTimes);
        const double curlRate = double(sizeMiB) / median(curlTimes);
        std::printf("%-5s ours %8.1f MiB/s  curl %8.1f MiB/s  ratio ours/curl %.2f (target >= 0.8)\n",
                    tls ? "https" : "http", ourRate, curlRate, ourRate / curlRate);
        // The CPU cost says more than the rate on a loaded machine.
        rusage self{};
        // ru_maxrss is a high-water mark in KiB on Linux and never falls, so the https line also
        // covers the http runs before it.
        getrusage(RUSAGE_SELF, &self);
        std::printf("      CPU ms per MiB: ours %.2f  curl %.2f; peak resident size so far %ld MiB\n",
                    median(ourCpu) * 1000 / sizeMiB, median(curlCpu) * 1000 / sizeMiB, self.ru_maxrss / 1024);
    }
    return allOk ? 0 : 1;
}
