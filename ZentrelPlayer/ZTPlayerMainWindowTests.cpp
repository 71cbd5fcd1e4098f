// The Tests page: selection, edit mode, deletion, the run-id style, the detail state and the
// start of a test.
#include "ZTPlayerMainWindow.h"
#include "ZTPlayerMainWindowUi.h"

#include "ZTPApplication.h"
#include "ZTPTest.h"
#include "ZTPTestManager.h"

#include "platform/WinUtil.h"
#include "net/ZTNetwork.h"

#include <QDebug>
#include <QItemSelectionModel>
#include <QTimer>

namespace zentrel {

namespace {

// Null until the application object exists, and whatever testManager() returns after that. The
// handlers below check the result before they use it.
ZTPTestManager *testLibrary()
{
    ZTPApplication *app = ZTPApplication::instance();
    return app ? app->testManager() : nullptr;
}

} // namespace

void ZTPlayerMainWindow::onTestsSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    qDebug() << "ZTPlayerMainWindow::onTestsSelectionChanged(" << selected << ", " << deselected << ") _inChange="
             << (_inChange ? "true" : "false");
    // startTest sets this flag while it moves the started test to the top and selects it again.
    // Without the early return, the selection signals of that move would swap or clear the current
    // test in the middle of a start.
    if (_inChange)
        return;
    if (selected.isEmpty() || selected.indexes().isEmpty()) {
        setCurrentTest(nullptr);
        ui->actionTestsDelete->setEnabled(false);
        return;
    }
    ZTPTestManager *tests = testLibrary();
    setCurrentTest(tests ? tests->testAt(selected.indexes().first().row()) : nullptr);
    ui->actionTestsDelete->setEnabled(true);
}

void ZTPlayerMainWindow::onTestsEdit()
{
    // The visibility of the Delete action is the only record of edit mode, so nothing else may
    // show or hide that action without switching the selection mode as well. setupUi starts in the
    // matching state: Delete hidden, single selection.
    const bool editing = ui->actionTestsDelete->isVisible();
    ui->actionTestsDelete->setVisible(!editing);
    if (!editing) {
        ui->actionTestsEdit->setText(QCoreApplication::translate("ZTPlayerMainWindow", "&Done"));
        ui->actionTestsEdit->setIcon(_doneIcon);
        // onTestsDelete removes one unbroken block of rows, which is why edit mode permits a
        // contiguous selection and not an extended one.
        ui->testsTableView->setSelectionMode(QAbstractItemView::ContiguousSelection);
    } else {
        ui->actionTestsEdit->setText(QCoreApplication::translate("ZTPlayerMainWindow", "&Edit"));
        ui->actionTestsEdit->setIcon(_editIcon);
        ui->testsTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    }
}

void ZTPlayerMainWindow::onTestsDelete()
{
    QItemSelectionModel *selection = ui->testsTableView->selectionModel();
    ZTPTestManager *tests = testLibrary();
    if (!selection || !tests)
        return;
    // selectedRows(0) lists a row just when the whole row is selected; the table's SelectRows
    // behaviour ensures that.
    const QModelIndexList rows = selection->selectedRows(0);
    if (rows.isEmpty())
        return;
    QStringList names;
    int first = rows.first().row();
    for (const QModelIndex &index : rows) {
        // The selection model promises no order, so the lowest row is searched for. With rows 4,
        // 2, 3 the value goes from 4 to 2, and removeRows(2, 3) below takes rows 2 to 4.
        first = qMin(first, index.row());
        if (ZTPTest *test = tests->testAt(index.row()))
            names << test->experimentName();
    }
    const int answer = messageBox(QCoreApplication::translate("ZTPlayerMainWindow", "Are you sure you want to delete the following tests?\n%1").arg(names.join(QLatin1Char('\n'))),
                                  QCoreApplication::translate("ZTPlayerMainWindow", "Delete Tests"), BoxYesNo | BoxSecondDefault, this);
    // Any answer but Yes leaves the library untouched, closing the box included.
    if (answer != AnswerYes)
        return;
    if (!tests->removeRows(first, rows.size(), QModelIndex()))
        qWarning() << "Unable to remove all the selected rows";
}

void ZTPlayerMainWindow::onTestStyleChanged(bool on)
{
    // A change between exclusive radio buttons toggles two of them, one off and one on. Handling
    // just the one that goes on fills the fields once per change.
    if (!on || _inChange)
        return;
    qDebug() << "onTestStyleChanged(" << "true" << ") sender=" << sender();
    if (_currentTest) {
        // User and Last both load the ids of the previous run. Under User they are a starting
        // value that can be edited, since updateDetailUI enables the two fields for that choice
        // alone. The session id is left as it is.
        if (ui->lastValueRadioButton->isChecked() || ui->userValueRadioButton->isChecked()) {
            ui->subjectIdLineEdit->setText(_currentTest->lastSubjectId());
            ui->groupIdLineEdit->setText(_currentTest->lastGroupId());
        } else if (ui->randomValueRadioButton->isChecked()) {
            fillRandomIds();
        }
    }
    updateDetailUI();
}

