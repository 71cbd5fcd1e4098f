// The per-user text log "Zentrel.log": one tab-separated line per event with time stamp, program,
// version and build, and during a run the script and participant. One instance per process,
// made by the runtime initialisation; DEBUGZENTRELLOG echoes lines to Qt's debug output (1) and
// also routes Qt's own messages into the log (2 and more). Its Qt message handler keeps debug and
// info messages off the console unless DEBUGZENTRELLOG is set or QT_LOGGING_RULES asks for them.
#pragma once

#include <QFile>
#include <QString>

namespace zentrel {

class NotificationRef;

class Logger : public QFile
{
public:
    Logger();
    ~Logger() override;

    // The process-wide instance, null when none exists. Any thread may log through it.
    static Logger *instance();
    static void createInstance();
    static void destroyInstance();

    // The log's full path; creates its folder. Failures are posted and give false.
    bool logFilePath(QString &path);

    // context (when set), a tab and the text, as one line.
    void log(const QString &text);
    // One line with time stamp and prefix, without context.
    void writeLine(const QString &text);
    // Only ExecutionErrors are written.
    void logNotification(const NotificationRef &notification);

    void setContext(const QString &script, const QString &groupId, const QString &subjectId);
    void clearContext();
    QString context() const { return _context; }
    QString prefix() const { return _prefix; }

    void logSystemInfo();

    static void messageHook(QtMsgType type, const QMessageLogContext &context, const QString &message);
    static void echoToDebugger(const QString &line);

private:
    bool writeToFile(const QString &line, bool &stillBusy);
    bool trimFile();

    QString _prefix;
    QString _context;
    QString _script;
    QString _groupId;
    QString _subjectId;
    bool _enabled = false;
    bool _busy = true;
    bool _echo = false;
};

} // namespace zentrel
