/*
 * Turns a reported problem into a shared record and sends it through one path, postNotification,
 * which the raise, post and report functions all end in. That path applies quiet mode, then the
 * log, then the limit of one execution error per run, then the console echo and last the installed
 * handler. The default handler gathers errors and warnings in process-wide lists that stay until
 * they are cleared. Records take their script path from the element concerned or else from the
 * current Script, so a notification should be created while that Script is still current.
 */
#include "script/Notification.h"

#include "script/ErrorTable.h"
#include "script/Logger.h"
#include "net/Path.h"
#include "model/PropertyBag.h"
#include "script/Script.h"
#include "model/ZTEngineTables.h"
#include "model/ZTKeywords.h"

#include <QDebug>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace zentrel {

// The defaults carry meaning: elementType -1 stands for no element and scriptLine 0 for an unknown
// line. Copies of a Notification point to one Record until one of them is written through the
// non-const _d.
class Notification::Record : public QSharedData
{
public:
    NotificationType type = NotificationType::Text;
    int code = 0;
    QString text;
    int elementType = -1;
    QString elementName;
    QString attributeName;
    QString scriptPath;
    int scriptLine = 0;
};

namespace {


// One set for the whole process. The handler stays null until setNotificationHandler is first
// called, and until then posting ends after the log and the console.
struct NotificationState {
    NotificationHandler handler = nullptr;
    QList<NotificationRef> collected;
    QStringList errorTexts;
    bool quiet = false;
};

// The static inside the function is built on first use, so a notification posted while other
// static objects are being constructed still finds it ready.
NotificationState &state()
{
    static NotificationState s;
    return s;
}

// Only prevents a nested echo when posting re-enters itself on one thread.
thread_local int t_consoleEchoDepth = 0;

struct ConsoleStyle {
    FILE *stream;
    const char *colour;  // ANSI, used only on a terminal
};

// False means the type has no console form, and style is then left unset, so the caller must not
// read it.
bool consoleStyle(NotificationType type, ConsoleStyle &style)
{
    switch (type) {
    case NotificationType::ScriptError:
    case NotificationType::ExecutionError:
        style = {stderr, "\033[91m"};
        return true;
    case NotificationType::ScriptWarning:
        style = {stderr, "\033[93m"};
        return true;
    case NotificationType::Data:
        return false;
    default:
        style = {stdout, "\033[97m"};
        return true;
    }
}

// Quiet mode drops these three types before the log, the console and the handler see them. Other
// types, such as Message or Debug, pass as usual.
bool isQuietDropped(NotificationType type)
{
    return type == NotificationType::ExecutionError || type == NotificationType::ScriptError
        || type == NotificationType::ScriptWarning;
}

// The remaining types skip the automatic echo, but still go to the logger and the handler.
bool isEchoed(NotificationType type)
{
    return type == NotificationType::ScriptError || type == NotificationType::ScriptWarning
        || type == NotificationType::ExecutionError || type == NotificationType::DebugTrace;
}

// Cuts a build path down to the name, so "/src/net/Path.cpp" is reported as "Path.cpp".
QString sourceFileName(const char *sourceFile)
{
    return QFileInfo(QString::fromLocal8Bit(sourceFile)).fileName();
}

// Fills the code's text in one pass, so an argument that itself holds "%1" stays as it is.
void postFilled(NotificationType type, int code, const QStringList &arguments)
{
    // With the text "%1: %2" and the arguments "a%2" and "b" the result is "a%2: b"; chained arg
    // calls would give "ab: b". Arguments after the third are ignored.
    QString text = errorText(code);
    switch (arguments.size()) {
    case 0: break;
    case 1: text = text.arg(arguments.at(0)); break;
    case 2: text = text.arg(arguments.at(0), arguments.at(1)); break;
    default: text = text.arg(arguments.at(0), arguments.at(1), arguments.at(2)); break;
    }
    postNewNotification(type, text, code);
}

} // namespace

Notification::Notification() : _d(new Record) {}
Notification::Notification(const Notification &other) = default;
Notification &Notification::operator=(const Notification &other) = default;
Notification::~Notification() = default;

