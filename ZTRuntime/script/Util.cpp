/*
 * Gathers helpers for the script runtime: error texts with their source position, gzip, number
 * formatting, JSON parsing, opening web pages and turning the screen. The error functions build a
 * text from a device, a path or the system's last error, and the report variants post it. The JSON
 * part scans the text for repeated keys and cuts the earlier ones out before Qt parses it. Opening
 * a page goes to an installed handler first and to a desktop browser when there is none. The last
 * file error text and that handler are kept between calls in file-level variables.
 */
#include "script/Util.h"

#include "values/ScriptValue.h"

#include "app/Environment.h"
#include "script/ErrorTable.h"
#include "script/Logger.h"
#include "script/Notification.h"
#include "script/Script.h"
#include "values/ScriptValue.h"
#include "platform/Settings.h"
#include "values/TextHelpers.h"
#include "model/ZTEngineTables.h"
#include "model/ZTKeywords.h"
#include "app/ZTRuntimeApplication.h"
#include "platform/Computer.h"
#include "platform/WinUtil.h"
#include "net/DesktopBrowser.h"
#include "app/RunWindow.h"

#include <QDebug>
#include <QEventLoop>
#include <QFileDevice>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QGuiApplication>
#include <QLocale>
#include <QMetaEnum>
#include <QScreen>
#include <QSet>
#include <QTextCodec>
#include <QVector>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace zentrel {

namespace {

// Replaced by fileErrorText, reportFileFailure and the setter; the IO device and system errors
// leave it alone.
QString s_lastFileErrorText;
// Null sends pages to the desktop browser.
OpenUrlHandler s_openUrlHandler = nullptr;

// Entries must be lower case, because fileKindByExtension lowers the extension before it looks
// here.
const char *const kKnownExtensions[] = {"exp", "dat", "zen", "log", "ztx", "ztxc", "ztzip", "ztdat", "ztdatc"};

// Size of the stack buffer through which both gzip functions pass their output.
constexpr int kGzipChunk = 65536;
// QByteArray holds less than 2 GiB; the cap from the settings never goes beyond this.
constexpr qint64 kLargestOutput = qint64(std::numeric_limits<int>::max()) - 2 * kGzipChunk;

struct ZlibMessage {
    int code;
    const char *text;
};

// Starting a stream has its own table, because the same zlib code is worded differently there than
// during the run.
const ZlibMessage kCompressInitMessages[] = {
    {Z_VERSION_ERROR, "gzCompress: The version of zlib.h and the library linked do not match."},
    {Z_MEM_ERROR, "gzCompress: Insufficient memory."},
    {Z_STREAM_ERROR, "gzCompress: Invalid parameter passed to function"},
};
const ZlibMessage kCompressMessages[] = {
    {Z_BUF_ERROR, "gzCompress: Ran out of output buffer for writing compressed bytes."},
    {Z_MEM_ERROR, "gzCompress: Memory could not be allocated for processing"},
    {Z_DATA_ERROR, "gzCompress: The deflate data was invalid or incomplete."},
    {Z_STREAM_ERROR, "gzCompress: The stream state was inconsistent."},
    {Z_ERRNO, "gzCompress: Error occured while reading data."},
};
const ZlibMessage kUncompressInitMessages[] = {
    {Z_VERSION_ERROR, "gzUncompress: The version of zlib.h and the library linked do not match."},
    {Z_MEM_ERROR, "gzUncompress: Insufficient memory."},
    {Z_STREAM_ERROR, "gzUncompress: Invalid parameter passed to function"},
};
const ZlibMessage kUncompressMessages[] = {
    {Z_NEED_DICT, "gzUncompress: The uncompression dictionary is missing."},
    {Z_BUF_ERROR, "gzUncompress: Ran out of output buffer for writing compressed bytes."},
    {Z_MEM_ERROR, "gzUncompress: Memory could not be allocated for processing"},
    {Z_DATA_ERROR, "gzUncompress: The deflate data was invalid or incomplete."},
    {Z_STREAM_ERROR, "gzUncompress: The stream state was inconsistent."},
    {Z_ERRNO, "gzUncompress: Error occured while reading data."},
};

// N is deduced from the table, so rows can be added without keeping a count. A code with no row
// goes into the %1 of unknownFormat.
template <size_t N>
void warnZlib(const ZlibMessage (&table)[N], int code, const char *unknownFormat)
{
    for (const ZlibMessage &row : table) {
        if (row.code == code) {
            postWarningText(QLatin1String(row.text));
            return;
        }
    }
    postWarningText(QString::fromLatin1(unknownFormat).arg(code));
}

// A setting that is not a number, or is zero or negative, gives way to the default. The upper
// bound keeps the result within an int, which the reserve in gzUncompress relies on.
qint64 gzipOutputCap()
{
    bool ok = false;
    qint64 cap = settingValue(SettingKey::GzipMaxOutputBytes).toLongLong(&ok);
    if (!ok || cap <= 0)
        cap = settingDefault(SettingKey::GzipMaxOutputBytes).toLongLong();
    return qMin(cap, kLargestOutput);
}

QString sourceFileName(const char *sourcePath) { return fileNameOf(QString::fromLocal8Bit(sourcePath)); }

void postFileErrorText(const QString &text)
{
    // While a script is built a missing file is expected often enough to be only a debug note.
    const Script *script = Script::current();
    if (script && script->isBuilding())
        postDebugText(text);
    else
        postErrorText(text);
}

void writeLogLine(const QString &text)
{
    if (Logger *logger = Logger::instance())
        logger->writeLine(text);
}

// Puts the text into the last argument and returns the system's code. Code 0 means there is no
// system message to quote, so that text names only the line and file.
quint32 systemError(const QString &moduleName, int line, const char *sourcePath, QString &text)
{
    QString message;
    const quint32 code = lastErrorText(message, moduleName);
    // All values go into one arg call, which fills the markers in a single pass: a percent sign in
    // the system's message is not expanded again.
    if (code != 0)
        text = errorText(ErrSystem).arg(QString::number(code), message.trimmed(), QString::number(line),
                                 sourceFileName(sourcePath));
    else
        text = errorText(ErrUnknownSystem).arg(QString::number(line), sourceFileName(sourcePath));
    return code;
}

// With a screen, Qt resolves Qt::PrimaryOrientation to the screen's own primary shape. Without
// one, only the two explicit values count, so the primary orientation is then neither landscape
// nor portrait.
bool isLandscape(int orientation)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->isLandscape(Qt::ScreenOrientation(orientation))
                  : (orientation == Qt::LandscapeOrientation || orientation == Qt::InvertedLandscapeOrientation);
}

