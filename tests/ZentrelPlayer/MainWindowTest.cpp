// The main window's frame, its Tests and Data pages and the export of files, on a private
// 1920 x 1080 screen at 96 dpi, with boxes and dialogs answered as a person would.
#include "MainWindowFixture.h"

#include "data/ZTDataFile.h"
#include "platform/ProtectedText.h"
#include "support/PendingRun.h"
#include "support/PlayerProcess.h"
#include "support/StandinServer.h"

#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

namespace main_window_test {

using namespace main_window_fixture;

// A result as the results queue leaves it: the body in "files", the state file beside it.
struct Result {
    // Path that ZTDataFile::stateFilePath() reports after save(). The delete case checks that it
    // disappears together with the body.
    QString stateFile;
    // Absolute path of the body in the pending folder. Its file name is also the name an export
    // gives the copy.
    QString body;
};

// Writes one finished result into the pending folder. The url becomes the target of the stored
// network request, so an upload case can point it at its own server, and ageSeconds backdates the
// state file to fix the row order. Call it before makeWindow(), because that is where the fixture
// loads the pending files. The checks inside are EXPECT rather than ASSERT because gtest's ASSERT
// macros need a function that returns void.
Result makeResult(const QString &name, const QString &url = QStringLiteral("https://h.example/u"), int ageSeconds = 0)
{
    const RunInfoPointer run = pendingTestRun(name);
    // The name "a" gives the body "a.ztdat", and the table's fileName() stays "a". The delete
    // questions list the short name, while exports use the long one.
    const QString temp = name + QStringLiteral(".ztdat");
    ZTDataFile file(name, temp, QStringLiteral("s"), QStringLiteral("raw"), QStringLiteral("ztdat"),
                    QDateTime::currentDateTime(), QUrl(), QNetworkRequest{QUrl(url)}, run, true);
    QDir files;
    EXPECT_TRUE(pendingFilesDirectory(files));
    Result made;
    made.body = files.absoluteFilePath(temp);
    writeFile(made.body, "subject\tlatency\r\n1\t400\r\n");
    EXPECT_TRUE(file.save());
    EXPECT_TRUE(file.stateFilePath(made.stateFile));
    // Rows are shown newest first: older results get older state files.
    QFile state(made.stateFile);
    // ReadWrite opens the file without truncating it. WriteOnly alone would empty the state that
    // save() has just written. The file has to be open for setFileTime() to work.
    EXPECT_TRUE(state.open(QIODevice::ReadWrite));
    // With ages of 30, 20 and 10 seconds for a, b and c, the rows come out as c, b, a. Files made
    // in the same instant would leave the order to chance.
    EXPECT_TRUE(state.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    return made;
}

// Adds nothing to WindowFixture. The derived class gives its cases a suite name of their own, by
// which a gtest filter can pick them.
class MainWindow : public WindowFixture
{
};
// Kept apart from MainWindow so that the closing case can be selected by suite name and run
// without the other window cases in its process.
class MainWindowClose : public WindowFixture
{
};
class TestsPage : public WindowFixture
{
};
class DataPage : public WindowFixture
{
};
class Export : public WindowFixture
{
};

} // namespace main_window_test

using namespace main_window_test;

// Compares the freshly built window with a table of expected actions, then checks bars, labels and
// tabs by object name. Renaming an object in the form breaks the lookup here even if the window
// looks the same.
TEST_F(MainWindow, FormHasItsNamesTextsShortcutsAndStates)
{
    // The window stays hidden. An action's visible flag belongs to the action and not to the
    // screen, so it can be read without showing anything.
    makeWindow(false);
    EXPECT_EQ(_window->objectName(), QStringLiteral("ZTPlayerMainWindow"));
    EXPECT_EQ(_window->windowTitle(), QStringLiteral("Zentrel Player 6"));
    // The expected state of one action. The text includes its mnemonic ampersand, and an empty
    // shortcut string stands for an action without a shortcut.
    struct Row {
        const char *name;
        const char *text;
        const char *shortcut;
        bool enabled;
        bool visible;
        bool icon;
    };
    // Some keys appear twice: Ctrl+E for both Edit actions, Ctrl+S for Share and Send, Backspace
    // for both Delete actions. That is intended, and ToolbarsAndDoubleBoundKeysFollowThePage
    // checks which of the two answers on which page.
    const Row rows[] = {
        {"actionBrowser", "&Browser", "", true, true, true},
        {"actionTests", "&Tests", "", true, true, true},
        {"actionData", "&Data", "", true, true, true},
        {"actionBack", "&Back", "Ctrl+[", false, true, true},
        {"actionForward", "&Forward", "Ctrl+]", false, true, true},
        {"actionHome", "&Home", "", true, true, true},
        {"actionStop", "&Stop", "Ctrl+.", true, true, true},
        {"actionRefresh", "&Refresh", "Ctrl+R", true, true, true},
        {"actionBrowseShare", "&Share", "Ctrl+S", false, true, true},
        // A hidden action is also disabled.
        {"actionOfflineIndicator", "&Offline", "", false, false, true},
        {"actionTestsEdit", "&Edit", "Ctrl+E", true, true, true},
        {"actionTestsDelete", "&Delete", "Backspace", false, false, false},
        {"actionTestsLog", "&Log", "", true, true, false},
        {"actionDataEdit", "", "Ctrl+E", false, true, true},
        {"actionDataDelete", "&Delete", "Backspace", false, false, false},
        {"actionDataAutoUpload", "&Automatic Upload", "", true, true, true},
        {"actionDataUpload", "", "Ctrl+U", false, true, true},
        {"actionDataSend", "", "Ctrl+S", false, true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QAction *a = action(row.name);
        // child() records a missing name but still returns null, so the case has to stop here
        // before the pointer is used.
        ASSERT_TRUE(a);
        EXPECT_EQ(a->text(), QLatin1String(row.text));
        EXPECT_EQ(a->shortcut(), QKeySequence(QLatin1String(row.shortcut)));
        EXPECT_EQ(a->isEnabled(), row.enabled);
        EXPECT_EQ(a->isVisible(), row.visible);
        EXPECT_EQ(!a->icon().isNull(), row.icon);
    }
    EXPECT_EQ(action("actionOfflineIndicator")->toolTip(), QStringLiteral("Not Connected To The Internet"));
    EXPECT_TRUE(action("actionDataAutoUpload")->isCheckable());
    EXPECT_TRUE(action("actionDataAutoUpload")->isChecked()) << "automatic upload is on by default";
    for (const char *name : {"browserToolBar", "testsToolBar", "dataToolBar"}) {
        auto *bar = child<QToolBar>(name);
        ASSERT_TRUE(bar);
        EXPECT_FALSE(bar->isMovable()) << name;
        EXPECT_FALSE(bar->isFloatable()) << name;
        EXPECT_EQ(_window->toolBarArea(bar), Qt::TopToolBarArea) << name;
    }
    EXPECT_EQ(child<QToolBar>("dataToolBar")->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_EQ(child<QToolBar>("browserToolBar")->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(child<QLabel>("testsTitleLabel")->text(), QStringLiteral("Zentrel Tests"));
    EXPECT_EQ(child<QLabel>("dataTitleLabel")->text(), QStringLiteral("Data Files"));
    EXPECT_TRUE(child<QLabel>("browserTitleLabel"));
    EXPECT_TRUE(child<QLineEdit>("browserUrlLineEdit"));
    EXPECT_EQ(child<QLabel>("label_4")->text(), QStringLiteral("No Test Selected"));
    EXPECT_EQ(child<QToolButton>("startButton")->text(), QStringLiteral("Start"));
    EXPECT_EQ(child<QToolButton>("startButton")->iconSize(), QSize(48, 48));
    EXPECT_TRUE(child<QRadioButton>("userValueRadioButton")->isChecked());
    EXPECT_TRUE(child<QWidget>("testValuesGroupBox")->styleSheet().contains(QStringLiteral("background: blue;")));
    // The lookup goes through QObject, the common base of widgets and layouts, so one loop can
    // cover names of both kinds.
    for (const char *name : {"centralWidget", "gridLayout", "stackedWidget", "tabBar", "browserPage", "testsPage",
                             "dataPage", "splitter", "testsList", "currentTest", "testsTableView", "runsTableView",
                             "testInfoTextEdit", "dataTableView", "testsStackedWidget", "testParametersWidget",
                             "subjectIdLineEdit", "groupIdLineEdit", "sessionIdLineEdit", "line", "line_2"})
        EXPECT_TRUE(_window->findChild<QObject *>(QLatin1String(name))) << name;
    auto *tabs = child<QTabBar>("tabBar");
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("&Browse"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("&Tests"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("&Data"));
    EXPECT_EQ(tabs->tabToolTip(2), QStringLiteral("Test data that hasn't been uploaded to the server yet."));
    EXPECT_EQ(tabs->shape(), QTabBar::RoundedSouth);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(child<QStackedWidget>("stackedWidget")->currentIndex(), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(tabs->tabIcon(i).isNull()) << "tab " << i;
}

// One centimetre at 96 dpi is 96 / 2.54, about 37.8 pixels. The 22 pixel icons are therefore about
// 0.58 cm and the 18 pixel text about 0.48 cm.
TEST_F(MainWindow, TabBarIsSizedInCentimetresAt96Dpi)
{
    makeWindow(false);
    // The pixel sizes below hold at this density alone, so another screen stops the case here
    // instead of failing on each number.
    ASSERT_DOUBLE_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInchY(), 96.0);
    auto *tabs = child<QTabBar>("tabBar");
    EXPECT_EQ(tabs->iconSize(), QSize(22, 22));
    EXPECT_EQ(tabs->font().pixelSize(), 18);
    EXPECT_EQ(child<QToolBar>("dataToolBar")->iconSize(), QSize(22, 22));
    EXPECT_EQ(child<QLabel>("browserTitleLabel")->font().pixelSize(), 18);
    EXPECT_TRUE(child<QLabel>("browserTitleLabel")->font().bold());
}

// Walks through the three pages and presses Ctrl+S and Ctrl+E on each. Signal spies on the four
// actions that share these keys show which one reacted, and the tool bars must change along with
// the page.
TEST_F(MainWindow, ToolbarsAndDoubleBoundKeysFollowThePage)
{
    // Send needs a selected row, so one result has to be pending before the window loads its data.
    makeResult(QStringLiteral("one"));
    makeWindow();
    _window->activateWindow();
    // Qt delivers shortcuts to the active window. Without this wait the key presses below could
    // arrive too early and trigger nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(_window));
    // Share and Send both need something to act on.
    action("actionBrowseShare")->setEnabled(true);
    child<QTableView>("dataTableView")->selectRow(0);
    ASSERT_TRUE(action("actionDataSend")->isEnabled());
    // The folder dialog of a send or a share is cancelled at once.
    ModalAnswers answers({cancelDialog(), cancelDialog(), cancelDialog()});
    QSignalSpy share(action("actionBrowseShare"), &QAction::triggered);
    QSignalSpy send(action("actionDataSend"), &QAction::triggered);
    QSignalSpy testsEdit(action("actionTestsEdit"), &QAction::triggered);
    QSignalSpy dataEdit(action("actionDataEdit"), &QAction::triggered);
    auto *tabs = child<QTabBar>("tabBar");
    struct Page {
        int index;
        const char *toolbar;
        // Running totals since the spies were made, not counts for a single page.
        int shares, sends, testsEdits, dataEdits;
    };
    // On page 0 Ctrl+S shares and Ctrl+E does nothing: 1, 0, 0, 0. On page 1 only the tests' Edit
    // reacts: 1, 0, 1, 0. On page 2 Send and the data's Edit react while Share stays at 1: 1, 1,
    // 1, 1. Both actions of a pair firing, or neither, would show as a wrong total.
    const Page pages[] = {{0, "browserToolBar", 1, 0, 0, 0}, {1, "testsToolBar", 1, 0, 1, 0}, {2, "dataToolBar", 1, 1, 1, 1}};
    for (const Page &page : pages) {
        SCOPED_TRACE(page.toolbar);
        tabs->setCurrentIndex(page.index);
        for (const char *bar : {"browserToolBar", "testsToolBar", "dataToolBar"})
            EXPECT_EQ(child<QToolBar>(bar)->isVisible(), QLatin1String(bar) == QLatin1String(page.toolbar)) << bar;
        EXPECT_EQ(child<QStackedWidget>("stackedWidget")->currentIndex(), page.index);
        // A folder dialog opened by this key runs its own event loop inside the call. The timer in
        // answers cancels it from there, otherwise the key press would not return.
        QTest::keyClick(_window, Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(_window, Qt::Key_E, Qt::ControlModifier);
        EXPECT_EQ(share.count(), page.shares);
        EXPECT_EQ(send.count(), page.sends);
        EXPECT_EQ(testsEdit.count(), page.testsEdits);
        EXPECT_EQ(dataEdit.count(), page.dataEdits);
    }
}

// Triggers entries of the window's popup menu and checks that the page stack, the tab bar and the
// tool bars move together, just as they do when a tab is clicked.
TEST_F(MainWindow, PopupMenuSwitchesPages)
{
    makeWindow();
    // The caller owns the menu although the window is its parent. It is deleted when the body
    // ends, before TearDown() deletes the window, and a deleted child leaves its parent's list, so
    // nothing is freed twice.
    std::unique_ptr<QMenu> menu(_window->createPopupMenu());
    QStringList texts;
    // Separators are written as "-" so that their place is compared along with the entries.
    for (QAction *entry : menu->actions())
        texts << (entry->isSeparator() ? QStringLiteral("-") : entry->text());
    EXPECT_EQ(texts, (QStringList{"&Browser", "&Tests", "&Data", "-", "&Home", "&Log"}));
    EXPECT_EQ(menu->parent(), _window);
    menu->actions().at(1)->trigger();
    EXPECT_EQ(child<QStackedWidget>("stackedWidget")->currentIndex(), 1);
    EXPECT_TRUE(child<QToolBar>("testsToolBar")->isVisible());
    EXPECT_FALSE(child<QToolBar>("browserToolBar")->isVisible());
    menu->actions().at(2)->trigger();
    EXPECT_EQ(child<QTabBar>("tabBar")->currentIndex(), 2);
    EXPECT_TRUE(child<QToolBar>("dataToolBar")->isVisible());
}

// Each round stores a position and size, or leaves them out, builds a hidden window and compares
// its geometry. The window has to be built anew each time for the stored values to be read again.
TEST_F(MainWindow, ReadSettingsCentresAndClamps)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The expected centre (959, 539) is worked out for exactly this screen: 1919 / 2 and 1079 / 2
    // in integers.
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1920, 1080));
    struct Case {
        const char *what;
        // An invalid QVariant here or in size means that the key is not stored at all.
        QVariant pos;
        QVariant size;
        QSize expectedSize;
        QPoint expectedPos;
    };
    // The available area can be smaller than the screen when a panel takes space, so the limit is
    // computed instead of written as 1920 x 1080.
    const QSize clamped(qMin(3000, available.width()), qMin(2000, available.height()));
    // With nothing stored the position is 959 - 639 = 320 and 539 - 399 = 140. The 801 x 601
    // window stored off the screen lands at 959 - 400 = 559 and 539 - 300 = 239 and keeps its
    // size. The oversized window is the reverse: its size is cut, while its position (10, 10)
    // stays because it lies on the screen.
    const Case cases[] = {
        // Centre (959, 539) with inclusive edges; the frame's halves are integer halves.
        {"nothing stored", QVariant(), QVariant(), QSize(1280, 800), QPoint(959 - 1279 / 2, 539 - 799 / 2)},
        {"on the screen", QPoint(100, 50), QSize(800, 600), QSize(800, 600), QPoint(100, 50)},
        {"off every screen", QPoint(5000, 4000), QSize(801, 601), QSize(801, 601), QPoint(959 - 800 / 2, 539 - 600 / 2)},
        {"too large", QPoint(10, 10), QSize(3000, 2000), clamped, QPoint(10, 10)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Settings outlive the window, so the values of the round before have to go first.
        // Otherwise a case that stores nothing would read old ones.
        ZTPApplication::removePlayerSetting(ZTPApplication::Setting::MainWindowPos);
        ZTPApplication::removePlayerSetting(ZTPApplication::Setting::MainWindowSize);
        if (c.pos.isValid())
            ZTPApplication::setPlayerSetting(ZTPApplication::Setting::MainWindowPos, c.pos);
        if (c.size.isValid())
            ZTPApplication::setPlayerSetting(ZTPApplication::Setting::MainWindowSize, c.size);
        // As the window is never shown, the size and position read next are the ones it gave
        // itself, before a window manager could adjust them.
        makeWindow(false);
        EXPECT_EQ(_window->size(), c.expectedSize);
        EXPECT_EQ(_window->pos(), c.expectedPos);
        // makeWindow() overwrites _window, so the old window has to be closed here or it would
        // leak and the next round would start with two.
        closeWindow();
    }
}

// Closing ends the application's event loops for good: the case has a process of its own.
TEST_F(MainWindowClose, StoresGeometryOnlyWhileVisible)
{
    // First half: closing a window that was never shown must not write its geometry, or the
    // default place would be stored as if a person had chosen it.
    makeWindow(false);
    _window->close();
    EXPECT_FALSE(ZTPApplication::hasPlayerSetting(ZTPApplication::Setting::MainWindowPos));
    EXPECT_FALSE(ZTPApplication::hasPlayerSetting(ZTPApplication::Setting::MainWindowSize));
    // A size and position unlike the defaults, so that stored values can be told from the 1280 x
    // 800 of a fresh window.
    _window->resize(900, 700);
    _window->move(40, 30);
    _window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(_window));
    // Closing needs no answer, even with uploads pending.
    _window->close();
    EXPECT_FALSE(_window->isVisible());
    // Compared with the window's actual size and not with 900 x 700, because a window manager may
    // have changed what was asked for.
    EXPECT_EQ(ZTPApplication::playerSetting(ZTPApplication::Setting::MainWindowSize).toSize(), _window->size());
    // The outer frame's corner is what counts. The corner of the inner area would make the window
    // creep by the title bar's height each time it is restored.
    EXPECT_EQ(ZTPApplication::playerSetting(ZTPApplication::Setting::MainWindowPos).toPoint(),
              _window->frameGeometry().topLeft());
}

// Switches the network off, on and off again around one pending result. That result would enable
// Upload by itself, so a disabled Upload can be put down to the network.
TEST_F(MainWindow, OfflineIndicatorAndUploadFollowReachability)
{
    makeResult(QStringLiteral("one"));
    // SetUp() has just put the network online. Going offline before makeWindow() tests the state
    // read at construction, and the later switches test the change signal.
    setReachable(false);
    makeWindow();
    QAction *offline = action("actionOfflineIndicator");
    QAction *upload = action("actionDataUpload");
    EXPECT_TRUE(offline->isVisible()) << "unreachable at construction";
    EXPECT_FALSE(upload->isEnabled()) << "results wait, but the network is away";
    // Edit depends on there being rows and not on the network, so it stays enabled offline.
    EXPECT_TRUE(action("actionDataEdit")->isEnabled());
    // One and the same action sits in the three bars, so a single visibility change reaches them
    // all.
    for (const char *bar : {"browserToolBar", "testsToolBar", "dataToolBar"})
        EXPECT_TRUE(child<QToolBar>(bar)->actions().contains(offline)) << bar;
    EXPECT_EQ(child<QToolBar>("dataToolBar")->actions().last(), offline);
    setReachable(true);
    EXPECT_FALSE(offline->isVisible());
    EXPECT_TRUE(upload->isEnabled());
    setReachable(false);
    EXPECT_TRUE(offline->isVisible());
    EXPECT_FALSE(upload->isEnabled());
}

// Automatic upload starts switched on, so the first trigger turns it off and the second turns it
// on again. The application's flag is checked after both, the stored setting after the first.
TEST_F(MainWindow, AutomaticUploadTogglesTheSetting)
{
    makeWindow(false);
    QAction *automatic = action("actionDataAutoUpload");
    automatic->trigger();
    EXPECT_FALSE(playerApp()->automaticDataUpload());
    EXPECT_FALSE(ZTPApplication::playerSetting(ZTPApplication::Setting::AutomaticDataUpload).toBool());
    automatic->trigger();
    EXPECT_TRUE(playerApp()->automaticDataUpload());
}

// Follows a selection from the table to the current test, the page stack and the runs table, then
// does the same in edit mode. A newly added test goes to the top, so beta is row 0 and alpha is
// row 1.
TEST_F(TestsPage, SelectionShowsTheTestAndEnablesDelete)
{
    addTest(QStringLiteral("file:///x/alpha.ztx"));
    addTest(QStringLiteral("file:///x/beta.ztx"));
    makeWindow();
    child<QTabBar>("tabBar")->setCurrentIndex(1);
    auto *table = child<QTableView>("testsTableView");
    auto *stack = child<QStackedWidget>("testsStackedWidget");
    EXPECT_EQ(stack->currentIndex(), 0) << "No Test Selected";
    EXPECT_EQ(child<QLabel>("testLabel")->text(), QStringLiteral("Test"));
    table->selectRow(1);
    EXPECT_EQ(_window->currentTest(), _tests->testAt(1));
    EXPECT_EQ(child<QLabel>("testLabel")->text(), QStringLiteral("alpha"));
    EXPECT_EQ(stack->currentIndex(), 1);
    EXPECT_FALSE(action("actionTestsDelete")->isVisible());
    // The test object is itself the model of its runs, so comparing pointers is enough to show
    // that the right history is on display.
    EXPECT_EQ(child<QTableView>("runsTableView")->model(), _tests->testAt(1));

    // Edit mode only shows Delete, enabled by the selection before; a block of rows can be
    // chosen, and shrinking it only deselects, which shows no test.
    action("actionTestsEdit")->trigger();
    EXPECT_TRUE(action("actionTestsDelete")->isVisible());
    EXPECT_TRUE(action("actionTestsDelete")->isEnabled());
    EXPECT_EQ(action("actionTestsEdit")->text(), QStringLiteral("&Done"));
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::ContiguousSelection);
    // Selects rows 0 and 1 and then takes row 0 away again. The second change adds no row, so no
    // test becomes current and Delete goes off, although row 1 is still selected. The check of
    // hasSelection() pins down that difference.
    table->selectionModel()->select(QItemSelection(_tests->index(0, 0), _tests->index(1, 0)),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    table->selectionModel()->select(_tests->index(0, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    EXPECT_EQ(_window->currentTest(), nullptr);
    EXPECT_FALSE(action("actionTestsDelete")->isEnabled());
    EXPECT_TRUE(table->selectionModel()->hasSelection());
    // Leaving edit mode must also bring back single selection, or a block of rows could still be
    // chosen on the normal page.
    action("actionTestsEdit")->trigger();
    EXPECT_EQ(action("actionTestsEdit")->text(), QStringLiteral("&Edit"));
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::SingleSelection);
}

// Goes through the three id styles on one test. User takes typed ids, Last shows the ids of the
// latest run in locked fields, and Random makes up its own. The session id belongs to none of them
// and must survive each change of test.
TEST_F(TestsPage, IdStylesDecideTheFieldsAndStart)
{
    ZTPTest *test = addTest(QStringLiteral("file:///x/alpha.ztx"), QStringLiteral("s7"), QStringLiteral("g7"));
    makeWindow();
    child<QTabBar>("tabBar")->setCurrentIndex(1);
    auto *subject = child<QLineEdit>("subjectIdLineEdit");
    auto *group = child<QLineEdit>("groupIdLineEdit");
    auto *session = child<QLineEdit>("sessionIdLineEdit");
    auto *start = child<QToolButton>("startButton");
    // Typed before any test is shown. The later checks for "kept" prove that setCurrentTest()
    // leaves this field alone, even when it is given null.
    session->setText(QStringLiteral("kept"));
    _window->setCurrentTest(test);
    EXPECT_EQ(subject->text(), QStringLiteral("s7")) << "User shows the latest run's ids";
    EXPECT_EQ(group->text(), QStringLiteral("g7"));
    EXPECT_TRUE(subject->isEnabled());
    EXPECT_TRUE(start->isEnabled());
    // An empty subject id disables Start; typing both ids enables it again.
    subject->clear();
    group->clear();
    // The group field is still empty after this, so Start stays off. It comes on with the 3 typed
    // into the group field.
    QTest::keyClicks(subject, QStringLiteral("9"));
    EXPECT_FALSE(start->isEnabled());
    QTest::keyClicks(group, QStringLiteral("3"));
    EXPECT_TRUE(start->isEnabled());

    child<QRadioButton>("lastValueRadioButton")->setChecked(true);
    EXPECT_EQ(subject->text(), QStringLiteral("s7"));
    EXPECT_FALSE(subject->isEnabled());
    EXPECT_FALSE(group->isEnabled());

    child<QRadioButton>("randomValueRadioButton")->setChecked(true);
    const QString firstRandom = subject->text();
    bool number = false;
    // toUInt() reports through the flag whether the whole text is an unsigned number, so letters,
    // a minus sign or an empty field would fail the check.
    firstRandom.toUInt(&number);
    EXPECT_TRUE(number) << firstRandom.toStdString();
    subject->clear();
    EXPECT_TRUE(start->isEnabled()) << "Random needs no ids";
    // A test of style Random gets fresh ids every time it is shown.
    test->setValueStyle(2);
    _window->setCurrentTest(test);
    // The two ids are joined, so the comparison passes as soon as one of them differs. A single
    // number repeated by chance does not fail the case.
    const QString shownOnce = subject->text() + group->text();
    _window->setCurrentTest(test);
    EXPECT_NE(subject->text() + group->text(), shownOnce);
    EXPECT_EQ(session->text(), QStringLiteral("kept"));

    // Without a network Start needs the cached script.
    setReachable(false);
    // The style is still Random, which needs no ids, so empty fields cannot be what disables Start
    // here.
    EXPECT_FALSE(start->isEnabled());
    // Null is a valid argument and means that no test is selected: the ids are cleared and Start
    // goes off.
    _window->setCurrentTest(nullptr);
    EXPECT_TRUE(subject->text().isEmpty());
    EXPECT_EQ(session->text(), QStringLiteral("kept"));
    EXPECT_FALSE(start->isEnabled());
}

// Shows a test with a key and one without, outside and inside test mode. Outside it the field must
// be both hidden and empty, so that the text cannot be reached in an invisible widget either.
TEST_F(TestsPage, InformationTextMasksTheKeyInTestModeOnly)
{
    ZTPTest *plain = addTest(QStringLiteral("file:///x/alpha.ztx"));
    // A stored test with a key: the key is kept protected in its file.
    ASSERT_TRUE(plain->save(_tests->testsDir().absolutePath()));
    const QString path = _tests->testsDir().absoluteFilePath(plain->stateFileName());
    // The key gets in through the stored file: the saved test is read as JSON, the protected key
    // is added and the file is loaded again. readFile() returns no bytes when the file cannot be
    // opened, which the next check reports as an empty object.
    QJsonObject json = QJsonDocument::fromJson(readFile(path)).object();
    ASSERT_FALSE(json.isEmpty()) << path.toStdString();
    json.insert(QStringLiteral("encryptionKey"), ProtectedText::protect(QStringLiteral("s3cr!t")));
    writeFile(path, QJsonDocument(json).toJson());
    // Lives on this stack and is not added to the library. The window lasts until TearDown(), so
    // this object must no longer be the current test when the body ends.
    ZTPTest keyed;
    ASSERT_TRUE(keyed.load(path));
    ASSERT_EQ(keyed.encryptionKey(), QStringLiteral("s3cr!t"));
    makeWindow();
    child<QTabBar>("tabBar")->setCurrentIndex(1);
    auto *info = child<QPlainTextEdit>("testInfoTextEdit");
    _window->setCurrentTest(&keyed);
    EXPECT_FALSE(info->isVisible());
    EXPECT_TRUE(info->toPlainText().isEmpty());
    playerApp()->setTestMode(true);
    // The test is set again after the mode change, so the case does not rely on the switch
    // refreshing the page by itself.
    _window->setCurrentTest(&keyed);
    EXPECT_TRUE(info->isVisible());
    EXPECT_EQ(info->toPlainText(), QStringLiteral("Experiment: alpha\nFinish Page: \nMonkey Mode: human\nEncryption: ******\n"));
    EXPECT_FALSE(info->toPlainText().contains(QStringLiteral("s3cr")));
    _window->setCurrentTest(plain);
    EXPECT_TRUE(info->toPlainText().endsWith(QStringLiteral("Encryption: \n")));
    // Leaves the page without a test before the local objects go away.
    _window->setCurrentTest(nullptr);
}

// A test that a monkey link made (as scripts/run ... monkey makes it) says beside Start that the
// automatic responder answers, so that nobody starts a participant's session on it unseen.
TEST_F(TestsPage, ShowsTheRunModeBesideStart)
{
    QTemporaryDir folder;
    const QString script = folder.filePath(QStringLiteral("sorting.ztx"));
    // A complete small script with one trial, so that the automatic responder has something to
    // answer and the run leaves data behind.
    writeFile(script, "<text word>\n/items = (\"cat\")\n</text>\n<trial show>\n/stimulusframes = [1 = word]\n"
                      "/validresponse = (\" \")\n</trial>\n");
    // A human test that is added first. The run from the link puts its own test above it, which
    // makes this one row 1.
    addTest(QStringLiteral("file:///x/people.ztx"));
    makeWindow();
    setMessageBoxesSuppressed(true);
    // The link creates the test and runs it within this call. Message boxes are suppressed around
    // it because nobody is there to close one.
    ASSERT_TRUE(playerApp()->runScript(QUrl(localLaunchLink(QFileInfo(script).canonicalFilePath(), QStringLiteral("monkey")))));
    setMessageBoxesSuppressed(false);
    ASSERT_EQ(_tests->count(), 2);
    ASSERT_EQ(_tests->testAt(0)->experimentName(), QStringLiteral("sorting"));
    child<QTabBar>("tabBar")->setCurrentIndex(1);
    auto *table = child<QTableView>("testsTableView");
    auto *mode = child<QLabel>("runModeLabel");
    table->selectRow(0);
    EXPECT_TRUE(mode->isVisible());
    EXPECT_EQ(mode->text(), QStringLiteral("Run mode: monkey\nThe automatic responder\nanswers, not a person."));
    EXPECT_TRUE(child<QToolButton>("startButton")->isEnabled());
    // For a person to look at: the window as the screen shows it once it has been drawn again.
    _window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(_window));
    // The panel's rectangle in window coordinates, which are also the coordinates of the
    // screenshot. Comparing this part alone keeps changes elsewhere in the window out of the
    // result.
    const QRect panel(child<QWidget>("currentTest")->mapTo(_window, QPoint(0, 0)), child<QWidget>("currentTest")->size());
    QImage monkey;
    // The screen may lag behind the widgets, so pictures are taken until the panel has more than 8
    // colours, where a blank area has one or two. The last picture stays in monkey for the
    // comparison below.
    EXPECT_TRUE(waitUntil([&] {
        monkey = screenshot(_window, QStringLiteral("tests-page-monkey"));
        return colourCount(monkey, panel) > 8;
    }));
    // A participant's session: typed ids.
    table->selectRow(1);
    EXPECT_EQ(mode->text(), QStringLiteral("Run mode: human\nA participant answers."));
    child<QLineEdit>("subjectIdLineEdit")->setText(QStringLiteral("7"));
    child<QLineEdit>("groupIdLineEdit")->setText(QStringLiteral("2"));
    child<QLineEdit>("sessionIdLineEdit")->setText(QStringLiteral("S3"));
    QImage human;
    // Repeats until the panel looks different from the monkey picture. Otherwise the saved image
    // could still show the old mode.
    EXPECT_TRUE(waitUntil([&] {
        human = screenshot(_window, QStringLiteral("tests-page-human"));
        return human.copy(panel) != monkey.copy(panel);
    }));
    // The monkey run's data wait on the Data page, where Send exports them.
    child<QTabBar>("tabBar")->setCurrentIndex(2);
    ASSERT_TRUE(waitUntil([this] { return _data->rowCount() >= 1; }));
    child<QTableView>("dataTableView")->selectRow(0);
    const QRect files(child<QWidget>("dataTableView")->mapTo(_window, QPoint(0, 0)), child<QWidget>("dataTableView")->size());
    // The Tests page was at this place in the earlier picture, so a difference means that the Data
    // page has been drawn.
    EXPECT_TRUE(waitUntil([&] { return screenshot(_window, QStringLiteral("data-page")).copy(files) != human.copy(files); }));
}

// Asks twice about the same row, first answering No and then Yes. The action is triggered
// directly, without entering edit mode.
TEST_F(TestsPage, DeleteAsksAndRemovesOnYesOnly)
{
    addTest(QStringLiteral("file:///x/alpha.ztx"));
    addTest(QStringLiteral("file:///x/beta.ztx"));
    makeWindow();
    child<QTabBar>("tabBar")->setCurrentIndex(1);
    child<QTableView>("testsTableView")->selectRow(0);
    {
        // The block limits the life of the answers: once it ends, the timer is gone and cannot
        // touch a later box. The trigger below returns when the box has been answered, so the
        // count can be checked at once.
        ModalAnswers answers({clickBox(QMessageBox::No)});
        action("actionTestsDelete")->trigger();
        ASSERT_EQ(answers.answered(), 1);
        EXPECT_EQ(answers.titles().value(0), QStringLiteral("Delete Tests"));
        EXPECT_EQ(answers.texts().value(0), QStringLiteral("Are you sure you want to delete the following tests?\nbeta"));
    }
    EXPECT_EQ(_tests->count(), 2);
    {
        ModalAnswers answers({clickBox(QMessageBox::Yes)});
        action("actionTestsDelete")->trigger();
        ASSERT_EQ(answers.answered(), 1);
    }
    ASSERT_EQ(_tests->count(), 1);
    EXPECT_EQ(_tests->testAt(0)->experimentName(), QStringLiteral("alpha"));
}

// Starts one test four times: once with User, twice with Random and once with Last. The history's
// length and ids show what each start used. The monkey mode lets the runs finish without a person.
TEST_F(TestsPage, StartRunsEachIdStyleAndMovesTheTestToTheTop)
{
    QTemporaryDir folder;
    const QString script = folder.filePath(QStringLiteral("tiny.ztx"));
    writeFile(script, "<values>\n/v = 1\n</values>\n");
    ZTPTest *test = addTest(QUrl::fromLocalFile(script).toString(), QStringLiteral("5"), QStringLiteral("6"),
                            QStringLiteral("monkey"));
    // Added second, so it takes row 0 and pushes the tested one down to row 1. Without it the move
    // to the top could not be seen.
    addTest(QStringLiteral("file:///x/beta.ztx"));
    makeWindow();
    child<QTabBar>("tabBar")->setCurrentIndex(1);
    auto *table = child<QTableView>("testsTableView");
    table->selectRow(1);
    ASSERT_EQ(_window->currentTest(), test);
    // The run's own boxes are not the page's concern.
    setMessageBoxesSuppressed(true);
    child<QLineEdit>("sessionIdLineEdit")->setText(QStringLiteral("77"));
    QTest::mouseClick(child<QToolButton>("startButton"), Qt::LeftButton);
    // addTest() already counts as one run, so the first start makes it two.
    ASSERT_TRUE(waitUntil([&] { return test->runHistory().size() == 2; }));
    EXPECT_EQ(_tests->indexOf(test), 0) << "moved to the top";
    // The selection has to follow the moved test. If it stayed on row 1, beta would become the
    // current test.
    EXPECT_EQ(table->selectionModel()->selectedRows().value(0).row(), 0);
    EXPECT_EQ(_window->currentTest(), test);
    // The styles are stored as numbers: 0 is User, 1 is Last and 2 is Random, as the checks below
    // show.
    EXPECT_EQ(test->valueStyle(), 0);
    EXPECT_EQ(test->lastSessionId(), QStringLiteral("77"));
    EXPECT_EQ(test->lastSubjectId(), QStringLiteral("5"));

    child<QRadioButton>("randomValueRadioButton")->setChecked(true);
    _window->startTest();
    _window->startTest();
    ASSERT_EQ(test->runHistory().size(), 4);
    EXPECT_EQ(test->valueStyle(), 2);
    // The history has its newest run first, so these are the two Random starts. The two oldest
    // runs both have subject 5.
    EXPECT_NE(test->runHistory().at(0).subjectId(), test->runHistory().at(1).subjectId()) << "fresh ids each start";
    EXPECT_NE(test->lastSubjectId(), QStringLiteral("5"));

    child<QRadioButton>("lastValueRadioButton")->setChecked(true);
    // Read before the start, because afterwards lastSubjectId() already names the new run.
    const QString last = test->lastSubjectId();
    _window->startTest();
    EXPECT_EQ(test->valueStyle(), 1);
    EXPECT_EQ(test->lastSubjectId(), last);
    const QString log = windowRuntimeLog();
    // One User, two Random and one Last start make four. The check is for at least four because
    // the log may hold lines written before this case.
    EXPECT_GE(log.count(QStringLiteral("Finished Test\tSuccess")), 4) << log.toStdString();
}

// Deletes two rows with a gap between them. Taking out row 0 moves the last row from 2 to 1, so
// code that used the old row numbers one after another would miss a or hit b. The files on disk
// and the remaining row are both checked.
TEST_F(DataPage, DeletesExactlyTheSelectedRows)
{
    // Newest first: c, b, a.
    const Result a = makeResult(QStringLiteral("a"), QStringLiteral("https://h.example/u"), 30);
    const Result b = makeResult(QStringLiteral("b"), QStringLiteral("https://h.example/u"), 20);
    const Result c = makeResult(QStringLiteral("c"), QStringLiteral("https://h.example/u"), 10);
    makeWindow();
    child<QTabBar>("tabBar")->setCurrentIndex(2);
    auto *table = child<QTableView>("dataTableView");
    ASSERT_EQ(_data->rowCount(), 3);
    ASSERT_EQ(_data->dataFile(_data->index(0, 0))->fileName(), QStringLiteral("c"));
    EXPECT_FALSE(action("actionDataDelete")->isVisible());
    action("actionDataEdit")->trigger();
    EXPECT_TRUE(action("actionDataDelete")->isVisible());
    // The Select flag adds to the selection without clearing it. Together with the next line, rows
    // 0 and 2 are chosen and row 1 is left out.
    table->selectionModel()->select(_data->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->selectionModel()->select(_data->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(action("actionDataDelete")->isEnabled());
    EXPECT_TRUE(action("actionDataSend")->isEnabled());
    {
        ModalAnswers answers({clickBox(QMessageBox::Yes)});
        action("actionDataDelete")->trigger();
        ASSERT_EQ(answers.answered(), 1);
        EXPECT_EQ(answers.titles().value(0), QStringLiteral("Delete Data Files"));
        EXPECT_EQ(answers.texts().value(0), QStringLiteral("Are you sure you want to delete the following data files?\nc\na"));
    }
    EXPECT_FALSE(QFile::exists(a.body));
    EXPECT_FALSE(QFile::exists(a.stateFile));
    EXPECT_FALSE(QFile::exists(c.body));
    EXPECT_TRUE(QFile::exists(b.body));
    EXPECT_TRUE(QFile::exists(b.stateFile));
    ASSERT_EQ(_data->rowCount(), 1);
    EXPECT_EQ(_data->dataFile(_data->index(0, 0))->fileName(), QStringLiteral("b"));

    // The last row goes: edit mode ends and Edit is disabled.
    table->selectRow(0);
    {
        ModalAnswers answers({clickBox(QMessageBox::Yes)});
        action("actionDataDelete")->trigger();
    }
    // With no rows left there is nothing to edit, so the page has to leave edit mode by itself.
    // Otherwise a person would be stuck in it behind a disabled Edit button.
    EXPECT_EQ(_data->rowCount(), 0);
    EXPECT_FALSE(action("actionDataDelete")->isVisible());
    EXPECT_FALSE(action("actionDataEdit")->isEnabled());
    EXPECT_FALSE(QFile::exists(b.body));
}

// Covers both sides of the limit in the delete question: four files are listed by name, five are
// only counted.
TEST_F(DataPage, QuestionNamesFewFilesAndCountsMany)
{
    // The ages run from 50 seconds for r0 down to 46 for r4, so r4 is newest and becomes row 0.
    for (int i = 0; i < 5; ++i)
        makeResult(QStringLiteral("r%1").arg(i), QStringLiteral("https://h.example/u"), 50 - i);
    makeWindow();
    child<QTabBar>("tabBar")->setCurrentIndex(2);
    auto *table = child<QTableView>("dataTableView");
    // The corners (0, 0) and (3, 2) cover rows 0 to 3, which are r4, r3, r2 and r1. r0 in row 4
    // stays out.
    table->selectionModel()->select(QItemSelection(_data->index(0, 0), _data->index(3, 2)),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    {
        ModalAnswers answers({clickBox(QMessageBox::No)});
        action("actionDataDelete")->trigger();
        EXPECT_EQ(answers.texts().value(0),
                  QStringLiteral("Are you sure you want to delete the following data files?\nr4\nr3\nr2\nr1"));
    }
    table->selectAll();
    {
        ModalAnswers answers({clickBox(QMessageBox::No)});
        action("actionDataDelete")->trigger();
        EXPECT_EQ(answers.texts().value(0), QStringLiteral("Are you sure you want to delete the 5 selected data files?"));
    }
    EXPECT_EQ(_data->rowCount(), 5) << "No deletes nothing";
}

// Uploads one result to a local server and follows the button: checked while the manager works,
// unchecked when it is done, and disabled once the queue is empty.
TEST_F(DataPage, UploadToggleStartsAndStopsTheManager)
{
    QTemporaryDir root;
    StandinServer server(root.path());
    ASSERT_TRUE(server.isRunning());
    const Result good = makeResult(QStringLiteral("good"), server.url(QStringLiteral("/upload/good")));
    // Removes the wait between uploads, which would only slow the case down.
    _data->setUploadPauseMs(0);
    makeWindow();
    child<QTabBar>("tabBar")->setCurrentIndex(2);
    QAction *upload = action("actionDataUpload");
    ASSERT_TRUE(upload->isEnabled());
    upload->trigger();
    EXPECT_TRUE(upload->isChecked());
    // The upload needs the event loop to make progress, so waitUntil() pumps events instead of
    // blocking.
    ASSERT_TRUE(waitUntil([&] { return !_data->isUploading(); }));
    EXPECT_FALSE(upload->isChecked()) << "the run ended by itself";
    // Exactly one request: a second one would mean that the same result was sent twice.
    EXPECT_EQ(server.requestsFor(QStringLiteral("/upload/good")).size(), 1);
    EXPECT_FALSE(QFile::exists(good.body));
    EXPECT_FALSE(upload->isEnabled()) << "nothing is left to upload";
}

// Exports two results twice into the same folder. The first time the names are free. The second
// time both are taken, and the case answers one question with a new name and the other with the
// taken one.
TEST_F(DataPage, SendExportsIntoTheChosenFolder)
{
    const Result a = makeResult(QStringLiteral("a"), QStringLiteral("https://h.example/u"), 20);
    const Result b = makeResult(QStringLiteral("b"), QStringLiteral("https://h.example/u"), 10);
    QTemporaryDir target;
    makeWindow();
    child<QTabBar>("tabBar")->setCurrentIndex(2);
    child<QTableView>("dataTableView")->selectAll();
    {
        ModalAnswers answers({choosePath(target.path())});
        action("actionDataSend")->trigger();
        ASSERT_EQ(answers.answered(), 1);
        EXPECT_EQ(answers.titles().value(0), QStringLiteral("Export Files"));
    }
    const QString exportedA = QDir(target.path()).filePath(QFileInfo(a.body).fileName());
    // Comparing with the source also proves that the source is still there: an export copies and
    // does not move.
    EXPECT_EQ(readFile(exportedA), readFile(a.body));
    EXPECT_TRUE(QFile::exists(QDir(target.path()).filePath(QFileInfo(b.body).fileName())));
    for (const auto &file : _data->visibleData())
        EXPECT_EQ(file->lastAttemptMessage, QStringLiteral("Exported file"));
    // An exact count, one line for each file. Another export logged in the same file would break
    // it.
    EXPECT_EQ(windowRuntimeLog().count(QStringLiteral("\tActivity\tExported file!")), 2);
    EXPECT_EQ(ZTPApplication::playerSetting(ZTPApplication::Setting::LastExportDir).toString(), target.path());

    // Again into the same folder: each name is asked for again; the same name fails and the
    // file there stays as it was.
    writeFile(exportedA, "kept");
    const QString other = QDir(target.path()).filePath(QStringLiteral("renamed.ztdat"));
    {
        // Three dialogs follow one another: the folder, then a name for b, which is row 0, then a
        // name for a. The first answer looks at the starting folder and then passes the dialog on
        // to choosePath(). b goes to renamed.ztdat, while a is given its own existing path and has
        // to fail.
        ModalAnswers answers({[&](QWidget *folderDialog) {
                                  auto *dialog = qobject_cast<QFileDialog *>(folderDialog);
                                  ASSERT_TRUE(dialog);
                                  EXPECT_EQ(dialog->directory().absolutePath(), QDir(target.path()).absolutePath())
                                      << "starts in the folder chosen before";
                                  choosePath(target.path())(folderDialog);
                              },
                              choosePath(other), choosePath(exportedA)});
        action("actionDataSend")->trigger();
        ASSERT_EQ(answers.answered(), 3);
        EXPECT_EQ(answers.titles().value(1), QStringLiteral("File Exists"));
    }
    EXPECT_EQ(readFile(exportedA), QByteArray("kept"));
    EXPECT_EQ(readFile(other), readFile(b.body)) << "b is newer: its row comes first";
    EXPECT_EQ(_data->visibleData().at(0)->lastAttemptMessage, QStringLiteral("Exported file"));
    EXPECT_EQ(_data->visibleData().at(1)->lastAttemptMessage, QStringLiteral("Failed to export file to %1").arg(exportedA));
}

// Calls shareFiles() directly and collects its reports as pairs of list index and message. A file
// that a person skips leaves no pair, while one that cannot be found does.
TEST_F(Export, MissingSourcesAndCancelledDialogs)
{
    QTemporaryDir source;
    QTemporaryDir target;
    const QString present = source.filePath(QStringLiteral("page.htm"));
    writeFile(present, "<p>x</p>");
    makeWindow();
    QList<QPair<int, QString>> reports;
    auto record = [&reports](int index, const QString &message) { reports << qMakePair(index, message); };
    // An empty list asks nothing.
    ModalAnswers none({});
    _window->shareFiles({}, record);
    EXPECT_EQ(none.answered(), 0);
    // A cancelled folder dialog exports nothing and keeps the folder.
    ZTPApplication::setPlayerSetting(ZTPApplication::Setting::LastExportDir, source.path());
    {
        ModalAnswers answers({cancelDialog()});
        _window->shareFiles({QUrl::fromLocalFile(present)}, record);
        EXPECT_EQ(answers.answered(), 1);
    }
    EXPECT_TRUE(reports.isEmpty());
    // The folder was set to source above. Cancelling must not overwrite it with an empty path.
    EXPECT_EQ(ZTPApplication::playerSetting(ZTPApplication::Setting::LastExportDir).toString(), source.path());
    // A web page names no local file; two files of one name: the second is asked for, and a
    // cancelled "File Exists" dialog skips it without a report.
    {
        ModalAnswers answers({choosePath(target.path()), cancelDialog()});
        // Index 0 is a web address and is reported as missing. Index 1 is copied to page.htm.
        // Index 2 is the same file again, so its name is now taken, the dialog opens and is
        // cancelled. That makes two dialogs and two reports.
        _window->shareFiles({QUrl(QStringLiteral("https://h.example/page.htm")), QUrl::fromLocalFile(present),
                             QUrl::fromLocalFile(present)},
                            record);
        EXPECT_EQ(answers.answered(), 2);
    }
    const QList<QPair<int, QString>> expected{{0, QStringLiteral("Source missing!")}, {1, QStringLiteral("Exported file")}};
    // Comparing the whole list also checks the order and that index 2 is absent.
    EXPECT_EQ(reports, expected);
    EXPECT_EQ(readFile(QDir(target.path()).filePath(QStringLiteral("page.htm"))), QByteArray("<p>x</p>"));
}

namespace main_window_test {
// A suite name of its own, so that this long case can be picked or left out by itself.
class MainWindowFirstSession : public WindowFixture
{
};
} // namespace main_window_test

// A new user's first session: a monkey run of the first example from a link, then from the
// Tests page with Last and without automatic upload, then the raw data sent into a folder.
TEST_F(MainWindowFirstSession, RunAgainFromTheTestsPageAndSendTheRawData)
{
    const QString example = QStringLiteral(ZT_TEST_SOURCE_DIR "/../examples/first-experiment.ztx");
    // Without the example nothing below makes sense, so a moved file stops the case here with a
    // clear cause.
    ASSERT_TRUE(QFile::exists(example));
    setMessageBoxesSuppressed(true);
    makeWindow();
    ASSERT_TRUE(playerApp()->runScript(QUrl(localLaunchLink(QFileInfo(example).canonicalFilePath(), QStringLiteral("monkey")))));
    setMessageBoxesSuppressed(false);
    ASSERT_EQ(_tests->count(), 1);
    ZTPTest *test = _tests->testAt(0);
    EXPECT_EQ(test->experimentName(), QStringLiteral("first-experiment"));
    EXPECT_EQ(test->lastSubjectId(), QStringLiteral("1"));
    EXPECT_EQ(test->lastGroupId(), QStringLiteral("1"));

    child<QTabBar>("tabBar")->setCurrentIndex(2);
    // Automatic upload is on by default, so one trigger turns it off. Results that were uploaded
    // would leave the pending list, which is counted below.
    action("actionDataAutoUpload")->trigger();
    ASSERT_FALSE(playerApp()->automaticDataUpload());
    child<QTabBar>("tabBar")->setCurrentIndex(1);
    child<QTableView>("testsTableView")->selectRow(0);
    // Last repeats the ids of the run from the link, so nothing has to be typed.
    child<QRadioButton>("lastValueRadioButton")->setChecked(true);
    setMessageBoxesSuppressed(true);
    _window->startTest();
    setMessageBoxesSuppressed(false);
    EXPECT_TRUE(windowRuntimeLog().contains(QStringLiteral("Start Test Offline\tScript='first-experiment'")));

    // Both runs left their raw and summary results.
    ASSERT_TRUE(waitUntil([this] { return _data->rowCount() == 4; }));
    // -1 means not found yet, and the loop ends at the first match. Either run's raw file will do,
    // as both come from the same script.
    int raw = -1;
    for (int row = 0; row < _data->rowCount() && raw < 0; ++row) {
        if (_data->dataFile(_data->index(row, 0))->pendingFileName().startsWith(QLatin1String("raw_")))
            raw = row;
    }
    ASSERT_GE(raw, 0);
    child<QTabBar>("tabBar")->setCurrentIndex(2);
    child<QTableView>("dataTableView")->selectRow(raw);
    const QString name = _data->dataFile(_data->index(raw, 0))->pendingFileName();
    QTemporaryDir target;
    {
        ModalAnswers answers({choosePath(target.path())});
        action("actionDataSend")->trigger();
        ASSERT_EQ(answers.answered(), 1);
    }
    const QString exported = QDir(target.path()).filePath(name);
    ASSERT_TRUE(QFile::exists(exported)) << name.toStdString();
    QByteArray body = readFile(exported);
    // The raw data may be stored compressed. The option -dc makes gzip write the plain text to its
    // output and leave the exported file alone.
    if (name.endsWith(QLatin1String(".gz"))) {
        QProcess gunzip;
        gunzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), exported});
        // Also false when gzip could not be started, so a machine without it fails here and not on
        // missing columns.
        ASSERT_TRUE(gunzip.waitForFinished(60000));
        body = gunzip.readAllStandardOutput();
    }
    // Takes the first line. trimmed() removes a carriage return at its end, which would otherwise
    // stick to the last column's name.
    const QList<QByteArray> header = body.left(body.indexOf('\n')).trimmed().split('\t');
    // Checks for presence only: the columns may come in another order, and further ones may stand
    // between them.
    for (const char *column : {"subject", "group", "session", "blocknum", "trialnum", "trialcode", "response", "correct", "latency"})
        EXPECT_TRUE(header.contains(column)) << column;
}
