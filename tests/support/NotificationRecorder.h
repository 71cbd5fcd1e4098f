// Records every notification posted while it lives, in place of the host's handler.
#pragma once

#include "script/Notification.h"

#include <QList>

// Gathers posted notifications in one static list, which a test reads through all and count and
// can empty with clear between steps.
class NotificationRecorder
{
public:
    NotificationRecorder()
    {
        recorded().clear();
        zentrel::setNotificationHandler(&NotificationRecorder::record);
    }
    ~NotificationRecorder() { zentrel::setNotificationHandler(nullptr); }

    NotificationRecorder(const NotificationRecorder &) = delete;
    NotificationRecorder &operator=(const NotificationRecorder &) = delete;

    const QList<zentrel::NotificationRef> &all() const { return recorded(); }
    int count() const { return recorded().size(); }
    void clear() { recorded().clear(); }

private:
    // Static because record, being the handler, has no object to write to; the list outlives each
    // recorder, so the constructor empties it.
    static QList<zentrel::NotificationRef> &recorded()
    {
        static QList<zentrel::NotificationRef> list;
        return list;
    }
    static void record(const zentrel::NotificationRef &notification) { recorded() << notification; }
};
