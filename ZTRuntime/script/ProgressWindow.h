// The dialog that covers the storing of a run's results: modal, on top, without Cancel.
// A Qt dialog paints only while events are processed, so start and each step process pending
// events once (user input excluded). Without a widget application there is no dialog and every
// operation does nothing.
#pragma once

#include <QPointer>
#include <QProgressDialog>
#include <QString>

class QProgressDialog;

namespace zentrel {

class ProgressWindow
{
public:
    ProgressWindow(const QString &title, const QString &line);
    virtual ~ProgressWindow();
    ProgressWindow(const ProgressWindow &) = delete;
    ProgressWindow &operator=(const ProgressWindow &) = delete;

    void start();
    void setProgress(quint32 completed, quint32 total);
    void stop();
    void setTitle(const QString &text);
    void setLine(const QString &text);

    QString title() const { return _title; }
    QString line() const { return _line; }
    // Null before start and without a widget application.
    QProgressDialog *dialog() const { return _dialog; }

private:
    QPointer<QProgressDialog> _dialog;
    QString _title;
    QString _line;
};

} // namespace zentrel