Notification::Notification(NotificationType type, int code, const QString &text, int elementType,
                           const QString &elementName, const QString &attributeName,
                           const QString &scriptPath, int scriptLine)
    : _d(new Record)
{
    _d->type = type;
    _d->code = code;
    _d->text = text;
    // Keeps the text on one line, which the line-based log relies on. A trailing line feed added
    // by a caller becomes a trailing blank, and "\r\n" becomes two.
    _d->text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    _d->text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    _d->elementType = elementType;
    _d->elementName = elementName;
    _d->attributeName = attributeName;
    _d->scriptPath = scriptPath;
    _d->scriptLine = scriptLine;
    // Without a path from the caller the current Script's file is taken. The line stays 0 in that
    // case, since both create functions pass no line with an empty path.
    if (_d->scriptPath.isEmpty()) {
        if (const Script *script = Script::current())
            _d->scriptPath = script->fullPath();
    }
}

NotificationRef Notification::create(NotificationType type, int code, const QString &text,
                                      int elementType, const QString &elementName,
                                      const QString &attributeName)
{
    return Notification(type, code, text, elementType, elementName, attributeName, QString());
}

NotificationRef Notification::createForElement(NotificationType type, int code, const QString &text,
                                               const PropertyBag *element,
                                               const QString &attributeName)
{
    // A null element is allowed: the notification then has no element type or name, but keeps the
    // attribute name.
    if (!element)
        return create(type, code, text, -1, QString(), attributeName);
    const int elementType = element->type();
    QString path;
    // Parameters and values exist only while a Script is current; they belong to its file.
    if (elementType == IT_PARAMETERS || elementType == IT_VALUES) {
        if (const Script *script = Script::current())
            path = script->fullPath();
    } else {
        path = element->definingFile();
    }
    // A line belongs to its element's file only; without that file the path is the Script's.
    const int line = path.isEmpty() ? 0 : element->lineOfAttribute(attributeName);
    return Notification(type, code, text, elementType, element->hasName() ? element->name() : QString(),
                        attributeName, path, line);
}

NotificationType Notification::type() const { return _d->type; }
int Notification::code() const { return _d->code; }
QString Notification::text() const { return _d->text; }
int Notification::elementType() const { return _d->elementType; }
QString Notification::elementName() const { return _d->elementName; }
QString Notification::attributeName() const { return _d->attributeName; }
QString Notification::scriptPath() const { return _d->scriptPath; }
int Notification::scriptLine() const { return _d->scriptLine; }

QString Notification::typeName() const { return notificationTypeName(_d->type); }

QString Notification::elementTypeName() const
{
    // The check keeps -1, the mark for no element, away from the keyword lookup.
    return hasElementType() ? typeKeyword(_d->elementType) : QString();
}

QString Notification::elementLabel() const
{
    const QString keyword = elementTypeName();
    if (_d->elementName.isEmpty())
        return keyword;
    return QStringLiteral("%1.%2").arg(keyword, _d->elementName);
}

QString Notification::scriptFileName() const { return Path::getFileName(_d->scriptPath); }

void Notification::setType(NotificationType type)
{
    // Compares through constData because plain _d-> would already copy a shared record, even when
    // the type stays the same.
    if (_d.constData()->type != type)
        _d->type = type;  // the non-const access copies a shared record first
}

// Type, element name and script line do not count. An error and a warning with the same code,
// text, path, element type and attribute are therefore equal, as are messages about two
// differently named elements. Text and attribute ignore case, the path does not.
bool Notification::operator==(const Notification &other) const
{
    const Record &a = *_d;
    const Record &b = *other._d;
    return a.scriptPath == b.scriptPath && a.elementType == b.elementType
        && a.attributeName.compare(b.attributeName, Qt::CaseInsensitive) == 0 && a.code == b.code
        && a.text.compare(b.text, Qt::CaseInsensitive) == 0;
}

QString notificationTypeName(NotificationType type)
{
    // A value cast from a number outside the enum gives an empty name instead of reading past the
    // table.
    const int index = int(type);
    if (index < 0 || index >= kNotificationTypeCount)
        return QString();
    return QLatin1String(notificationTypeNames[index]);
}

