// The results queue's upload pass against curl: one 64 MiB body (16 parts) and 20 small results
// through processResults to the loopback stand-in (bench mode: bodies hashed and discarded),
// over http and over https (test CA), against curl posting the same parts with the same headers
// five at a time (curl --parallel --parallel-max 5); five runs each, alternating; prints the
// median throughputs and the ratio ours/curl.
//   scripts/test-host build-rel/bench/results_upload
#include "app/Environment.h"
#include "net/ResultsManager.h"
#include "data/RunInfo.h"
#include "platform/Settings.h"
#include "data/ZTDataFile.h"
#include "net/ZTNetwork.h"
#include "../tests/support/StandinServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

using namespace zentrel;

namespace {

// Times uploads of the same bytes through ResultsManager and through a curl child process and
// compares their median rates. Both sides start from storeResults, so the bodies and the cut into
// parts come from the same code; curlConfig then turns those stored results into files and a
// config that curl replays. For each scheme the config is written once, after which ours and curl
// are called in turn. A time of -1 marks a failed run, and one of them is enough for main to print
// failure counts instead of a rate and to end with 1.
constexpr int kRuns = 5;
constexpr int kSmall = 20;
constexpr qint64 kBig = qint64(64) << 20;
constexpr qint64 kSmallSize = 16 * 1024;
const char kPhrase[] = "5f0c2a9e-41b7-4c3d-9e8a-7b6d2c1f0a93";
const char kApiKey[] = "bench-api-key";

// Takes a copy because it sorts. With five runs the result is element 2 of 0 to 4; an even count
// would give the upper of the two middle values. The list must not be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Fills whole 64-bit words, 2048 of them for a small result, so size must be a multiple of 8 and
// fit an int. The fixed seeds in main give the same bytes in each execution.
QByteArray randomBytes(qint64 size, quint64 seed)
{
    std::mt19937_64 random(seed);
    QByteArray bytes(int(size), Qt::Uninitialized);
    auto *words = reinterpret_cast<quint64 *>(bytes.data());
    for (qint64 i = 0; i < size / 8; ++i)
        words[i] = random();
    return bytes;
}

// Bench mode: every upload is hashed, discarded and answered at once.
bool setBenchMode(const StandinServer &server)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(server.url(QStringLiteral("/control/uploads")))};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = manager.post(request, QByteArray(R"({"bench": true})"));
    // The reply only advances while events are processed, and nothing else runs an event loop
    // here. The error is read before the reply is deleted, and the reply goes before its manager.
    while (!reply->isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const bool ok = reply->error() == QNetworkReply::NoError;
    delete reply;
    return ok;
}

// The run's results: the big body and the small ones, stored in the pending folder.
bool storeResults(ResultsManager &results, const QUrl &base, const QByteArray &big, const QByteArray &small)
{
    // Index 0 takes the big body and 1 to 20 the small ones, hence the <=, which makes 21 results.
    for (int i = 0; i <= kSmall; ++i) {
        const QString name = QStringLiteral("bench_%1").arg(i);
        ZTDataFilePointer result;
        if (!results.createResult(result, QStringLiteral("bench"), QStringLiteral("raw"), name, name + QStringLiteral(".png"),
                                  QStringLiteral("png"), base, QNetworkRequest())
            || !results.storePendingResult(result, i == 0 ? big : small))
            return false;
    }
    return true;
}

double ours(const QUrl &base, const QByteArray &big, const QByteArray &small)
{
    ResultsManager results;
    if (!storeResults(results, base, big, small))
        return -1;
    // The clock starts after the results are stored, so creating them and writing them to disk is
    // not part of our time.
    QElapsedTimer timer;
    timer.start();
    results.processResults(false);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    // Success is judged by the folder: a .json file that is still there after the pass counts as a
    // result that was not uploaded.
    QDir pending;
    pendingDirectory(pending);
    const QStringList left = pending.entryList({QStringLiteral("*.json")}, QDir::Files);
    if (!left.isEmpty())
        std::fprintf(stderr, "not uploaded: %s\n", qPrintable(left.join(QLatin1Char(' '))));
    // Leftovers are removed, or a later run could list them again and count them as its own
    // failure.
    for (const QString &name : left)
        QFile::remove(pending.filePath(name));
    return left.isEmpty() ? seconds : -1;
}