bool isPortrait(int orientation)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->isPortrait(Qt::ScreenOrientation(orientation))
                  : (orientation == Qt::PortraitOrientation || orientation == Qt::InvertedPortraitOrientation);
}

// Landscape and inverted landscape count as equal, and so do the two portraits.
bool sameShape(int a, int b) { return (isLandscape(a) && isLandscape(b)) || (isPortrait(a) && isPortrait(b)); }

const char *orientationName(int orientation)
{
    // valueToKey gives null for a value outside the enum.
    const char *name = QMetaEnum::fromType<Qt::ScreenOrientation>().valueToKey(orientation);
    return name ? name : "?";
}

// Whether the system will rotate the screen: without an auto-rotation preference there is
// nothing to wait for.
bool applyOrientation(int orientation)
{
    // The application's content is told in either case; the result speaks only of the system's
    // rotation.
    const bool rotates = setDisplayAutoRotation(orientation);
    if (ZTRuntimeApplication *app = ZTRuntimeApplication::instance())
        app->applyContentOrientation(orientation);
    return rotates;
}

} // namespace

QString lastFileErrorText() { return s_lastFileErrorText; }

void setLastFileErrorText(const QString &text) { s_lastFileErrorText = text; }

QString failedStepText(const char *step) { return QStringLiteral("%1 failed").arg(QLatin1String(step)); }

// The result is false on every path, so a caller can report and fail in one return statement.
bool reportSourceError(const QString &message, int line, const char *sourcePath)
{
    postErrorText(errorText(ErrSourceLineWithText).arg(message, QString::number(line), sourceFileName(sourcePath))
                  + QLatin1Char('\n'));
    return false;
}

// Building the text has a side effect: the last file error text is replaced, with the code added,
// even when the device reports no error.
QString fileErrorText(const QFileDevice &device, int line, const char *sourcePath)
{
    const QString fileName = QFileInfo(device.fileName()).fileName();
    const QString code = QString::number(int(device.error()));
    QString text;
    if (device.error() != QFileDevice::NoError)
        text = QStringLiteral("File error %1 (%2) '%3'\nLine %4, File %5")
                   .arg(device.errorString(), code, fileName, QString::number(line), sourceFileName(sourcePath));
    else
        text = QStringLiteral("File error '%1'\nLine %2, File %3")
                   .arg(fileName, QString::number(line), sourceFileName(sourcePath));
    setLastFileErrorText(QStringLiteral("%1 (Error code: %2)").arg(device.errorString(), code));
    return text;
}

