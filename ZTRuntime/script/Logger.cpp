#include "script/Logger.h"

#include "model/BuildConstants.h"
#include "app/Environment.h"
#include "script/Notification.h"
#include "script/Util.h"
#include "platform/Computer.h"
#include "platform/WinUtil.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace zentrel {

namespace {

const char kLogFileName[] = "Zentrel.log";
constexpr qint64 kTrimThreshold = 1048576;
constexpr int kKeptPieces = 1000;

// One line of QT_LOGGING_RULES: "category[.type]=true|false", '*' at either end of the category.
struct LoggingRule {
    QString pattern;
    int type = -1;  // a QtMsgType; -1 for every type
    bool enabled = false;

    bool matches(const QString &category, QtMsgType messageType) const
    {
        if (type >= 0 && type != int(messageType))
            return false;
        if (pattern == QLatin1String("*"))
            return true;
        const bool head = pattern.startsWith(QLatin1Char('*'));
        const bool tail = pattern.endsWith(QLatin1Char('*'));
        const QString core = pattern.mid(head ? 1 : 0, pattern.size() - (head ? 1 : 0) - (tail ? 1 : 0));
        if (head && tail)
            return category.contains(core);
        if (head)
            return category.endsWith(core);
        if (tail)
            return category.startsWith(core);
        return category == core;
    }
};

QList<LoggingRule> parseLoggingRules(const QString &text)
{
    static const struct {
        const char *suffix;
        QtMsgType type;
    } kTypes[] = {{".debug", QtDebugMsg}, {".info", QtInfoMsg}, {".warning", QtWarningMsg},
                  {".critical", QtCriticalMsg}};
    QList<LoggingRule> rules;
    const QStringList lines = QString(text).replace(QLatin1Char(';'), QLatin1Char('\n')).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        LoggingRule rule;
        rule.pattern = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (value != QLatin1String("true") && value != QLatin1String("false"))
            continue;
        rule.enabled = value == QLatin1String("true");
        for (const auto &entry : kTypes) {
            if (rule.pattern.endsWith(QLatin1String(entry.suffix))) {
                rule.pattern.chop(int(std::strlen(entry.suffix)));
                rule.type = entry.type;
                break;
            }
        }
        if (!rule.pattern.isEmpty())
            rules << rule;
    }
    return rules;
}

