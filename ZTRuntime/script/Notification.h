// Every message of the engine is a Notification: a type, an error-table code, a text and the
// element, attribute and script file it concerns. Code reports problems by posting one; posting
// logs, echoes to the console and hands it to the host's handler.
#pragma once

#include "script/ErrorTable.h"

#include <QList>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>

namespace zentrel {

class PropertyBag;
class NotificationRef;

// The names are what the log and the reports print (Notification::typeName).
enum class NotificationType : qint32 {
    Text = 0,
    ScriptBold = 1,
    ScriptError = 2,
    ScriptWarning = 3,
    Message = 4,
    ExecutionError = 5,
    Debug = 6,
    Data = 7,
    DebugTrace = 8,
};

// An implicitly shared record: copies share it through an atomic count, and setType copies it
// first when it is shared, so no other holder sees the change.
class Notification
{
public:
    Notification();
    Notification(const Notification &other);
    Notification &operator=(const Notification &other);
    ~Notification();

    static NotificationRef create(NotificationType type, int code, const QString &text,
                                  int elementType = -1, const QString &elementName = QString(),
                                  const QString &attributeName = QString());
    static NotificationRef createForElement(NotificationType type, int code, const QString &text,
                                            const PropertyBag *element,
                                            const QString &attributeName = QString());

    NotificationType type() const;
    int code() const;
    QString text() const;
    int elementType() const;
    QString elementName() const;
    QString attributeName() const;
    QString scriptPath() const;
    // The line of the script file the notification concerns (of its element or the element's
    // attribute command); 0 when not known.
    int scriptLine() const;

    bool hasElementType() const { return elementType() != -1; }
    QString typeName() const;
    QString elementTypeName() const;
    QString elementLabel() const;
    QString scriptFileName() const;

    void setType(NotificationType type);

    bool operator==(const Notification &other) const;
    bool operator!=(const Notification &other) const { return !(*this == other); }
    bool differsFrom(const Notification &other) const { return !(*this == other); }

    bool sharesRecordWith(const Notification &other) const { return _d == other._d; }

    // The error report's header and row (tab-separated, without line end).
    static QString csvHeader();
    static QString csvLine(const Notification &notification);

private:
    class Record;
    Notification(NotificationType type, int code, const QString &text, int elementType,
                 const QString &elementName, const QString &attributeName, const QString &scriptPath,
                 int scriptLine = 0);

    QSharedDataPointer<Record> _d;
};

// The handle through which notifications are passed and stored.
class NotificationRef
{
public:
    NotificationRef() = default;
    NotificationRef(const Notification &notification) : _n(notification) {}

    const Notification *operator->() const { return &_n; }
    Notification *operator->() { return &_n; }
    const Notification &operator*() const { return _n; }
    Notification &operator*() { return _n; }

    bool operator==(const NotificationRef &other) const { return _n == other._n; }
    bool operator!=(const NotificationRef &other) const { return !(_n == other._n); }

private:
    Notification _n;
};

QString notificationTypeName(NotificationType type);

// The host's handler; nullptr installs defaultNotificationHandler.
using NotificationHandler = void (*)(const NotificationRef &);
void setNotificationHandler(NotificationHandler handler);
NotificationHandler notificationHandler();

void postNotification(const NotificationRef &notification);
void postNewNotification(NotificationType type, const QString &text, int code = 0,
                         int elementType = -1, const QString &elementName = QString(),
                         const QString &attributeName = QString());
void setQuietMode(bool quiet);
bool isQuietMode();
void printNotificationToConsole(NotificationType type, const QString &text);
// What the console shows of a notification: its text without the program's own source place
// ("Line 282, File Path.cpp", kept for the log), then, when known, a second line with the script
// file, line, element and attribute it concerns.
QString consoleText(const Notification &notification);
void defaultNotificationHandler(const NotificationRef &notification);

// What defaultNotificationHandler collected; the run entry empties both before each run.
QList<NotificationRef> collectedNotifications();
QStringList collectedErrorTexts();
void clearCollectedNotifications();
void clearCollectedErrorTexts();

// Ready texts.
void postErrorText(const QString &text);
void postWarningText(const QString &text);
void postDebugText(const QString &text);
// Both return -1, which callers return as their own failure.
int reportCRuntimeError(int errorNumber, int sourceLine, const char *sourceFile);
int reportSourceLine(int sourceLine, const char *sourceFile);

// The error table's text for a code, filled with the arguments.
void raiseErrorCode(int code);
void raiseError(int code, const QString &text);
void raiseError2(int code, const QString &text1, const QString &text2);
void raiseErrorWithNumber(int code, qint64 number);
void raiseErrorWithTextAndNumber(int code, const QString &text, qint64 number);
void raiseErrorWithTextNumberText(int code, const QString &text1, quint64 number, const QString &text2);
void raiseErrorWithNumberAndText(int code, quint64 number, const QString &text);
void raiseWarningCode(int code);
void raiseWarning(int code, const QString &text);
void raiseWarning2(int code, const QString &text1, const QString &text2);

} // namespace zentrel