void setNotificationHandler(NotificationHandler handler)
{
    state().handler = handler ? handler : defaultNotificationHandler;
}

NotificationHandler notificationHandler() { return state().handler; }

void postNotification(const NotificationRef &notification)
{
    const NotificationType type = notification->type();
    if (state().quiet && isQuietDropped(type))
        return;
    // Logging comes before the once-per-run check below, so later execution errors of a run still
    // reach the logger.
    if (Logger *logger = Logger::instance())
        logger->logNotification(notification);
    if (type == NotificationType::ExecutionError) {
        Script *script = Script::current();
        if (script && script->isRunning()) {
            // Within one run only the first execution error goes past the log.
            if (script->executionErrorPosted())
                return;
            // Marked before the echo and the handler run, so an execution error posted from inside
            // the handler during the same run stops after the log. Outside a run there is no such
            // limit.
            script->setExecutionErrorPosted();
        }
    }
    if (isEchoed(type))
        printNotificationToConsole(type, consoleText(*notification));
    if (NotificationHandler handler = state().handler)
        handler(notification);
}

void postNewNotification(NotificationType type, const QString &text, int code, int elementType,
                         const QString &elementName, const QString &attributeName)
{
    postNotification(Notification::create(type, code, text, elementType, elementName, attributeName));
}

// A plain switch, not a counter: one call with false ends quiet mode however often it was turned
// on.
void setQuietMode(bool quiet) { state().quiet = quiet; }
bool isQuietMode() { return state().quiet; }

void printNotificationToConsole(NotificationType type, const QString &text)
{
    // The guard counts this call first, so the outermost call sees 1 and a nested one on the same
    // thread sees 2 and prints nothing. Its destructor lowers the count on every return path.
    struct DepthGuard {
        DepthGuard() { ++t_consoleEchoDepth; }
        ~DepthGuard() { --t_consoleEchoDepth; }
    } guard;
    const int index = int(type);
    if (t_consoleEchoDepth != 1 || text.isEmpty() || index < 0 || index >= kNotificationTypeCount)
        return;
    ConsoleStyle style;
    if (!consoleStyle(type, style))
        return;
    // No parent console to attach to here: the standard streams are the console.
    const QByteArray bytes = text.toLocal8Bit();
    // Checked for each stream separately, so with stdout sent to a file, errors on a terminal's
    // stderr keep their colour while the file gets no escape codes.
    if (::isatty(::fileno(style.stream)))
        std::fprintf(style.stream, "%s%s\033[0m\n", style.colour, bytes.constData());
    else
        std::fprintf(style.stream, "%s\n", bytes.constData());
    // Redirected stdout is normally buffered; flushing keeps its lines in step with those on
    // stderr.
    std::fflush(style.stream);
}

QString consoleText(const Notification &notification)
{
    // The error table's "Line %1, File %2" of a program source file, at the end of the text.
    static const QRegularExpression sourcePlace(
        QStringLiteral("[ ,]*\\bLine \\d+, File [^ ]+\\.(?:cpp|h|mm|c)\\.?\\s*$"));
    QString text = notification.text();
    text.remove(sourcePlace);
    // A text that is nothing but a source place is shown whole, since an empty one would not be
    // printed at all.
    if (text.trimmed().isEmpty())
        text = notification.text();
    if (notification.scriptLine() <= 0 || notification.scriptPath().isEmpty())
        return text;
    QString place = QStringLiteral("    in %1, line %2").arg(notification.scriptPath()).arg(notification.scriptLine());
    if (notification.hasElementType()) {
        place += notification.elementName().isEmpty()
                     ? QStringLiteral(", <%1>").arg(notification.elementTypeName())
                     : QStringLiteral(", <%1 %2>").arg(notification.elementTypeName(), notification.elementName());
    }
    if (!notification.attributeName().isEmpty())
        place += QStringLiteral(" /%1").arg(notification.attributeName());
    return text + QLatin1Char('\n') + place;
}