void reportFileError(const QFileDevice &device, int line, const char *sourcePath)
{
    // fileErrorText has stored the last error text by the time the post is made, so it is kept
    // even where the post is only a debug note.
    postFileErrorText(fileErrorText(device, line, sourcePath));
}

// For failures without a device to ask: the caller supplies the error text, which is stored as it
// is, without a code.
void reportFileFailure(const QString &path, const QString &errorText, int line, const char *sourcePath)
{
    setLastFileErrorText(errorText);
    postFileErrorText(QStringLiteral("File error %1 '%2'\nLine %3, File %4")
                          .arg(errorText, QFileInfo(path).fileName(), QString::number(line), sourceFileName(sourcePath)));
}

// Prints the source path whole and does not touch the last file error text.
void reportIODeviceError(const QIODevice &device, int line, const char *sourcePath)
{
    postFileErrorText(QStringLiteral("IO Device error %1\nLine %2, File %3")
                          .arg(device.errorString(), QString::number(line), QString::fromLocal8Bit(sourcePath)));
}

// Only returns the text; nothing is posted and the code is dropped.
QString systemErrorText(const QString &moduleName, int line, const char *sourcePath)
{
    QString text;
    systemError(moduleName, line, sourcePath, text);
    return text;
}

// Goes out as an error even while a script is being built, unlike the file errors, which are then
// debug notes.
quint32 reportSystemErrorText(const QString &moduleName, int line, const char *sourcePath)
{
    QString text;
    const quint32 code = systemError(moduleName, line, sourcePath, text);
    qDebug().noquote() << QStringLiteral("systemError: ") + text;
    postErrorText(text);
    return code;
}

quint32 reportSystemError(int line, const char *sourcePath) { return reportSystemErrorText(QString(), line, sourcePath); }

quint32 reportLastInternetError()
{
    QString text;
    const quint32 code = lastWinInetErrorText(text);
    // Code 0 raises nothing and is returned, so the caller can tell that no error was pending.
    if (code != 0)
        raiseErrorWithNumberAndText(ErrInternet, code, text);
    return code;
}

