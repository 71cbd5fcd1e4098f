// Runtime utilities: errors with a source position, gzip of byte arrays, rounding and locale
// number texts, run-mode and file-extension tests, opening web pages, screen orientation.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

class QFileDevice;
class QIODevice;
class QJsonDocument;
class QJsonValue;
struct QJsonParseError;

namespace zentrel {

class RunWindow;

// The last file or download error, "%1 (Error code: %2)"; set by fileErrorText and the HTTP
// file helpers, read into messages such as "Unable to open file '%1'. %2".
QString lastFileErrorText();
void setLastFileErrorText(const QString &text);

// Errors with a source position; sourcePath is normally the caller's __FILE__.
bool reportSourceError(const QString &message, int line, const char *sourcePath);
// "<step> failed": the message of a failed step, named as the source writes it.
QString failedStepText(const char *step);
QString fileErrorText(const QFileDevice &device, int line, const char *sourcePath);
void reportFileError(const QFileDevice &device, int line, const char *sourcePath);
// The same report for a failure known only by its text (a file written through a temporary).
void reportFileFailure(const QString &path, const QString &errorText, int line, const char *sourcePath);
void reportIODeviceError(const QIODevice &device, int line, const char *sourcePath);
QString systemErrorText(const QString &moduleName, int line, const char *sourcePath);
quint32 reportSystemErrorText(const QString &moduleName, int line, const char *sourcePath);
quint32 reportSystemError(int line, const char *sourcePath);
quint32 reportLastInternetError();

// gzip: level -1 is zlib's default. Uncompression stops at the GzipMaxOutputBytes setting.
QByteArray gzCompress(const QByteArray &bytes, int level);
QByteArray gzUncompress(const QByteArray &bytes);

// Nearest integer, halves toward positive infinity; out-of-range values saturate, NaN gives 0.
qint64 roundToInt64(double x);
int roundToInt(double x);
qint64 mulDivRound(int a, int b, int c);
// Fixed-point with the system locale's decimal point, trailing zeros removed.
QString formatLocaleNumber(double x, int decimals);
// Reformats the text as formatLocaleNumber does; empties it when it is no number.
void parseLocaleNumber(QString &text, int decimals);
// formatLocaleNumber with the decimal point given, for callers that format many numbers.
QString formatNumberWithPoint(double x, int decimals, QChar point);
// Fixed-point with all its decimals and the system locale's decimal point; never a group separator.
QString formatFixedLocaleNumber(double x, int decimals);
QStringList byteArrayListToStrings(const QList<QByteArray> &list);
// The UTF-8 text of the bytes before the first NUL (all of them when there is none).
QString utf8TextToNul(const QByteArray &bytes);
// A JSON number as a 32-bit integer; 0 when it is not integral or lies outside the range.
int jsonToInt32(const QJsonValue &value);
// JSON from outside (state files, records, service replies) through Qt's parser. An object that
// repeats a key keeps its last member, as with Qt alone, but the earlier members are cut from the
// text first: Qt never frees the containers they held.
QJsonDocument parseJsonText(const QByteArray &text, QJsonParseError *error = nullptr);

// Run modes by their keyword position ("fast", "human", "monkey", "monkeysceencapture", "validate").
enum RunMode : int {
    RunModeUnknown = -1,
    RunModeFast = 0,
    RunModeHuman = 1,
    RunModeMonkey = 2,
    RunModeMonkeySceneCapture = 3,
    RunModeValidate = 4,
};
// RunModeUnknown for a name that is none of them.
int runModeIndex(const QString &runMode);
bool isMonkeyMode(const QString &runMode);
// Whether an extension, given without its dot and compared without case, is one of ours.
bool fileKindByExtension(const QString &extension);
QString networkLostText();
RunWindow *currentRunWindow();
void sleepSeconds(int seconds);
QString formatNameWithList(const QString &name, const QStringList &list);

// The host's open-URL handler, stored by the run entry; null opens the desktop browser.
using OpenUrlHandler = bool (*)(const QString &url);
void setOpenUrlHandler(OpenUrlHandler handler);
bool openUrlInHost(const QString &url);
bool openUrlInDesktopBrowser(const QString &url);
QUrl playerWebPageUrl();
bool openPlayerWebPage();

namespace Util {
// Counts nested entries for its scope: the user reads the counter after constructing the guard
// (1 means not nested).
template <typename T>
class ScopedRefCount
{
public:
    explicit ScopedRefCount(T *counter) : _counter(counter) { ++*_counter; }
    virtual ~ScopedRefCount() { --*_counter; }
    ScopedRefCount(const ScopedRefCount &) = delete;
    ScopedRefCount &operator=(const ScopedRefCount &) = delete;

private:
    T *_counter;
};

// Orientations are Qt::ScreenOrientation values.
int orientation();
bool setRequestedOrientation(int orientation, bool wait);
} // namespace Util

} // namespace zentrel
