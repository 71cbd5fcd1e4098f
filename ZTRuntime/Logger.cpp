/*
 * Appends time-stamped, tab-separated lines to a log file in the user's data folder and falls back
 * to Qt's debug output when the file cannot be used. log adds the script context and passes the
 * text to writeLine, which stamps it and calls writeToFile; the file is found, trimmed and opened
 * on the first write. Execution errors arrive through logNotification, and Qt's own messages
 * through an optional hook. The instance pointer, the hook state and the lock live in one shared
 * state that outlasts any Logger.
 */
#include "Logger.h"

#include "BuildConstants.h"
#include "Environment.h"
#include "Notification.h"
#include "Util.h"
#include "platform/Computer.h"
#include "platform/WinUtil.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace zentrel {

namespace {

const char kLogFileName[] = "Zentrel.log";
// In bytes: a file of exactly this size is left alone, one byte more and it is trimmed.
constexpr qint64 kTrimThreshold = 1048576;
// Counts the pieces between newlines, so the empty piece after a final newline takes one of them.
constexpr int kKeptPieces = 1000;

struct LoggerState {
    // Qt may call the message hook on any thread: the lock serialises the file writes and keeps
    // the instance alive while a hook call uses it. Recursive, because a failed write posts a
    // notification that comes back to the Logger on the same thread.
    std::recursive_mutex mutex;
    // Atomic because instance() reads it without taking the lock.
    std::atomic<Logger *> instance{nullptr};
    QtMessageHandler previousHandler = nullptr;
    bool hookInstalled = false;
};

LoggerState &loggerState()
{
    // Never destroyed: Qt may still emit messages while static objects are torn down at exit.
    static LoggerState *s = new LoggerState;
    return *s;
}

// Set while a line is echoed to Qt's debug output, so the hook does not log the echo again.
thread_local bool t_echoing = false;

const char *messageTypeName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "QDebug";
    case QtWarningMsg: return "QWarning";
    case QtCriticalMsg: return "QCritical";
    case QtFatalMsg: return "QFatal";
    default: return "QWTF?";
    }
}

void passOn(QtMessageHandler previous, QtMsgType type, const QMessageLogContext &context,
            const QString &message)
{
    if (previous) {
        previous(type, context, message);
        return;
    }
    // Reached when no earlier handler is recorded, for example when the Logger was destroyed just
    // before the hook read the state. The flush gets a fatal message out before the process ends.
    std::fprintf(stderr, "%s: %s\n", messageTypeName(type), message.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

Logger::Logger()
{
    LoggerState &s = loggerState();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.instance = this;
    _prefix = applicationProgramName() + QLatin1Char('\t') + applicationVersion() + QLatin1Char('\t')
            + buildNumber();
    // In any other mode writeLine drops each line, without even an echo.
    _enabled = isDesktopMode() || isPlayerMode();
    QString value;
    if (getEnvironmentVariable("DEBUGZENTRELLOG", value)) {
        qDebug().noquote() << QStringLiteral("Logger found DEBUGZENTRELLOG=") + value;
        _echo = true;
        // The value sets the level: "1" only echoes the lines, "2" also installs the hook. Text
        // that is no number converts to 0 and so only echoes.
        if (value.toInt(nullptr, 10) > 1 && !s.hookInstalled) {
            qDebug().noquote() << QStringLiteral("Setting message hook");
            s.previousHandler = qInstallMessageHandler(messageHook);
            s.hookInstalled = true;
        }
    }
    _busy = false;
}

Logger::~Logger()
{
    LoggerState &s = loggerState();
    // Waits for a hook call on another thread to finish with this object before it goes away.
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (s.previousHandler || s.hookInstalled)
        qInstallMessageHandler(s.previousHandler);
    // A newer Logger may have taken the pointer over; then it is left alone.
    if (s.instance == this)
        s.instance = nullptr;
    s.previousHandler = nullptr;
    s.hookInstalled = false;
}

Logger *Logger::instance() { return loggerState().instance; }

void Logger::createInstance()
{
    // The old instance must go first: its destructor takes the hook out, so the new one records
    // the real earlier handler and not messageHook itself.
    destroyInstance();
    new Logger;  // owned through the instance pointer; destroyInstance deletes it
}

// Deleting null is harmless, so this may be called with no instance; the destructor clears the
// pointer.
void Logger::destroyInstance() { delete loggerState().instance.load(); }

// Makes the log folder when it is missing. On failure a notification is posted and path stays
// unchanged.
bool Logger::logFilePath(QString &path)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) {
        postWarningText(QStringLiteral("Failed to find local application data directory to store log file in?!"));
        return false;
    }
    QDir dir(base);
    const QString folder = QLatin1String(build::logFolder);
    if (!dir.exists(folder) && !dir.mkpath(folder)) {
        postWarningText(QStringLiteral("Failed to create log directory: '%1'").arg(dir.absoluteFilePath(folder)));
        return false;
    }
    if (!dir.cd(folder)) {
        postErrorText(QStringLiteral("Failed to cd into log directory: '%1'").arg(dir.absoluteFilePath(folder)));
        return false;
    }
    path = QDir::toNativeSeparators(dir.absoluteFilePath(QLatin1String(kLogFileName)));
    return true;
}