struct LoggerState {
    // Qt may call the message hook on any thread: the lock serialises the file writes and keeps
    // the instance alive while a hook call uses it. Recursive, because a failed write posts a
    // notification that comes back to the Logger on the same thread.
    std::recursive_mutex mutex;
    std::atomic<Logger *> instance{nullptr};
    QtMessageHandler previousHandler = nullptr;
    bool handlerInstalled = false;
    // DEBUGZENTRELLOG above 1: Qt's messages also go into the log.
    bool hookInstalled = false;
    // DEBUGZENTRELLOG set: Qt's debug and info messages reach the console.
    bool developerConsole = false;
    QList<LoggingRule> loggingRules;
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

// Qt's own handler, which formats by QT_MESSAGE_PATTERN; Qt hands it out only in exchange.
QtMessageHandler qtDefaultHandler()
{
    const QtMessageHandler current = qInstallMessageHandler(nullptr);
    return qInstallMessageHandler(current);
}

// Debug and info messages are the developers' own: the console shows them only when
// DEBUGZENTRELLOG is set or QT_LOGGING_RULES asks for them (the last rule that matches decides).
// The Logger's own echo is shown: it carries log lines the file could not take.
bool reachesConsole(const LoggerState &s, QtMsgType type, const QMessageLogContext &context)
{
    if ((type != QtDebugMsg && type != QtInfoMsg) || s.developerConsole || t_echoing)
        return true;
    const QString category = QString::fromLatin1(context.category ? context.category : "default");
    bool asked = false;
    for (const LoggingRule &rule : s.loggingRules) {
        if (rule.matches(category, type))
            asked = rule.enabled;
    }
    return asked;
}

void passOn(QtMessageHandler previous, QtMsgType type, const QMessageLogContext &context,
            const QString &message)
{
    if (previous) {
        previous(type, context, message);
        return;
    }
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
    _enabled = isDesktopMode() || isPlayerMode();
    QString value;
    _echo = getEnvironmentVariable("DEBUGZENTRELLOG", value);
    s.developerConsole = _echo;
    s.loggingRules = parseLoggingRules(qEnvironmentVariable("QT_LOGGING_RULES"));
    // The handler keeps the console to what a user needs (see reachesConsole).
    if (!s.handlerInstalled) {
        s.previousHandler = qInstallMessageHandler(messageHook);
        // Left installed by a handler that outlived an earlier Logger: passing on to itself
        // would never end.
        if (s.previousHandler == messageHook)
            s.previousHandler = qtDefaultHandler();
        s.handlerInstalled = true;
    }
    if (_echo) {
        qDebug().noquote() << QStringLiteral("Logger found DEBUGZENTRELLOG=") + value;
        if (value.toInt(nullptr, 10) > 1 && !s.hookInstalled) {
            qDebug().noquote() << QStringLiteral("Setting message hook");
            s.hookInstalled = true;
        }
    }
    _busy = false;
}

Logger::~Logger()
{
    LoggerState &s = loggerState();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (s.handlerInstalled) {
        // A handler installed after this one (a test's recorder) stays in place.
        const QtMessageHandler current = qInstallMessageHandler(s.previousHandler);
        if (current != messageHook)
            qInstallMessageHandler(current);
    }
    if (s.instance == this)
        s.instance = nullptr;
    s.previousHandler = nullptr;
    s.handlerInstalled = false;
    s.hookInstalled = false;
    s.developerConsole = false;
}

Logger *Logger::instance() { return loggerState().instance; }

void Logger::createInstance()
{
    destroyInstance();
    new Logger;  // owned through the instance pointer; destroyInstance deletes it
}

void Logger::destroyInstance() { delete loggerState().instance.load(); }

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
    if (!written || stillBusy || _echo)
        echoToDebugger(line);
}

bool Logger::writeToFile(const QString &line, bool &stillBusy)
{
    std::lock_guard<std::recursive_mutex> lock(loggerState().mutex);
    stillBusy = true;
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
    bool ok = write(bytes) == bytes.size();
    if (!ok)
        reportFileError(*this, __LINE__, __FILE__);
    else if (!flush()) {
        ok = false;
        reportFileError(*this, __LINE__, __FILE__);
    }
    _busy = false;
    stillBusy = false;
    return ok;
}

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
    if (bytes.isEmpty())
        return false;
    QStringList pieces = QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::KeepEmptyParts);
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
    // Gathering the facts writes debug lines of its own: only for a log that takes them.
    if (!_enabled)
        return;
    log(QStringLiteral("%1bit\t%2\tCompileDate='%3'\tCompileTime='%4'\tInitializing...")
            .arg(QString::number(64), QLatin1String(build::configurationText), releaseDate(), releaseTime()));

    Computer *computer = Computer::instance();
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
            .arg(QString::number(lastHardwareKeyboardResult() ? 1 : 0),
                 QString::number(lastIntegratedTouchResult() ? 1 : 0)));
    for (const QString &line : keyboardLines)
        log(line);
    for (const QString &line : touchLines)
        log(QStringLiteral("Touch\t") + line);
}

void Logger::messageHook(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LoggerState &s = loggerState();
    QtMessageHandler previous = nullptr;
    bool shown = true;
    {
        std::lock_guard<std::recursive_mutex> lock(s.mutex);
        if (s.hookInstalled && !t_echoing) {
            if (Logger *logger = s.instance)
                logger->writeLine(QStringLiteral("%1: %2").arg(QLatin1String(messageTypeName(type)), message));
        }
        previous = s.previousHandler;
        shown = reachesConsole(s, type, context);
    }
    // A fatal message ends the process when this returns: Qt aborts after its handler, and the
    // line is on disk by then (the file is unbuffered and flushed).
    if (shown)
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
    t_echoing = wasEchoing;
}

} // namespace zentrel
