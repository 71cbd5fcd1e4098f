// The Data page: the actions' states, edit mode, deleting and sending the selected data files,
// and uploads switched on and off by hand.
#include "ZTPlayerMainWindow.h"
#include "ZTPlayerMainWindowUi.h"

#include "ZTPApplication.h"
#include "ZTPDataManager.h"

#include "script/Logger.h"
#include "platform/WinUtil.h"
#include "net/ZTNetwork.h"

#include <QDebug>
#include <QItemSelectionModel>

#include <algorithm>

namespace zentrel {

namespace {

// From this many files on the question gives their number rather than their names.
constexpr int kNamesListedBelow = 5;

// Looked up on each use rather than kept. The result is null without an application object, so
// callers test it.
ZTPDataManager *pendingData()
{
    ZTPApplication *app = ZTPApplication::instance();
    return app ? app->dataManager() : nullptr;
}

} // namespace

// Without a selection model both actions are disabled. This governs only whether Delete can be
// used; whether it is seen depends on edit mode.
void ZTPlayerMainWindow::onDataSelectionChanged()
{
    QItemSelectionModel *selection = ui->dataTableView->selectionModel();
    const bool any = selection && selection->hasSelection();
    ui->actionDataSend->setEnabled(any);
    ui->actionDataDelete->setEnabled(any);
}

void ZTPlayerMainWindow::onDataStateChanged()
{
    ZTPDataManager *data = pendingData();
    ZTNetwork *network = ZTNetwork::instance();
    const bool reachable = network && network->networkReachable();
    // Uploading looks at all the data, while editing below looks at the visible rows, so Upload
    // can be enabled while the table is empty.
    ui->actionDataUpload->setEnabled(reachable && data && !data->allData().isEmpty());
    const int rows = data ? data->visibleData().size() : 0;
    ui->actionDataEdit->setEnabled(rows > 0);
    if (rows > 0) {
        ui->dataTableView->resizeColumnToContents(0);
        // The creation time is shown whole too.
        ui->dataTableView->resizeColumnToContents(1);
    }
    else
        ui->actionDataDelete->setVisible(false);
}

// Delete's visibility is the edit mode itself; no separate flag has to be kept in step with it.
void ZTPlayerMainWindow::onDataEdit() { ui->actionDataDelete->setVisible(!ui->actionDataDelete->isVisible()); }

void ZTPlayerMainWindow::onDataDeleteChanged()
{
    // The icon is derived from the visibility, not toggled, so it is right whichever method showed
    // or hid Delete.
    ui->actionDataEdit->setIcon(ui->actionDataDelete->isVisible() ? _doneIcon : _editIcon);
}

void ZTPlayerMainWindow::onDataUpload()
{
    ZTPDataManager *data = pendingData();
    if (!data)
        return;
    const bool checked = ui->actionDataUpload->isChecked();
    // Nothing is done when the button already agrees with the manager, so uploads are not started
    // or stopped twice.
    if (checked == data->isRunning())
        return;
    if (checked)
        data->startUploads();
    else
        data->stopUploads();
}

void ZTPlayerMainWindow::onDataDelete()
{
    ZTPDataManager *data = pendingData();
    QItemSelectionModel *selection = ui->dataTableView->selectionModel();
    if (!data || !selection)
        return;
    const QModelIndexList rows = selection->selectedRows(0);
    if (rows.isEmpty())
        return;
    QStringList names;
    for (const QModelIndex &index : rows) {
        if (const ZTPDataManager::DataFilePointer file = data->dataFile(index))
            names << file->fileName();
    }
    // Four files are listed by name, five are given as a number.
    const QString question =
        names.size() >= kNamesListedBelow
            ? QCoreApplication::translate("ZTPlayerMainWindow", "Are you sure you want to delete the %1 selected data files?").arg(names.size())
            : QCoreApplication::translate("ZTPlayerMainWindow", "Are you sure you want to delete the following data files?\n%1").arg(names.join(QLatin1Char('\n')));
    // Any answer other than Yes leaves the files alone.
    if (messageBox(question, QCoreApplication::translate("ZTPlayerMainWindow", "Delete Data Files"), BoxYesNo | BoxSecondDefault, this) != AnswerYes)
        return;
    // Exactly the selected rows go, one removal per run of adjacent rows, the highest run
    // first: the rows of a later removal never move under it.
    QList<int> numbers;
    for (const QModelIndex &index : rows)
        numbers << index.row();
    // The walk below needs ascending numbers without duplicates to recognise adjacent rows.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    int end = numbers.size();
    // Each pass takes the run that ends just before end. Rows 2, 3, 4, 7 and 9 give removeRows(9,
    // 1), removeRows(7, 1) and removeRows(2, 3).
    while (end > 0) {
        int begin = end - 1;
        while (begin > 0 && numbers.at(begin - 1) == numbers.at(begin) - 1)
            --begin;
        const int first = numbers.at(begin);
        // A failed removal is only logged; the lower runs are still tried.
        if (!data->removeRows(first, end - begin, QModelIndex()))
            qWarning() << "Unable to remove all the selected rows";
        end = begin;
    }
}

// sendFiles fills both lists from the selected rows. They must run in parallel, because shareFiles
// reports by place in urls and the handler looks up the same place in files.
void ZTPlayerMainWindow::onDataSend()
{
    ZTPDataManager *data = pendingData();
    QItemSelectionModel *selection = ui->dataTableView->selectionModel();
    if (!data || !selection)
        return;
    const QModelIndexList rows = selection->selectedRows(0);
    QList<QUrl> urls;
    QList<ZTPDataManager::DataFilePointer> files;
    if (!data->sendFiles(rows, urls, files))
        return;
    if (QWidget *button = ui->dataToolBar->widgetForAction(ui->actionDataSend))
        qDebug() << "actionDataSend widget=" << button << " frameGeometry=" << button->frameGeometry()
                 << " geometry-" << button->geometry();
    // The handler holds its own copy of the list. A cancelled folder dialog reports nothing, and
    // the files keep their earlier messages.
    shareFiles(urls, [files](int index, const QString &message) {
        if (index < 0 || index >= files.size())
            return;
        const ZTPDataManager::DataFilePointer &file = files.at(index);
        if (Logger *logger = Logger::instance())
            logger->writeLine(QStringLiteral("%1\tActivity\t%2!").arg(file->logText(false), message));
        file->lastAttemptMessage = message;
    });
    // shareFiles returns only after its dialogs and copies are done, so the new messages are
    // already stored when the rows are refreshed.
    data->refreshRows(rows);
}

} // namespace zentrel