void Logger::log(const QString &text)
{
    // The hook calls writeLine directly, so Qt's messages carry no script context.
    writeLine(_context.isEmpty() ? text : _context + QLatin1Char('\t') + text);
}

void Logger::writeLine(const QString &text)
{
    if (!_enabled)
        return;
    const QString line = QDateTime::currentDateTime().toString(QLatin1String(build::logTimeStampFormat))
                       + QLatin1Char('\t') + _prefix + QLatin1Char('\t') + text + QLatin1Char('\n');
    bool stillBusy = false;
    const bool written = writeToFile(line, stillBusy);
    // A line the file did not take is not lost but goes to the debug output. This also covers a
    // line logged while a failed write is being reported, which finds the logger busy.
    if (!written || stillBusy || _echo)
        echoToDebugger(line);
}

bool Logger::writeToFile(const QString &line, bool &stillBusy)
{
    std::lock_guard<std::recursive_mutex> lock(loggerState().mutex);
    // Set before the early returns, so the caller sees a busy logger on each of them.
    stillBusy = true;
    // The lock is recursive and does not stop the same thread from coming back in; this flag does,
    // and so keeps a failing write from reporting itself without end.
    if (_busy)
        return false;
    _busy = true;
    // A failure to find, trim or open the file leaves busy set: no further attempt is made in
    // this process, and every later line goes to the debug output.
    if (!isOpen()) {
        QString path;
        if (!logFilePath(path))
            return false;
        setFileName(path);
        if (!trimFile())
            return false;
        if (!open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered)) {
            reportFileError(*this, __LINE__, __FILE__);
            return false;
        }
    }
    const QByteArray bytes = line.toUtf8();
    // Compared in bytes, since UTF-8 text can be longer than its character count.
    bool ok = write(bytes) == bytes.size();
    if (!ok)
        reportFileError(*this, __LINE__, __FILE__);
    else if (!flush()) {
        ok = false;
        reportFileError(*this, __LINE__, __FILE__);
    }
    // Cleared even after a failed write or flush, so the next line tries the file again.
    _busy = false;
    stillBusy = false;
    return ok;
}

// Cuts an oversized file down to its latest lines by rewriting it. The file name must be set
// before; the file is left closed so that the caller can open it for appending. A missing or small
// file counts as success.
bool Logger::trimFile()
{
    const QFileInfo info(fileName());
    if (!info.exists() || info.size() <= kTrimThreshold)
        return true;
    if (isOpen())
        close();
    if (!open(QIODevice::ReadOnly | QIODevice::Text | QIODevice::Unbuffered)) {
        reportFileError(*this, __LINE__, __FILE__);
        return false;
    }
    const QByteArray bytes = readAll();
    close();
    // The size was above the threshold, so an empty read means the read failed; stopping here
    // keeps the file from being truncated to nothing.
    if (bytes.isEmpty())
        return false;
    QStringList pieces = QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    // 1500 lines ending in newlines split into 1501 pieces, the last one empty. mid(501) keeps 999
    // lines and that empty piece, so the joined text still ends with a newline and the next append
    // starts a new line.
    if (pieces.size() > kKeptPieces)
        pieces = pieces.mid(pieces.size() - kKeptPieces);
    if (!open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text | QIODevice::Unbuffered)) {
        reportFileError(*this, __LINE__, __FILE__);
        return false;
    }
    const QByteArray kept = pieces.join(QLatin1Char('\n')).toUtf8();
    bool ok = write(kept) == kept.size();
    if (!ok)
        reportFileError(*this, __LINE__, __FILE__);
    else if (!flush()) {
        ok = false;
        reportFileError(*this, __LINE__, __FILE__);
    }
    close();
    return ok;
}

