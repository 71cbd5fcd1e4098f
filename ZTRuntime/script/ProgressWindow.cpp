/*
 * Shows a modal progress dialog without a cancel button while long work keeps the event loop from
 * running. Title and line are stored, so they can be set before start, which builds the dialog.
 */
#include "script/ProgressWindow.h"

#include <QApplication>
#include <QProgressDialog>

namespace zentrel {

namespace {

void paintPending()
{
    // Lets the dialog repaint during the work; user input stays queued, so no click or key can
    // start something in between.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

ProgressWindow::ProgressWindow(const QString &title, const QString &line) : _title(title), _line(line) {}

ProgressWindow::~ProgressWindow() { delete _dialog.data(); }

void ProgressWindow::start()
{
    // Without a QApplication no widget may be created, so no dialog is made and the other methods
    // only store texts or do nothing.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // Made here, not in the constructor: a progress dialog shows itself some seconds after it
    // is made, whether or not it was started.
    if (!_dialog) {
        _dialog = new QProgressDialog(_line, QString(), 0, 0, nullptr,
                                      Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint);
        _dialog->setCancelButton(nullptr);
        _dialog->setWindowModality(Qt::ApplicationModal);
        _dialog->setMinimumDuration(0);
        _dialog->setAutoReset(false);
        _dialog->setAutoClose(false);
    }
    _dialog->setWindowTitle(_title);
    _dialog->setLabelText(_line);
    _dialog->show();
    _dialog->raise();
    paintPending();
}

void ProgressWindow::setProgress(quint32 completed, quint32 total)
{
    if (!_dialog)
        return;
    // Limits the unsigned counts to int: a total of 3000000000 becomes 2147483647, and completed
    // never exceeds the maximum.
    const int maximum = int(qMin<quint32>(total, quint32(INT_MAX)));
    _dialog->setMaximum(maximum);
    _dialog->setValue(int(qMin<quint32>(completed, quint32(maximum))));
    paintPending();
}

void ProgressWindow::stop()
{
    if (_dialog)
        _dialog->hide();
}

void ProgressWindow::setTitle(const QString &text)
{
    _title = text;
    if (_dialog)
        _dialog->setWindowTitle(text);
}

void ProgressWindow::setLine(const QString &text)
{
    _line = text;
    if (_dialog)
        _dialog->setLabelText(text);
}

} // namespace zentrel