// Derives the state of the detail pane afresh from the current test, the radio buttons, the id
// fields and the network. It keeps no state of its own, so it can be called after any change to
// one of these.
void ZTPlayerMainWindow::updateDetailUI()
{
    ZTPApplication *app = ZTPApplication::instance();
    ZTNetwork *network = ZTNetwork::instance();
    const bool reachable = network && network->networkReachable();
    // Random counts as given even with empty fields, because startTest fills in the ids just
    // before the launch. The session id is not required.
    const bool idsGiven = ui->randomValueRadioButton->isChecked()
                       || (!ui->subjectIdLineEdit->text().isEmpty() && !ui->groupIdLineEdit->text().isEmpty());
    // Without a network a test can still start if its script is already on this machine. The check
    // for a current test comes first, which keeps localScriptExists from being called on null.
    ui->startButton->setEnabled(_currentTest && idsGiven && (reachable || _currentTest->localScriptExists()));
    const bool typed = ui->userValueRadioButton->isChecked();
    ui->subjectIdLineEdit->setEnabled(typed);
    ui->groupIdLineEdit->setEnabled(typed);
    ui->testLabel->setText(_currentTest ? _currentTest->experimentName() : QCoreApplication::translate("ZTPlayerMainWindow", "Test"));
    // A test that the last launch link made automated stays so when started here: Start must not
    // hand a participant's session to the automatic responder unseen.
    if (_currentTest && _currentTest->isMonkeyMode()) {
        ui->runModeLabel->setText(QCoreApplication::translate("ZTPlayerMainWindow", "Run mode: %1\nThe automatic responder\nanswers, not a person.")
                                      .arg(_currentTest->monkeyMode()));
        ui->runModeLabel->setStyleSheet(QStringLiteral("color: rgb(192, 0, 0); font-weight: bold;"));
    } else if (_currentTest) {
        ui->runModeLabel->setText(QCoreApplication::translate("ZTPlayerMainWindow", "Run mode: human\nA participant answers."));
        ui->runModeLabel->setStyleSheet(QString());
    } else {
        ui->runModeLabel->clear();
    }
    const bool testMode = app && app->testMode();
    ui->testInfoTextEdit->setVisible(testMode);
    if (!_currentTest || !testMode) {
        ui->testInfoTextEdit->clear();
        return;
    }
    // The key itself is never shown: one asterisk per character.
    const QString maskedKey(_currentTest->encryptionKey().size(), QLatin1Char('*'));
    // The four values go into one arg() call, which replaces the markers in a single pass. With
    // chained calls, a "%2" inside an experiment name would be taken for a marker.
    ui->testInfoTextEdit->setPlainText(QCoreApplication::translate("ZTPlayerMainWindow", "Experiment: %1\nFinish Page: %2\nMonkey Mode: %3\nEncryption: %4\n")
                                           .arg(_currentTest->experimentName(), _currentTest->finishPage(),
                                                _currentTest->monkeyMode(), maskedKey));
}

void ZTPlayerMainWindow::onStartClicked()
{
    // The run starts once the click has been handled whole.
    QTimer::singleShot(0, this, &ZTPlayerMainWindow::startTest);
}

void ZTPlayerMainWindow::startTest()
{
    ZTPApplication *app = ZTPApplication::instance();
    ZTPTestManager *tests = testLibrary();
    // Read again here, since the current test may have gone between the click and this call.
    ZTPTest *test = _currentTest.data();
    if (!test || !app || !tests)
        return;
    // This follows the automatic upload setting and not the state of the network.
    const bool offline = !app->automaticDataUpload();
    // Covers both the move and the new selection, as either can send selection signals. It must be
    // reset before the launch, or later selections would be ignored.
    _inChange = true;
    tests->moveTest(tests->indexOf(test), 0);
    if (QItemSelectionModel *selection = ui->testsTableView->selectionModel())
        selection->setCurrentIndex(tests->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    _inChange = false;
    if (ui->lastValueRadioButton->isChecked()) {
        // The stored style is 0 for User, 1 for Last and 2 for Random. Last passes no ids from the
        // form to the launch.
        test->setValueStyle(1);
        app->launchTest(test, offline);
    } else if (ui->userValueRadioButton->isChecked() || ui->randomValueRadioButton->isChecked()) {
        if (ui->randomValueRadioButton->isChecked()) {
            test->setValueStyle(2);
            // Has to run before the fields are read below, so that the launch gets the ids that
            // the form now holds.
            fillRandomIds();
        } else {
            test->setValueStyle(0);
        }
        const QString sessionId = ui->sessionIdLineEdit->text();
        const QString subjectId = ui->subjectIdLineEdit->text();
        const QString groupId = ui->groupIdLineEdit->text();
        // The group id goes before the subject id. Both are strings, so the compiler would not
        // notice a swap.
        app->launchTestFromUi(test, groupId, subjectId, sessionId, offline);
    }
}

} // namespace zentrel