// An empty result stands for empty input as well as for failure; only the failure posts a warning.
QByteArray gzCompress(const QByteArray &bytes, int level)
{
    if (bytes.isEmpty())
        return QByteArray();
    z_stream stream = {};
    // 31: a 32 KiB window with the gzip header and CRC-32 trailer.
    int code = deflateInit2(&stream, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    if (code != Z_OK) {
        warnZlib(kCompressInitMessages, code, "Unknown error code %1.");
        return QByteArray();
    }
    QByteArray output;
    // Room for the input plus 1 percent and 12 bytes: 1000 bytes reserve 1022. The sum is formed
    // in 64 bits so that a size near the int limit does not overflow. It is only a guess, and
    // append grows the array when needed.
    output.reserve(int(qMin<qint64>(qint64(bytes.size()) * 101 / 100 + 12, kLargestOutput)));
    // zlib declares next_in without const, but deflate only reads from it.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    char buffer[kGzipChunk];
    do {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = kGzipChunk;
        // The whole input is handed over at once, so every call asks to finish. Z_OK with a full
        // buffer means more output is waiting; Z_STREAM_END stops the loop even when the last
        // piece fills the buffer exactly.
        code = deflate(&stream, Z_FINISH);
        output.append(buffer, kGzipChunk - int(stream.avail_out));
    } while (stream.avail_out == 0 && code == Z_OK);
    // Ends the stream before the result is judged, so that zlib's memory is released on success
    // and failure alike.
    deflateEnd(&stream);
    if (code == Z_STREAM_END)
        return output;
    warnZlib(kCompressMessages, code, "Unknown error code %1.");
    return QByteArray();
}

// Empty input is not passed over quietly as in gzCompress: inflate can make no progress on it, so
// the buffer-error warning is posted. The loop ends with the first complete stream, and bytes
// behind it are not read.
QByteArray gzUncompress(const QByteArray &bytes)
{
    z_stream stream = {};
    // 47: a zlib or a gzip header, detected automatically.
    int code = inflateInit2(&stream, 47);
    if (code != Z_OK) {
        warnZlib(kUncompressInitMessages, code, "Unknown error code %1.");
        return QByteArray();
    }
    // A small crafted stream can inflate to any size: the output stops at the configured cap.
    const qint64 cap = gzipOutputCap();
    QByteArray output;
    // Twice the input is a starting guess; the cap bounds it so that the reservation alone cannot
    // exceed the limit.
    output.reserve(int(qMin<qint64>(qint64(bytes.size()) * 2, cap)));
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    char buffer[kGzipChunk];
    bool overCap = false;
    do {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = kGzipChunk;
        code = inflate(&stream, Z_NO_FLUSH);
        const int produced = kGzipChunk - int(stream.avail_out);
        // Tested before the append, so output never grows past the cap, while reaching it exactly
        // is allowed. With a cap of 100000 the first 65536 bytes fit, a second piece of 34464 is
        // kept, and one of 34465 is refused.
        if (qint64(output.size()) + produced > cap) {
            overCap = true;
            break;
        }
        output.append(buffer, produced);
    } while (stream.avail_out == 0 && code == Z_OK);
    // Comes before the three exits below, each of which needs the stream released.
    inflateEnd(&stream);
    if (overCap) {
        postWarningText(QStringLiteral("gzUncompress: The uncompressed data exceeds the limit of %1 bytes.").arg(cap));
        return QByteArray();
    }
    // Only a finished stream counts. Input that breaks off can leave the loop with Z_OK, which has
    // no row in the table, so the warning then carries the number 0.
    if (code == Z_STREAM_END)
        return output;
    warnZlib(kUncompressMessages, code, "gzUncompress: Unknown error code %1.");
    return QByteArray();
}

qint64 roundToInt64(double x) { return roundHalfUp(x); }

int roundToInt(double x)
{
    const qint64 r = roundToInt64(x);
    // Clamps instead of letting the cast wrap: a rounded value of 3000000000 becomes 2147483647.
    return int(qBound<qint64>(std::numeric_limits<int>::min(), r, std::numeric_limits<int>::max()));
}

// The division is done in double so that the fraction reaches the rounding: 7 * 3 / 2 passes on
// 10.5, where an integer division would already have dropped the half.
qint64 mulDivRound(int a, int b, int c)
{
    // Callers keep a * b inside 32 bits; forming it in 64 bits keeps an overflow defined.
    return roundToInt64(double(qint64(a) * qint64(b)) / double(c));
}

QString formatLocaleNumber(double x, int decimals)
{
    return formatNumberWithPoint(x, decimals, QLocale::system().decimalPoint());
}

// Rewrites the text in place in the form formatLocaleNumber gives. With a decimal comma and two
// decimals, "3,50" is read as 3.5 and comes back as "3,5". Text that is not a number, the empty
// one included, becomes a null string.
void parseLocaleNumber(QString &text, int decimals)
{
    const QChar point = QLocale::system().decimalPoint();
    // The C locale reads only a full stop as the decimal point, so the system's own is exchanged
    // first.
    if (point != QLatin1Char('.'))
        text.replace(point, QLatin1Char('.'));
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    text = ok ? formatNumberWithPoint(value, decimals, point) : QString();
}

QString formatNumberWithPoint(double x, int decimals, QChar point)
{
    // Data files format a number per cell: edit in place rather than build new strings.
    QString text = QString::number(x, 'f', decimals);
    const int at = text.indexOf(QLatin1Char('.'));
    // Without decimals there is no point to stop at, and the trimming below would eat the zeros of
    // 100.
    if (at < 0)
        return text;
    text[at] = point;
    int end = text.size();
    // Drops trailing zeros, but not past the point: 2.500 becomes 2.5. For 2.000 the end lands
    // just behind the point, and the point is then cut as well, leaving 2.
    while (end > at + 1 && text.at(end - 1) == QLatin1Char('0'))
        --end;
    text.truncate(end == at + 1 ? at : end);
    return text;
}

// Keeps the trailing zeros, unlike formatNumberWithPoint: 2.5 with two decimals stays 2.50, with
// the system's decimal point.
QString formatFixedLocaleNumber(double x, int decimals)
{
    // QLocale::toString would group the thousands ("1,024.50"), which readers of the files refuse.
    QString text = QString::number(x, 'f', decimals);
    const int at = text.indexOf(QLatin1Char('.'));
    if (at >= 0)
        text[at] = QLocale::system().decimalPoint();
    return text;
}

// Each text ends at its first zero byte, or at the array's size when it has none: eight bytes
// holding abc and padding give abc. The bytes are read as Latin-1, so each one makes one
// character.
QStringList byteArrayListToStrings(const QList<QByteArray> &list)
{
    QStringList result;
    result.reserve(list.size());
    for (const QByteArray &bytes : list)
        result << QString::fromLatin1(bytes.constData(), int(qstrnlen(bytes.constData(), uint(bytes.size()))));
    return result;
}

// Bytes from the first zero byte on are ignored, so a leading one gives an empty text.
QString utf8TextToNul(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

// Gives 0 for whatever is not a whole number in the 32-bit range: a string, 2.5 and 3000000000 all
// become 0, which a caller cannot tell from a real 0.
int jsonToInt32(const QJsonValue &value)
{
    // The range is tested before the cast, because converting a double that does not fit an int is
    // undefined.
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < std::numeric_limits<qint32>::min()
        || d > std::numeric_limits<qint32>::max())
        return 0;
    return int(d);
}

namespace {

// Qt gives up deeper than this; so does the scan, leaving the fault to Qt's parser.
constexpr int kJsonScanDepthLimit = 1100;

// A member whose key comes again later in its object: [start, valueEnd) is the member, and
// [start, end) what goes with it, up to the next member's key.
struct JsonRepeatedMember {
    int start;
    int valueEnd;
    int end;
    // In order of start, an outer member comes before the repeated ones inside its value, which
    // jsonTextWithout depends on.
    bool operator<(const JsonRepeatedMember &other) const { return start < other.start; }
};

// Qt reads an escape it does not know as the character itself.
QChar jsonEscapedCharacter(char escape)
{
    switch (escape) {
    case 'b':
        return QLatin1Char('\b');
    case 'f':
        return QLatin1Char('\f');
    case 'n':
        return QLatin1Char('\n');
    case 'r':
        return QLatin1Char('\r');
    case 't':
        return QLatin1Char('\t');
    default:
        return QLatin1Char(escape);
    }
}

// Finds the repeated members of every complete object. It follows the structure only; where the
// text stops making sense it stops, and Qt's parser reports the fault.
class JsonRepeatedKeyScan
{
public:
    // The scan runs here in full, so the list of repeated members is ready once the object exists.
    explicit JsonRepeatedKeyScan(const QByteArray &text)
        : _begin(text.constData()), _at(text.constData()), _end(text.constData() + text.size())
    {
        // Steps over a UTF-8 byte-order mark. Offsets still count from the very start of the text,
        // so the cuts fit the caller's bytes.
        if (_end - _at >= 3 && uchar(_at[0]) == 0xEF && uchar(_at[1]) == 0xBB && uchar(_at[2]) == 0xBF)
            _at += 3;
        skipSpace();
        value(0);
    }

    QVector<JsonRepeatedMember> repeated;  // inner objects' members before their object's

private:
    void skipSpace()
    {
        while (_at < _end && (*_at == ' ' || *_at == '\t' || *_at == '\n' || *_at == '\r'))
            ++_at;
    }
    // Moves on only when c comes next; otherwise the position stays, so the caller can try another
    // character.
    bool take(char c)
    {
        if (_at >= _end || *_at != c)
            return false;
        ++_at;
        return true;
    }
    int offset() const { return int(_at - _begin); }

    // Starts at the first character of a value and ends just behind it. A false result is passed
    // up through all levels and ends the scan. The depth test bounds the recursion through object
    // and array.
    bool value(int depth)
    {
        if (_at >= _end || depth > kJsonScanDepthLimit)
            return false;
        switch (*_at) {
        case '{':
            return object(depth);
        case '[':
            return array(depth);
        case '"':
            return string(nullptr);
        default: {
            // Numbers and the literals; Qt checks their spelling.
            const char *start = _at;
            // Takes a misspelled literal as readily as a number like 1e5. An empty run, as at a
            // stray comma, is a failure. The cast to uchar matters because isalnum is undefined
            // for negative values.
            while (_at < _end && (std::isalnum(uchar(*_at)) || *_at == '+' || *_at == '-' || *_at == '.'))
                ++_at;
            return _at > start;
        }
        }
    }

    bool array(int depth)
    {
        ++_at;
        skipSpace();
        if (take(']'))
            return true;
        while (true) {
            skipSpace();
            // A value must follow each comma: in [1,] none is found at the bracket, and the scan
            // stops.
            if (!value(depth + 1))
                return false;
            skipSpace();
            if (take(']'))
                return true;
            if (!take(','))
                return false;
        }
    }

    // Collects all members first and looks for repeats only at the closing brace, so an object
    // that breaks off adds none of its own members. Complete objects inside it have added theirs
    // by then.
    bool object(int depth)
    {
        ++_at;
        skipSpace();
        if (take('}'))
            return true;
        struct Member {
            QString key;
            int start;
            int valueEnd;
        };
        QVector<Member> members;
        while (true) {
            skipSpace();
            Member member{QString(), offset(), 0};
            if (_at >= _end || *_at != '"' || !string(&member.key))
                return false;
            skipSpace();
            if (!take(':'))
                return false;
            skipSpace();
            if (!value(depth + 1))
                return false;
            member.valueEnd = offset();
            members.append(member);
            skipSpace();
            if (take('}'))
                break;
            if (!take(','))
                return false;
        }
        QSet<QString> later;
        // Walks from the back, so the last member of a key is kept and the earlier ones are
        // recorded. In {"a":1,"b":2,"a":3} the first a is recorded with start 1, valueEnd 6 and
        // end 7, which takes its comma along.
        for (int i = members.size() - 1; i >= 0; --i) {
            const Member &member = members.at(i);
            // A repeated member has at least one member after it, because the set is still empty
            // at the last one; so i + 1 stays in range.
            if (later.contains(member.key))
                repeated.append({member.start, member.valueEnd, members.at(i + 1).start});
            else
                later.insert(member.key);
        }
        return true;
    }

    // At the opening quote; the decoded text goes to decoded when it is given.
    bool string(QString *decoded)
    {
        ++_at;
        // Marks the first byte not yet decoded. Plain bytes are gathered and decoded together at
        // an escape or the closing quote; both are ASCII characters, so no multi-byte UTF-8
        // character is split.
        const char *run = _at;
        auto flush = [&run, this, decoded] {
            if (!decoded || _at == run)
                return;
            // Not QString::fromUtf8, which drops a byte-order mark that begins the run.
            static QTextCodec *const utf8 = QTextCodec::codecForMib(106);
            QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
            decoded->append(utf8->toUnicode(run, int(_at - run), &state));
        };
        while (_at < _end) {
            if (*_at == '"') {
                flush();
                ++_at;
                return true;
            }
            if (*_at != '\\') {
                ++_at;
                continue;
            }
            flush();
            if (_end - _at < 2)
                return false;
            const char escape = _at[1];
            // Qt reads the bytes of a character escaped whole into something of its own.
            if (uchar(escape) >= 0x80)
                return false;
            // Steps over both bytes of the escape, so an escaped quote does not end the string.
            _at += 2;
            if (escape == 'u') {
                if (_end - _at < 4)
                    return false;
                // Builds one UTF-16 unit from four hex digits: 0041 gives 4 * 16 + 1 = 65, the
                // letter A. A character beyond 16 bits comes as two escapes, whose halves form a
                // surrogate pair in the decoded text.
                ushort unit = 0;
                for (int i = 0; i < 4; ++i) {
                    const char c = _at[i];
                    const int digit = (c >= '0' && c <= '9') ? c - '0'
                                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                             : -1;
                    if (digit < 0)
                        return false;
                    unit = ushort(unit * 16 + digit);
                }
                if (decoded)
                    decoded->append(QChar(unit));
                _at += 4;
            } else if (decoded) {
                decoded->append(jsonEscapedCharacter(escape));
            }
            // The next run begins behind the escape, or its raw bytes would be decoded a second
            // time.
            run = _at;
        }
        return false;
    }

    const char *_begin;
    const char *_at;
    const char *_end;
};

// The text of [begin, end) without the repeated members inside it (sorted by their start).
QByteArray jsonTextWithout(const QByteArray &text, int begin, int end, const QVector<JsonRepeatedMember> &cuts)
{
    QByteArray kept;
    kept.reserve(end - begin);
    int at = begin;
    for (const JsonRepeatedMember &cut : cuts) {
        // When the range is a repeated member itself, its own cut starts at begin but ends past
        // valueEnd, behind the comma. It is therefore passed over, and only the cuts inside the
        // member are made.
        if (cut.start < at || cut.end > end)
            continue;  // outside, or inside a member already cut
        kept.append(text.constData() + at, cut.start - at);
        at = cut.end;
    }
    kept.append(text.constData() + at, end - at);
    return kept;
}

} // namespace

// With repeated keys the last one wins, whatever Qt's parser would do with them. Text without
// repeats goes to Qt unchanged, and so does text that the scan could not follow and in which it
// had found none.
QJsonDocument parseJsonText(const QByteArray &text, QJsonParseError *error)
{
    JsonRepeatedKeyScan scan(text);
    if (scan.repeated.isEmpty())
        return QJsonDocument::fromJson(text, error);
    std::sort(scan.repeated.begin(), scan.repeated.end());
    // A member cut must still be one Qt would read: a fault inside it is the document's fault.
    for (const JsonRepeatedMember &member : qAsConst(scan.repeated)) {
        QJsonParseError memberError;
        // Braces make the member a document of its own. Repeated members nested in it are left out
        // here, since each has its own turn in this loop.
        const QByteArray alone = '{' + jsonTextWithout(text, member.start, member.valueEnd, scan.repeated) + '}';
        QJsonDocument::fromJson(alone, &memberError);
        if (memberError.error != QJsonParseError::NoError) {
            if (error) {
                *error = memberError;
                // Taking off 1 undoes the added brace: offset 5 in the wrapped text of a member
                // starting at 20 becomes 24. The lower bound covers a fault reported at the brace
                // itself.
                error->offset = member.start + qMax(memberError.offset - 1, 0);
            }
            return QJsonDocument();
        }
    }
    return QJsonDocument::fromJson(jsonTextWithout(text, 0, text.size(), scan.repeated), error);
}

// isMonkeyMode compares a keyword's position with the enum, so the last mode and the keyword count
// have to move together.
static_assert(RunModeValidate + 1 == kRunModeCount, "a run mode is its keyword's position");

int runModeIndex(const QString &runMode) { return findKeywordIndex(runMode.toLower(), runModeNames, kRunModeCount); }

// Every known mode except the human one counts; a name that is not found gives false.
bool isMonkeyMode(const QString &runMode)
{
    const int index = runModeIndex(runMode);
    return index >= 0 && index != RunModeHuman;
}

// Tells only whether the extension is in the list, not which kind it is. Case does not matter, but
// the extension must come without its dot. The set is built on the first call and reused.
bool fileKindByExtension(const QString &extension)
{
    static const QSet<QString> known = [] {
        QSet<QString> set;
        for (const char *ext : kKnownExtensions)
            set.insert(QLatin1String(ext));
        return set;
    }();
    return known.contains(extension.toLower());
}

QString networkLostText() { return QStringLiteral("Network became unreachable while script was active."); }

RunWindow *currentRunWindow() { return g_runWindow; }

void sleepSeconds(int seconds)
{
    // The test also keeps a negative count from turning into a huge unsigned one in the cast. The
    // calling thread is blocked for the whole time, and its events wait.
    if (seconds > 0)
        QThread::sleep(ulong(seconds));
}

// The name x with the list a, b gives "x (a, b)"; an empty list leaves the name without brackets.
QString formatNameWithList(const QString &name, const QStringList &list)
{
    if (list.isEmpty())
        return name;
    return QStringLiteral("%1 (%2)").arg(name, list.join(QLatin1String(", ")));
}

// Passing null returns to the desktop browser.
void setOpenUrlHandler(OpenUrlHandler handler) { s_openUrlHandler = handler; }

bool openUrlInHost(const QString &url)
{
    if (!s_openUrlHandler)
        return openUrlInDesktopBrowser(url);
    writeLogLine(QStringLiteral("Open Web Page Local\tURL=%1").arg(url));
    // The handler's answer is final: when it fails, no desktop browser is tried.
    return s_openUrlHandler(url);
}

// Tries the browser found among this process and its ancestors, then those listed for the
// application mode, then a call that names no browser. The first success ends the search. An empty
// address is logged but refused before any browser is asked.
bool openUrlInDesktopBrowser(const QString &url)
{
    writeLogLine(QStringLiteral("Open Web Page\tURL=%1").arg(url));
    if (url.isEmpty())
        return false;
    // Follow the browser that started the program.
    if (isProcessOrAncestorNamed(QStringLiteral("iexplore.exe"))) {
        // The order matters, since the first call that succeeds keeps the others from running: the
        // named window, then a blank one, then the browser's program.
        if (navigateInternetExplorer(url, QStringLiteral("Zentrel")) || navigateInternetExplorer(url, QStringLiteral("_blank"))
            || openUrlInBrowser(QStringLiteral("iexplore.exe"), url))
            return true;
    } else if (isProcessOrAncestorNamed(QStringLiteral("firefox.exe"))) {
        if (openUrlInBrowser(QStringLiteral("firefox.exe"), url))
            return true;
    } else if (isProcessOrAncestorNamed(QStringLiteral("chrome.exe"))) {
        if (openUrlInBrowser(QStringLiteral("chrome.exe"), url))
            return true;
    }
    // Indexed by the application mode, so the rows must keep the order of its values and reach up
    // to JavaApplication. The empty row leaves mode 0 to the final call.
    static const QStringList kModeBrowsers[] = {
        {},
        {QStringLiteral("iexplore.exe")},
        {QStringLiteral("chrome.exe"), QStringLiteral("firefox.exe")},
        {QStringLiteral("iexplore.exe"), QStringLiteral("firefox.exe")},
        {QStringLiteral("chrome.exe"), QStringLiteral("firefox.exe"), QStringLiteral("iexplore.exe")},
    };
    const int mode = applicationMode();
    if (mode >= ActiveXApplication && mode <= JavaApplication) {
        // A browser that failed in the step above may be tried once more here.
        for (const QString &browser : kModeBrowsers[mode]) {
            if (openUrlInBrowser(browser, url))
                return true;
        }
    }
    return openUrlInBrowser(QString(), url);
}

QUrl playerWebPageUrl()
{
    QUrl url = makeHttpsUrl(QStringLiteral("/web/player"), settingValue(SettingKey::WebHost).toString());
    // Returned before the query is added, so that a caller can still recognise the failure with
    // isEmpty.
    if (url.isEmpty())
        return url;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("version"), applicationVersion());
    query.addQueryItem(QStringLiteral("platform"), QStringLiteral("win"));
    query.addQueryItem(QStringLiteral("osversion"), Computer::instance()->osVersion());
    url.setQuery(query);
    return url;
}