QString quoted(QString text)
{
    // Backslashes have to be doubled first. a"b becomes a\"b; in the other order the backslash
    // just added for the quote would itself be doubled and the quote would end the string early.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The same requests as a curl config: each part's bytes in a file of its own (cut before the
// clock starts), its URL and every header it carries.
bool curlConfig(const QUrl &base, const QByteArray &big, const QByteArray &small, const QString &folder,
                const QString &caFile, QString &config)
{
    ResultsManager results;
    if (!storeResults(results, base, big, small))
        return false;
    const QList<ZTDataFilePointer> ordered = results.sortedBySize(results.dataResults());
    QDir files;
    pendingFilesDirectory(files);
    // "next" starts a request of its own: every request carries its options.
    const QString options = QStringLiteral("silent\nfail\ncacert = %1\n").arg(quoted(caFile));
    QString text;
    int n = 0;
    for (const ZTDataFilePointer &result : ordered) {
        QFile body(files.filePath(result->pendingFileName()));
        if (!body.open(QIODevice::ReadOnly))
            return false;
        // A result in several parts gets a request and an offset for each part; a result in one
        // part uses its plain request and the whole body. The last part may be shorter than
        // maxChunkSize, since read stops at the end of the file.
        const int parts = result->chunkStates().size();
        for (int part = 0; part < parts; ++part) {
            QNetworkRequest request = parts > 1 ? result->createPartRequest(part) : result->request();
            body.seek(parts > 1 ? result->partOffset(part) : 0);
            const QByteArray bytes = body.read(parts > 1 ? result->maxChunkSize() : body.size());
            // n runs on across all results, so no two requests share a part file. The https pass
            // reuses the names and overwrites the files of the http pass, whose runs are over by
            // then.
            const QString partFile = QDir(folder).filePath(QStringLiteral("part%1").arg(++n));
            QFile out(partFile);
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
                return false;
            // With the @ form of data-binary curl sends the file's bytes unchanged, and "fail"
            // makes an HTTP error status count as a failed transfer.
            text += (text.isEmpty() ? QString() : QStringLiteral("next\n")) + options
                  + QStringLiteral("url = %1\noutput = \"/dev/null\"\ndata-binary = %2\n")
                        .arg(quoted(QString::fromUtf8(request.url().toEncoded())), quoted(QLatin1Char('@') + partFile));
            // curl counts the part's length itself.
            for (const QByteArray &name : request.rawHeaderList()) {
                if (name.compare("Content-Length", Qt::CaseInsensitive) != 0)
                    text += QStringLiteral("header = %1\n")
                                .arg(quoted(QString::fromLatin1(name + ": " + request.rawHeader(name))));
            }
            // The loop above copies just the headers set on the request itself; the key is a line
            // of its own, written for https and not for http.
            if (request.url().scheme() == QLatin1String("https"))
                text += QStringLiteral("header = %1\n").arg(quoted(QStringLiteral("x-api-key: ") + QLatin1String(kApiKey)));
        }
        // The part files hold the bytes now. The stored result has to go because ours uses the
        // same pending folder and checks it for leftovers.
        results.deleteResultFiles(result);
    }
    config = QDir(folder).filePath(QStringLiteral("curl.config"));
    QFile file(config);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) > 0;
}

// The time includes starting the process and reading the config. QProcess::execute blocks until
// curl ends and returns a negative code if it cannot start or crashes, so a missing curl also ends
// as -1.
double curl(const QString &config)
{
    QElapsedTimer timer;
    timer.start();
    const int code = QProcess::execute(QStringLiteral("curl"), {QStringLiteral("--silent"), QStringLiteral("--parallel"), QStringLiteral("--parallel-max"),
                                                                QStringLiteral("5"), QStringLiteral("-K"), config});
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (code != 0)
        std::fprintf(stderr, "curl ended with %d\n", code);
    return code == 0 ? seconds : -1;
}

} // namespace