void defaultNotificationHandler(const NotificationRef &notification)
{
    // Errors go into both lists, warnings only into the notification list. Text, ScriptBold,
    // Message and Data are ignored here.
    NotificationState &s = state();
    const QString text = notification->text();
    switch (notification->type()) {
    case NotificationType::ScriptError:
    case NotificationType::ExecutionError:
        s.errorTexts.append(text);
        s.collected.append(notification);
        break;
    case NotificationType::ScriptWarning:
        s.collected.append(notification);
        qDebug().noquote() << QStringLiteral("SW: ") + text;
        break;
    case NotificationType::Debug:
        qDebug().noquote() << QStringLiteral("D : ") + text;
        break;
    case NotificationType::DebugTrace:
        qDebug().noquote() << QStringLiteral("DT: ") + text;
        break;
    default:
        break;
    }
}

// Returns a copy, so later posts or a clear do not change the list a caller holds. The two lists
// are cleared independently.
QList<NotificationRef> collectedNotifications() { return state().collected; }
QStringList collectedErrorTexts() { return state().errorTexts; }
void clearCollectedNotifications() { state().collected.clear(); }
void clearCollectedErrorTexts() { state().errorTexts.clear(); }

void postErrorText(const QString &text) { postNewNotification(NotificationType::ExecutionError, text, ErrSourceLineWithText); }
void postWarningText(const QString &text) { postNewNotification(NotificationType::ScriptWarning, text, ErrNone); }
void postDebugText(const QString &text) { postNewNotification(NotificationType::Debug, text, ErrNone); }

int reportCRuntimeError(int errorNumber, int sourceLine, const char *sourceFile)
{
    char buffer[257] = {};
    // The GNU form may return a static text instead of filling the buffer.
    const char *message = ::strerror_r(errorNumber, buffer, sizeof buffer - 1);
    const QString messageText = QString::fromLocal8Bit(message).left(256);
    // All four arguments are filled in one call, so a percent sign in the system's message or the
    // file name is not taken for a placeholder.
    const QString text = errorText(ErrCRuntime).arg(QString::number(errorNumber), messageText,
                                           QString::number(sourceLine), sourceFileName(sourceFile));
    postErrorText(text + QLatin1Char('\n'));
    return -1;
}

int reportSourceLine(int sourceLine, const char *sourceFile)
{
    // Posted as Debug, so it is neither echoed by postNotification nor held back by quiet mode.
    postDebugText(errorText(ErrSourceLine).arg(QString::number(sourceLine), sourceFileName(sourceFile))
                  + QLatin1Char('\n'));
    return -1;
}

// Nothing is thrown: the raise functions post and return, and the caller has to end its own work.
void raiseErrorCode(int code) { postFilled(NotificationType::ExecutionError, code, {}); }

void raiseError(int code, const QString &text)
{
    postFilled(NotificationType::ExecutionError, code, {text});
}

void raiseError2(int code, const QString &text1, const QString &text2)
{
    postFilled(NotificationType::ExecutionError, code, {text1, text2});
}

void raiseErrorWithNumber(int code, qint64 number)
{
    postFilled(NotificationType::ExecutionError, code, {QString::number(number)});
}

void raiseErrorWithTextAndNumber(int code, const QString &text, qint64 number)
{
    postFilled(NotificationType::ExecutionError, code, {text, QString::number(number)});
}

// The order of the list decides the placeholders: text1 fills %1, the number %2 and text2 %3.
void raiseErrorWithTextNumberText(int code, const QString &text1, quint64 number, const QString &text2)
{
    postFilled(NotificationType::ExecutionError, code, {text1, QString::number(number), text2});
}

void raiseErrorWithNumberAndText(int code, quint64 number, const QString &text)
{
    postFilled(NotificationType::ExecutionError, code, {QString::number(number), text});
}

// Warnings are not subject to the once-per-run limit, so each one posted outside quiet mode
// reaches the console and the handler.
void raiseWarningCode(int code) { postFilled(NotificationType::ScriptWarning, code, {}); }

void raiseWarning(int code, const QString &text)
{
    postFilled(NotificationType::ScriptWarning, code, {text});
}

void raiseWarning2(int code, const QString &text1, const QString &text2)
{
    postFilled(NotificationType::ScriptWarning, code, {text1, text2});
}

} // namespace zentrel