bool openPlayerWebPage()
{
    const QString url = playerWebPageUrl().toString();
    // An empty address is not caught here; without a handler openUrlInDesktopBrowser refuses it,
    // and the warning below is logged.
    const bool opened = openUrlInHost(url);
    if (!opened)
        qWarning().noquote() << QStringLiteral("Failed to open web page to URL=") + url;
    return opened;
}

namespace Util {

int orientation()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a screen the answer is the primary orientation, which setRequestedOrientation takes
    // as unknown and does not wait on.
    return screen ? int(screen->orientation()) : int(Qt::PrimaryOrientation);
}

// Asks for an orientation, waits for the turn if wanted, and tells whether the screen has the
// requested shape afterwards. A request for the primary orientation is applied without waiting.
bool setRequestedOrientation(int requested, bool wait)
{
    const int current = orientation();
    qDebug() << "setRequestedOrientation(" << orientationName(requested) << ") Util::orientation()="
             << orientationName(current) << " -- START --  isLandscape(orientation)=" << isLandscape(requested)
             << " isLandscape(Util::orientation())" << isLandscape(current);
    if (requested != Qt::PrimaryOrientation) {
        // A screen that has the right shape keeps its exact orientation: asking for landscape
        // while it is inverted landscape requests inverted landscape. The two values are then
        // equal, so the wait below is skipped.
        if (sameShape(current, requested)) {
            qDebug() << "Orientation is already functionally equivalent, so lock into that orientation!";
            requested = current;
        }
        // With no known current orientation there is no turn to watch for, so the request falls
        // back to the primary one.
        if (current == Qt::PrimaryOrientation) {
            requested = Qt::PrimaryOrientation;
            wait = false;
        }
    } else {
        wait = false;
    }

    QEventLoop loop;
    QMetaObject::Connection quitConnection;
    QMetaObject::Connection geometryConnection;
    if (QCoreApplication *app = QCoreApplication::instance())
        quitConnection = QObject::connect(app, &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    // Holds a pointer to the local loop. The lambda's copy does not outlive it, because the loop
    // is the connection's context object and both connections are cut before the function returns.
    const OrientationRequest request{&loop, requested};
    if (QScreen *screen = QGuiApplication::primaryScreen())
        geometryConnection = QObject::connect(screen, &QScreen::availableGeometryChanged, &loop,
                                              [request](const QRect &rect) { request.handleAvailableGeometryChanged(rect); });
    const bool rotates = applyOrientation(requested);
    // Waits only if the caller wants it, the system will rotate and the orientation differs. The
    // timer limits the wait to two seconds in case no change arrives. Other events are handled
    // meanwhile, so unrelated slots can run inside this call.
    if (wait && rotates && current != requested) {
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // If no application or screen was there to connect to, the connection is a default one, and
    // disconnecting it does nothing.
    QObject::disconnect(quitConnection);
    QObject::disconnect(geometryConnection);

    // Read again, because the screen may have turned during the wait.
    const int after = orientation();
    qDebug() << "setRequestedOrientation(" << orientationName(requested) << ") Util::orientation()="
             << orientationName(after) << " -- END -- isLandscape(orientation)=" << isLandscape(requested)
             << " isLandscape(Util::orientation())" << isLandscape(after);
    // Compares shapes, not exact values, so ending in inverted landscape satisfies a request for
    // landscape.
    return sameShape(after, requested);
}

} // namespace Util

} // namespace zentrel