void Logger::logNotification(const NotificationRef &notification)
{
    // Other notifications are not logged. The notification is used unchecked, so it must not be
    // null.
    if (notification->type() != NotificationType::ExecutionError)
        return;
    QString text = notification->typeName();
    if (notification->hasElementType())
        text += QLatin1Char('\t') + notification->elementLabel();
    if (!notification->attributeName().isEmpty())
        text += QLatin1Char('\t') + notification->attributeName();
    text += QLatin1Char('\t') + notification->text();
    log(text);
}

void Logger::setContext(const QString &script, const QString &groupId, const QString &subjectId)
{
    _script = script;
    _groupId = groupId;
    _subjectId = subjectId;
    QStringList fields;
    if (!script.isEmpty())
        fields << QStringLiteral("Script='%1'").arg(script);
    if (!groupId.isEmpty())
        fields << QStringLiteral("GroupID=") + groupId;
    if (!subjectId.isEmpty())
        fields << QStringLiteral("SubjectID=") + subjectId;
    // Empty fields are left out together with their tab: script "a" with subject "7" and no group
    // gives Script='a', a tab and SubjectID=7. With all three empty, log adds no context.
    _context = fields.join(QLatin1Char('\t'));
}

void Logger::clearContext()
{
    _script.clear();
    _groupId.clear();
    _subjectId.clear();
    _context.clear();
}

void Logger::logSystemInfo()
{
    log(QStringLiteral("%1bit\t%2\tCompileDate='%3'\tCompileTime='%4'\tInitializing...")
            .arg(QString::number(64), QLatin1String(build::configurationText), releaseDate(), releaseTime()));

    const Computer *computer = Computer::instance();
    // All values go into one arg call, so a percent sign inside one of them is not taken for a
    // placeholder.
    log(QStringLiteral("System Platform='%1'\tMemAvail=%2\tMemTotal=%3\tCPUSpeed=%4\tTimerResolution=%5"
                       "\tIPAddress=%6\tMacAddress=%7")
            .arg(computer->platformText(), QString::number(computer->availableMemory()),
                 QString::number(computer->memory()), QString::number(computer->cpuSpeed()),
                 QString::number(computer->timerResolution(), 'f', 19), computer->ipAddress(),
                 computer->macAddress()));

    // Gathering the inventories sets the keyboard and touch flags.
    const QStringList keyboardLines = keyboardInventoryText();
    const QStringList touchLines = touchInventoryText();
    log(QStringLiteral("Keyboard:hasKeyboard=%1\tisTouch=%2")
            .arg(QString::number(hasHardwareKeyboard() ? 1 : 0), QString::number(isTouchDevice() ? 1 : 0)));
    for (const QString &line : keyboardLines)
        log(line);
    for (const QString &line : touchLines)
        log(QStringLiteral("Touch\t") + line);
}

void Logger::messageHook(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LoggerState &s = loggerState();
    QtMessageHandler previous = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(s.mutex);
        // An echoed line comes back through here on the same thread; it is only passed on, since
        // logging it would echo it again.
        if (!t_echoing) {
            if (Logger *logger = s.instance)
                logger->writeLine(QStringLiteral("%1: %2").arg(QLatin1String(messageTypeName(type)), message));
        }
        // Copied under the lock but called after it is released, so the earlier handler never runs
        // while this call holds the lock.
        previous = s.previousHandler;
    }
    // A fatal message ends the process when this returns: Qt aborts after its handler, and the
    // line is on disk by then (the file is unbuffered and flushed).
    passOn(previous, type, context, message);
}

void Logger::echoToDebugger(const QString &line)
{
    QString text = line;
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);  // the debug output ends the line itself
    const bool wasEchoing = t_echoing;
    t_echoing = true;
    qDebug().noquote() << text;
    // Puts back the earlier value instead of false, so a nested echo does not clear the flag for
    // the outer one.
    t_echoing = wasEchoing;
}

} // namespace zentrel