int main(int argc, char **argv)
{
    // Declared first and so destroyed last: the folder is removed after the server and the
    // application, which use paths inside it, are gone.
    QTemporaryDir work;
    // Settings and pending folder of our own, never the user's.
    qputenv("XDG_CONFIG_HOME", QDir(work.path()).filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", QDir(work.path()).filePath(QStringLiteral("data")).toUtf8());
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    // The environment is set before this line so that Qt and the settings code find it at their
    // first look.
    QApplication app(argc, argv);
    const QString root = QDir(work.path()).filePath(QStringLiteral("root"));
    const QString parts = QDir(work.path()).filePath(QStringLiteral("parts"));
    QDir().mkpath(root);
    QDir().mkpath(parts);
    const TestCertificates &certificates = TestCertificates::instance();
    if (!certificates.isValid()) {
        std::fprintf(stderr, "set-up failed\n");
        return 1;
    }
    const QString caFile = certificates.caFile();
    setApplicationInfo(5, QStringLiteral("6.6.1"));
    setSettingValue(SettingKey::NetworkCaCertificates, caFile);
    setSettingValue(SettingKey::ServiceDomains, QStringLiteral("127.0.0.1"));
    setSettingValue(SettingKey::ServiceApiKey, QLatin1String(kApiKey));
    setSettingValue(SettingKey::DataServicePassPhrase, QLatin1String(kPhrase));
    ZTNetwork::create();
    StandinServer::Options options;
    options.certificate = certificates.serverCertificate();
    options.key = certificates.serverKey();
    // The server is given the same phrase and key as the settings above; the two sides have to
    // change together.
    options.environment.insert(QStringLiteral("ZT_STANDIN_DATA_PASSPHRASE"), QLatin1String(kPhrase));
    options.environment.insert(QStringLiteral("ZT_STANDIN_API_KEY"), QLatin1String(kApiKey));
    StandinServer server(root, options);
    if (server.tlsPort() == 0 || !setBenchMode(server)) {
        std::fprintf(stderr, "the stand-in did not start\n");
        return 1;
    }
    RunInfo::setCurrent(RunInfoPointer::create(RunInfo{
        3, QStringLiteral("bench"), QString(), QString(), QStringLiteral("6.6.1"), QStringLiteral("g"), QStringLiteral("s"),
        QStringLiteral("1"), QString(), QString(), QString(), QStringLiteral("127.0.0.1:%1").arg(server.tlsPort()), QString(),
        QString(), false}));
    const QByteArray big = randomBytes(kBig, 1);
    const QByteArray small = randomBytes(kSmallSize, 2);
    // 64 MiB plus 20 times 16 KiB is 64.3125 MiB, the amount each side sends in one run.
    const double mib = double(kBig + kSmall * kSmallSize) / double(1 << 20);
    // The 16 parts and the limit of 5 are fixed text, so they do not follow a change of kBig or of
    // the arguments in curl.
    std::printf("processResults of one %lld MiB body (16 parts) and %d results of %lld KiB against curl --parallel "
                "--parallel-max 5, median of %d runs\n",
                kBig >> 20, kSmall, kSmallSize >> 10, kRuns);
    bool allOk = true;
    // The two passes differ in scheme and port. A failure in one does not stop the other, but the
    // exit code remembers it.
    for (const bool tls : {false, true}) {
        const QUrl base(tls ? QStringLiteral("https://127.0.0.1:%1/zentrel6/uploaddata").arg(server.tlsPort())
                            : QStringLiteral("http://127.0.0.1:%1/zentrel6/uploaddata").arg(server.port()));
        QString config;
        if (!curlConfig(base, big, small, parts, caFile, config)) {
            std::printf("%-5s the curl requests could not be prepared\n", tls ? "https" : "http");
            allOk = false;
            continue;
        }
        std::vector<double> ourTimes, curlTimes;
        for (int run = 0; run < kRuns; ++run) {
            // Alternating, so that both meet the same machine load.
            ourTimes.push_back(ours(base, big, small));
            curlTimes.push_back(curl(config));
        }
        // Comparing doubles exactly works because -1 is returned as a literal, not calculated. The
        // check must precede the medians: a -1 would sort to the front and shift the middle
        // element.
        if (std::count(ourTimes.begin(), ourTimes.end(), -1.0) || std::count(curlTimes.begin(), curlTimes.end(), -1.0)) {
            std::printf("%-5s an upload failed: ours %d times, curl %d times\n", tls ? "https" : "http",
                        int(std::count(ourTimes.begin(), ourTimes.end(), -1.0)),
                        int(std::count(curlTimes.begin(), curlTimes.end(), -1.0)));
            allOk = false;
            continue;
        }
        const double ourRate = mib / median(ourTimes);
        const double curlRate = mib / median(curlTimes);
        // A ratio above 1 means ours is faster. The target is only printed; missing it does not
        // change the exit code.
        std::printf("%-5s ours %8.1f MiB/s  curl %8.1f MiB/s  ratio ours/curl %.2f (target >= 0.8)\n",
                    tls ? "https" : "http", ourRate, curlRate, ourRate / curlRate);
    }
    return allOk ? 0 : 1;
}
