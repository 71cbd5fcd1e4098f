/*
 * Covers helper functions with little in common: gzip, rounding, number texts in the system
 * locale, name lookups, error reports with a source position, opening web pages, screen
 * orientation and JSON. The gzip helpers answer trouble with an empty result and one posted
 * warning, so their tests check both through a NotificationRecorder. Many helpers read state that
 * belongs to the process, such as settings, errno, the locale, the logger or the URL handler.
 * Tests set that state just before the call or skip when it does not fit.
 */
#include "script/Util.h"

#include "app/Environment.h"
#include "script/Logger.h"
#include "script/Notification.h"
#include "platform/Settings.h"
#include "support/NotificationRecorder.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QJsonDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <zlib.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cerrno>
#include <cmath>
#include <limits>

using namespace zentrel;

// Its own namespace: the sources of a test executable are compiled in batches.
namespace util_test {

namespace {

// A fixture that cannot be read comes back empty, which then shows as a mismatch in the
// comparison.
QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(ZT_FIXTURES_DIR "/gzip/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds its input with zlib alone, so the reader is tested on a wrapper that gzCompress() does
// not write. A stream made with a dictionary cannot be inflated without that same dictionary.
QByteArray zlibStream(const QByteArray &plain, const QByteArray &dictionary = QByteArray())
{
    z_stream stream = {};
    deflateInit(&stream, Z_DEFAULT_COMPRESSION);
    // Has to stand between deflateInit() and the first deflate(): zlib refuses a dictionary once
    // compression of such a stream has begun.
    if (!dictionary.isEmpty())
        deflateSetDictionary(&stream, reinterpret_cast<const Bytef *>(dictionary.constData()), uInt(dictionary.size()));
    // deflateBound() gives the largest possible output, so one call with Z_FINISH is enough and no
    // loop is needed.
    QByteArray out(int(deflateBound(&stream, uLong(plain.size()))), '\0');
    // The cast is needed because next_in is not declared const by default; zlib only reads from
    // it.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    stream.avail_in = uInt(plain.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    // Cuts the buffer from its worst-case size to the bytes really written.
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}

QByteArray noise(int size)
{
    QByteArray bytes(size, '\0');
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    QRandomGenerator generator(7);
    for (char &c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

// Gives the warning's text only if it is the sole notification. Otherwise a text with the count
// comes back, so the comparison fails with a useful message and first() is not called on an empty
// list.
QString onlyWarning(const NotificationRecorder &recorder)
{
    if (recorder.count() != 1 || recorder.all().first()->type() != NotificationType::ScriptWarning)
        return QStringLiteral("<%1 notifications>").arg(recorder.count());
    return recorder.all().first()->text();
}

QString readLog()
{
    QFile file(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
               + QStringLiteral("/Zentrel/Logs/Zentrel.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The number helpers follow the system locale, so their expected texts hold for one decimal point
// only; the tests ask here before they compare.
bool systemDecimalPointIs(char point) { return QLocale::system().decimalPoint() == QLatin1Char(point); }

} // namespace

TEST(Gzip, RoundTripsAndWritesTheGzipMagic)
{
    const QByteArray payloads[] = {
        QByteArray("x"),
        QByteArray("Zentrel gzip text, a few words long."),
        noise(200000),               // incompressible: output larger than one 64 KiB chunk
        QByteArray(3 << 20, 'z'),    // many output chunks when inflated
    };
    NotificationRecorder recorder;
    for (const QByteArray &plain : payloads) {
        // The level -1 is zlib's own default.
        const QByteArray packed = gzCompress(plain, -1);
        ASSERT_GE(packed.size(), 2);
        // A gzip stream starts with the bytes 0x1f 0x8b, a zlib stream does not, so this settles
        // which wrapper was written.
        EXPECT_EQ(quint8(packed.at(0)), 0x1f);
        EXPECT_EQ(quint8(packed.at(1)), 0x8b);
        EXPECT_EQ(gzUncompress(packed), plain);
    }
    EXPECT_EQ(recorder.count(), 0);
}

TEST(Gzip, ReadsAGzipFileAndAZlibStream)
{
    NotificationRecorder recorder;
    EXPECT_EQ(gzUncompress(fixture("greeting.txt.gz")),
              QByteArray("Zentrel gzip fixture\nline two: \xc3\xa4\xc3\xb6\xc3\xbc\n"));
    const QByteArray plain("zlib-wrapped bytes, not gzip");
    // The same call takes both wrappers, with no hint from the caller.
    EXPECT_EQ(gzUncompress(zlibStream(plain)), plain);
    EXPECT_EQ(recorder.count(), 0);
}

TEST(Gzip, EmptyCompressionGivesNothingAndPostsNothing)
{
    NotificationRecorder recorder;
    // Empty input gives an empty result, not a gzip stream with no content. It is not reversible:
    // unpacking an empty array counts as a failure, as the next test shows.
    EXPECT_TRUE(gzCompress(QByteArray(), -1).isEmpty());
    EXPECT_EQ(recorder.count(), 0);
}

TEST(Gzip, FailuresPostTheirWarningAndGiveNothing)
{
    const QByteArray good = gzCompress(QByteArray("some text that is long enough to cut in the middle"), -1);
    QByteArray badCrc = good;
    // The last 8 bytes of a gzip stream are the checksum and then the length, four bytes each, so
    // the sixth from the end lies in the checksum. XOR with a value other than zero is certain to
    // change it.
    badCrc[badCrc.size() - 6] = char(badCrc.at(badCrc.size() - 6) ^ 0x55);
    // Cut-off input raises no zlib error: inflation just stops before the end of the stream, and
    // the code reported is 0. Empty input allows no progress at all, which zlib calls a buffer
    // error, hence the text about the output buffer.
    const struct {
        const char *name;
        QByteArray input;
        const char *warning;
    } cases[] = {
        {"truncated", good.left(good.size() / 2), "gzUncompress: Unknown error code 0."},
        {"empty", QByteArray(), "gzUncompress: Ran out of output buffer for writing compressed bytes."},
        {"not compressed", QByteArray("plain text, no header"), "gzUncompress: The deflate data was invalid or incomplete."},
        {"bad checksum", badCrc, "gzUncompress: The deflate data was invalid or incomplete."},
        {"preset dictionary", zlibStream("abcabcabc", "abc"), "gzUncompress: The uncompression dictionary is missing."},
    };
    for (const auto &c : cases) {
        // A new recorder for each case, since onlyWarning() accepts exactly one notification.
        NotificationRecorder recorder;
        EXPECT_TRUE(gzUncompress(c.input).isEmpty()) << c.name;
        EXPECT_EQ(onlyWarning(recorder), QLatin1String(c.warning)) << c.name;
    }
}

TEST(Gzip, CompressionLevelOutOfRangeIsAnInvalidParameter)
{
    NotificationRecorder recorder;
    // zlib knows the levels -1 to 9, so 42 is refused before any data is read.
    EXPECT_TRUE(gzCompress(QByteArray("abc"), 42).isEmpty());
    EXPECT_EQ(onlyWarning(recorder), QStringLiteral("gzCompress: Invalid parameter passed to function"));
}

TEST(Gzip, UncompressionStopsAtTheConfiguredCap)
{
    // 1 << 20 is 1048576, the number that the warning quotes below.
    setSettingValue(SettingKey::GzipMaxOutputBytes, 1 << 20);
    const QByteArray exactlyCap(1 << 20, 'a');
    const QByteArray bomb = gzCompress(QByteArray(64 << 20, '\0'), 9);
    // Makes sure that the 64 MiB of zeros are tiny when packed. The packed size is then far below
    // the cap, and only the growing output can set it off.
    ASSERT_LT(bomb.size(), 200 * 1024);

    NotificationRecorder recorder;
    // Output of exactly the cap is still allowed; the limit is hit only beyond it.
    EXPECT_EQ(gzUncompress(gzCompress(exactlyCap, -1)), exactlyCap);
    EXPECT_EQ(recorder.count(), 0);

    // No partial output is handed back: what had been inflated up to the cap is dropped.
    EXPECT_TRUE(gzUncompress(bomb).isEmpty());
    EXPECT_EQ(onlyWarning(recorder),
              QStringLiteral("gzUncompress: The uncompressed data exceeds the limit of 1048576 bytes."));
}

TEST(Gzip, DefaultCapIs256MiB)
{
    EXPECT_EQ(settingValue(SettingKey::GzipMaxOutputBytes).toLongLong(), 256LL << 20);
}

TEST(Numbers, RoundingTakesHalvesUp)
{
    // Halves go towards positive infinity, so -1.5 gives -1 and -0.5 gives 0. The last value is
    // the largest double below 0.5: adding 0.5 to it rounds up to 1.0, so a plain floor(x + 0.5)
    // would give 1, not 0.
    const struct {
        double x;
        int expected;
    } cases[] = {
        {0.0, 0}, {0.5, 1}, {-0.5, 0}, {1.5, 2}, {-1.5, -1}, {2.5, 3}, {-2.5, -2},
        {2.4999999, 2}, {-2.5000001, -3}, {7.0, 7}, {-7.0, -7}, {0.49999999999999994, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(roundToInt(c.x), c.expected) << c.x;
        EXPECT_EQ(roundToInt64(c.x), qint64(c.expected)) << c.x;
    }
    // This is 2^52 + 1, where doubles are whole numbers one apart. Adding 0.5 lands between two of
    // them and rounds to the even one, so floor(x + 0.5) would end in 498.
    EXPECT_EQ(roundToInt64(4503599627370497.0), 4503599627370497LL);
}

TEST(Numbers, RoundingSaturatesOutsideTheRange)
{
    // Converting a double that does not fit is undefined in C++, so the bounds have to be tested
    // before the cast. NaN compares false with every bound and needs a rule of its own, here 0.
    EXPECT_EQ(roundToInt64(1e300), std::numeric_limits<qint64>::max());
    EXPECT_EQ(roundToInt64(-1e300), std::numeric_limits<qint64>::min());
    EXPECT_EQ(roundToInt64(std::nan("")), 0);
    // 3e9 fits into 64 bits but not into an int, so the narrower function has to clamp to its own
    // range.
    EXPECT_EQ(roundToInt(3e9), std::numeric_limits<int>::max());
    EXPECT_EQ(roundToInt(-3e9), std::numeric_limits<int>::min());
    EXPECT_EQ(roundToInt(HUGE_VAL), std::numeric_limits<int>::max());
}

TEST(Numbers, MulDivRound)
{
    // The quotient is rounded in the same way: 3 * 5 / 2 is 7.5 and gives 8, while -7.5 gives -7.
    // The last row is the square of 46340, the largest whose result still fits into an int.
    const struct {
        int a, b, c;
        qint64 expected;
    } cases[] = {
        {3, 5, 2, 8}, {-3, 5, 2, -7}, {7, 1, 3, 2}, {2, 1, 3, 1}, {10, 10, 4, 25}, {0, 9, 7, 0},
        {46340, 46340, 1, 2147395600},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mulDivRound(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(Numbers, LocaleNumberTextsWithAPoint)
{
    if (!systemDecimalPointIs('.'))
        GTEST_SKIP() << "the system locale's decimal point is not '.'";
    // The number of decimals is an upper limit: zeros at the end are dropped, so 3.0 becomes "3"
    // and 0.004 with two decimals becomes "0". No group separator is put into 1234.5.
    const struct {
        double x;
        int decimals;
        const char *expected;
    } formats[] = {
        {2.5, 2, "2.5"}, {3.0, 2, "3"}, {100, 0, "100"}, {10, 2, "10"}, {1234.5, 2, "1234.5"},
        {-0.75, 2, "-0.75"}, {0.004, 2, "0"}, {1.23456, 3, "1.235"},
    };
    for (const auto &f : formats)
        EXPECT_EQ(formatLocaleNumber(f.x, f.decimals), QLatin1String(f.expected)) << f.x;

    // The text is parsed and written back in place, which also tidies it: "2.50" becomes "2.5" and
    // "1e3" becomes "1000". What is not a number, such as "2,5" in this locale, leaves an empty
    // text.
    const struct {
        const char *text;
        int decimals;
        const char *expected;
    } parses[] = {
        {"2.50", 2, "2.5"}, {"abc", 2, ""}, {"", 2, ""}, {"7", 0, "7"}, {"1e3", 0, "1000"}, {"2,5", 2, ""},
    };
    for (const auto &p : parses) {
        QString text = QLatin1String(p.text);
        parseLocaleNumber(text, p.decimals);
        EXPECT_EQ(text, QLatin1String(p.expected)) << p.text;
    }
}

// Runs as its own CTest entry with LC_ALL=de_DE.UTF-8; elsewhere it skips.
TEST(GermanLocale, LocaleNumberTextsWithAComma)
{
    if (!systemDecimalPointIs(',')) {
        // The variable marks the run that is meant to have the German locale. There a skip would
        // hide that the locale is not installed, so it becomes a failure.
        if (qEnvironmentVariableIsSet("ZT_REQUIRE_GERMAN_LOCALE"))
            FAIL() << "LC_ALL=de_DE.UTF-8 did not give a ',' decimal point";
        GTEST_SKIP() << "needs a system locale whose decimal point is ','";
    }
    EXPECT_EQ(formatLocaleNumber(1234.5, 2), QStringLiteral("1234,5"));
    EXPECT_EQ(formatLocaleNumber(3.0, 2), QStringLiteral("3"));
    EXPECT_EQ(formatLocaleNumber(100, 0), QStringLiteral("100"));
    // A comma is expected, but "2.5" is understood too and comes back as "2,5". With a group
    // separator as well as a comma the text is refused. The reverse does not hold: where the point
    // is the decimal sign, "2,5" is refused.
    const struct {
        const char *text;
        const char *expected;
    } parses[] = {{"2,50", "2,5"}, {"abc", ""}, {"2.5", "2,5"}, {"1.234,5", ""}, {"-0,75", "-0,75"}};
    for (const auto &p : parses) {
        QString text = QLatin1String(p.text);
        parseLocaleNumber(text, 2);
        EXPECT_EQ(text, QLatin1String(p.expected)) << p.text;
    }
}

TEST(Numbers, ByteArraysBecomeLatin1TextsUpToTheirFirstZero)
{
    // The second entry has an explicit length, so its zero byte and the b behind it are really in
    // the array; the text must stop at a. The byte 0xe9 is é in Latin-1.
    const QList<QByteArray> list = {QByteArray("abc"), QByteArray("a\0b", 3), QByteArray(),
                                    QByteArray("caf\xe9"), QByteArray("")};
    EXPECT_EQ(byteArrayListToStrings(list),
              QStringList({"abc", "a", "", QString::fromUtf8("caf\xc3\xa9"), ""}));
}

TEST(SmallHelpers, RunModes)
{
    // Names are matched without regard to case, and unknown or empty ones give -1. Each known mode
    // except human counts as monkey, so an index of 0 or more does not answer that question by
    // itself.
    const struct {
        const char *mode;
        int index;
        bool monkey;
    } cases[] = {
        {"fast", 0, true}, {"human", 1, false}, {"Monkey", 2, true}, {"MONKEYSCEENCAPTURE", 3, true},
        {"validate", 4, true}, {"", -1, false}, {"robot", -1, false}, {"HUMAN", 1, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(runModeIndex(QLatin1String(c.mode)), c.index) << c.mode;
        EXPECT_EQ(isMonkeyMode(QLatin1String(c.mode)), c.monkey) << c.mode;
    }
}

TEST(SmallHelpers, FileKindByExtension)
{
    // Extensions are given without their dot and in any case. Nothing is trimmed, so a leading dot
    // or a blank at the end makes a known extension unknown.
    for (const char *known : {"exp", "dat", "zen", "log", "ztx", "ZTX", "ztxc", "ztzip", "ztdat", "ZtDatC"})
        EXPECT_TRUE(fileKindByExtension(QLatin1String(known))) << known;
    for (const char *unknown : {".ztx", "txt", "", "ztx ", "zt"})
        EXPECT_FALSE(fileKindByExtension(QLatin1String(unknown))) << unknown;
}

TEST(SmallHelpers, NamesAndTexts)
{
    EXPECT_EQ(formatNameWithList(QStringLiteral("trial"), {}), QStringLiteral("trial"));
    EXPECT_EQ(formatNameWithList(QStringLiteral("trial"), {"a", "b"}), QStringLiteral("trial (a, b)"));
    EXPECT_EQ(networkLostText(), QStringLiteral("Network became unreachable while script was active."));
    EXPECT_EQ(currentRunWindow(), nullptr);
}

TEST(SourceErrors, FailedStepIsAnExecutionErrorWithThePosition)
{
    NotificationRecorder recorder;
    // The result is false, so a failing step can report and return in one statement. Only the last
    // part of the source path gets into the text.
    EXPECT_FALSE(reportSourceError(QStringLiteral("%1 failed").arg(QLatin1String("pending.isNull()")), 12,
                                   "/src/ZTRuntime/ResultsManager.cpp"));
    // A placeholder inside the message stays as it is; notifications fold line feeds into blanks.
    reportSourceError(QStringLiteral("odd %2 text"), 3, "a/b/Src.cpp");
    ASSERT_EQ(recorder.count(), 2);
    EXPECT_EQ(recorder.all().at(0)->type(), NotificationType::ExecutionError);
    EXPECT_EQ(recorder.all().at(0)->code(), 46);
    EXPECT_EQ(recorder.all().at(0)->text(),
              QStringLiteral("Zentrel Error: pending.isNull() failed, Line 12, File ResultsManager.cpp. "));
    EXPECT_EQ(recorder.all().at(1)->text(), QStringLiteral("Zentrel Error: odd %2 text, Line 3, File Src.cpp. "));
}

TEST(SourceErrors, FileErrorNamesTheFileAndKeepsTheLastErrorText)
{
    QFile missing(QStringLiteral("/nonexistent-folder/missing.ztx"));
    // The open has to fail first, as the failure is what gives the file object the error that is
    // reported.
    ASSERT_FALSE(missing.open(QIODevice::ReadOnly));
    const QString expectedLast = missing.errorString() + QStringLiteral(" (Error code: 5)");

    NotificationRecorder recorder;
    reportFileError(missing, 40, "/x/y/Loader.cpp");
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_EQ(recorder.all().first()->type(), NotificationType::ExecutionError);
    EXPECT_EQ(recorder.all().first()->text(),
              QStringLiteral("File error %1 (5) 'missing.ztx' Line 40, File Loader.cpp").arg(missing.errorString()));
    // Besides posting, the report stores the reason with its code for later callers, without the
    // file name or the source position.
    EXPECT_EQ(lastFileErrorText(), expectedLast);

    QFile fine(QStringLiteral("/some/where/ok.dat"));
    // A file without an error gets neither reason nor number. This text is returned and not read
    // back from a notification, so its line feed is still there.
    EXPECT_EQ(fileErrorText(fine, 7, "Src.cpp"), QStringLiteral("File error 'ok.dat'\nLine 7, File Src.cpp"));
}

TEST(SourceErrors, IODeviceErrorKeepsTheSourcePathWhole)
{
    QBuffer buffer;
    buffer.write("x");  // not open: sets the device's error text
    NotificationRecorder recorder;
    // Unlike the other reports, this one does not shorten the source path to its file name.
    reportIODeviceError(buffer, 9, "/x/y/Src.cpp");
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_EQ(recorder.all().first()->text(),
              QStringLiteral("IO Device error %1 Line 9, File /x/y/Src.cpp").arg(buffer.errorString()));
}

TEST(SourceErrors, SystemErrorTexts)
{
    // Set directly before the call, because any library call in between may change errno.
    errno = ENOENT;
    EXPECT_EQ(systemErrorText(QString(), 7, "/p/Src.cpp"),
              QStringLiteral("System error 2: No such file or directory\nLine 7, File Src.cpp"));
    // An errno of 0 names no error, so a general text replaces the number and the reason.
    errno = 0;
    EXPECT_EQ(systemErrorText(QString(), 8, "/p/Src.cpp"), QStringLiteral("Unknown system error. \nLine 8, File Src.cpp"));

    NotificationRecorder recorder;
    errno = EACCES;
    // The errno value is returned as well as posted, so a caller need not read it again after the
    // posting may have changed it.
    EXPECT_EQ(reportSystemError(5, "Src.cpp"), quint32(EACCES));
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_EQ(recorder.all().first()->code(), 46);
    EXPECT_TRUE(recorder.all().first()->text().startsWith(QStringLiteral("System error 13: ")));

    recorder.clear();
    // With no network error on record the result is 0 and, unlike for the system error above,
    // nothing is posted.
    EXPECT_EQ(reportLastInternetError(), 0u);
    EXPECT_EQ(recorder.count(), 0);
}

namespace {
// The handler is a plain function with no object to write to, so what it is given is kept here.
// The list outlives a test and has to be cleared before use.
QStringList s_openedUrls;
bool recordingOpenUrlHandler(const QString &url)
{
    s_openedUrls << url;
    // Claims that the page was opened; openUrlInHost() passes this on as its own result.
    return true;
}
} // namespace

TEST(WebPages, HostHandlerOpensThePageAndLogsIt)
{
    // The version given here comes back in the query of the player page below.
    setApplicationInfo(5, QStringLiteral("6.6.1"));
    Logger::createInstance();
    s_openedUrls.clear();
    setOpenUrlHandler(recordingOpenUrlHandler);

    EXPECT_TRUE(openUrlInHost(QStringLiteral("https://example.test/page?a=1")));
    EXPECT_EQ(s_openedUrls, QStringList({"https://example.test/page?a=1"}));

    // The player page is built from this host name; without one there is no address.
    setSettingValue(SettingKey::WebHost, QStringLiteral("web.example.test"));
    EXPECT_TRUE(openPlayerWebPage());
    ASSERT_EQ(s_openedUrls.size(), 2);
    // Only the beginning is compared, since the version of the operating system follows and
    // differs between machines.
    EXPECT_TRUE(s_openedUrls.at(1).startsWith(
        QStringLiteral("https://web.example.test/web/player?version=6.6.1&platform=win&osversion=")));

    // Taken out again so that no later code in the process ends up in this test's handler.
    setOpenUrlHandler(nullptr);
    // The logger goes before its file is read, so the checks see the finished log.
    Logger::destroyInstance();
    const QString log = readLog();
    EXPECT_TRUE(log.contains(QStringLiteral("\tOpen Web Page Local\tURL=https://example.test/page?a=1\n"))) << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("\tOpen Web Page Local\tURL=https://web.example.test/web/player?")));
}

TEST(WebPages, EmptyAddressIsLoggedAndOpensNothing)
{
    setApplicationInfo(5, QStringLiteral("6.6.1"));
    Logger::createInstance();
    // Without a handler, a page meant for the host takes the desktop route, so both calls below
    // leave the same kind of log entry, and two are expected.
    setOpenUrlHandler(nullptr);
    EXPECT_FALSE(openUrlInDesktopBrowser(QString()));
    EXPECT_FALSE(openUrlInHost(QString()));
    // Without a web host there is no page to open.
    EXPECT_TRUE(playerWebPageUrl().isEmpty());
    Logger::destroyInstance();
    const QString log = readLog();
    EXPECT_EQ(log.count(QStringLiteral("\tOpen Web Page\tURL=\n")), 2) << qPrintable(log);
    EXPECT_FALSE(log.contains(QStringLiteral("Navigate URL")));
}

TEST(Orientation, RequestsOnALandscapeScreen)
{
    // The expectations below hold only on a landscape screen, so any other screen ends the test
    // here.
    ASSERT_EQ(Util::orientation(), int(Qt::LandscapeOrientation));
    // The primary orientation and the inverted landscape both fit a screen that is already
    // landscape, so nothing has to turn and the request succeeds. Portrait would need a turn and
    // is refused.
    EXPECT_TRUE(Util::setRequestedOrientation(Qt::PrimaryOrientation, true));
    EXPECT_TRUE(Util::setRequestedOrientation(Qt::InvertedLandscapeOrientation, true));
    EXPECT_FALSE(Util::setRequestedOrientation(Qt::PortraitOrientation, false));
}

// Without an auto-rotation preference the screen never turns: the request does not wait its
// 2000 ms for a geometry change that cannot come.
TEST(Orientation, PortraitRequestDoesNotWaitForAScreenThatCannotTurn)
{
    QElapsedTimer timer;
    timer.start();
    // Here the second argument is true, unlike in the portrait request above; that is the variant
    // that could wait. The elapsed time is checked as well as the refusal, since a full wait would
    // end in false too.
    EXPECT_FALSE(Util::setRequestedOrientation(Qt::PortraitOrientation, true));
    EXPECT_LT(timer.elapsed(), 2000);
}

// JSON from outside: a key given twice in one object keeps its last member, as Qt's own parser
// does, and the earlier members' containers are not leaked.
TEST(JsonText, RepeatedKeysKeepTheLastMemberAndLeakNothing)
{
    struct Case {
        const char *text;
        const char *compact;  // null: not a document
    } cases[] = {
        {R"({"a": 1, "b": [2]})", R"({"a":1,"b":[2]})"},
        {R"({"a": {"x": 1}, "a": 2})", R"({"a":2})"},
        {R"({"a": [1, {"y": 2}], "b": 0, "a": [3]})", R"({"a":[3],"b":0})"},
        {R"({"a": {"x": 1}, "a": {"x": 2}, "a": {"x": 3}})", R"({"a":{"x":3}})"},
        // Within an object that is itself given twice, and inside arrays.
        {R"({"o": {"k": {"x": 1}, "k": 1}, "o": {"k": [1], "k": 2}})", R"({"o":{"k":2}})"},
        {R"([{"k": {"x": 1}, "k": true}, {"k": null}])", R"([{"k":true},{"k":null}])"},
        // The same key written with escapes, and a key that only looks alike.
        {R"({"r\u0075n": {"x": 1}, "run": "last", "ru\"n": 0})", R"({"ru\"n":0,"run":"last"})"},
        {"\xEF\xBB\xBF{\"a\": {\"x\": 1},\r\n\t\"a\": 2}", R"({"a":2})"},
        // Broken after a complete object that repeats a key: still refused.
        {R"({"c": {"a": {"x": 1}, "a": 2}, "d": })", nullptr},
        {R"([{"a": {"x": 1}, "a": 2}, x])", nullptr},
        {R"({"a": {"x": 1}, "a": 2,)", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        // Puts the JSON text into the message of any check that fails, as the checks themselves do
        // not name the case.
        SCOPED_TRACE(c.text);
        QJsonParseError error;
        const QJsonDocument document = parseJsonText(QByteArray(c.text), &error);
        if (c.compact) {
            EXPECT_EQ(error.error, QJsonParseError::NoError);
            // Qt keeps the members of an object sorted by key, so the expected texts are in key
            // order, not in input order: ru"n comes before run because the quote sorts below n.
            EXPECT_EQ(document.toJson(QJsonDocument::Compact), QByteArray(c.compact));
        } else {
            EXPECT_NE(error.error, QJsonParseError::NoError);
            // A refused text must give a null document, so that a caller who ignores the error
            // still gets no half-read content.
            EXPECT_TRUE(document.isNull());
        }
    }
#if defined(__SANITIZE_ADDRESS__)
    // Looks at the whole process and answers 0 if nothing has leaked. It runs after the loop, when
    // all documents are gone, so a container that was replaced and then forgotten would show up
    // here. The check exists only in builds with the address sanitizer.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

} // namespace util_test
