// The frame of the main window: construction and wiring, page switching, toolbars, the detail
// panel of one test, the window settings and the window's own events.
#include "ZTPlayerMainWindow.h"
#include "ZTPlayerMainWindowUi.h"

#include "ZTPApplication.h"
#include "ZTPDataManager.h"
#include "ZTPTest.h"
#include "ZTPTestManager.h"

#include "net/WebBrowserCore.h"
#include "net/ZTNetwork.h"

#include <QCloseEvent>
#include <QDebug>
#include <QGuiApplication>
#include <QMenu>
#include <QRandomGenerator>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTimer>

namespace zentrel {

namespace {

// The Browse page loads its first page a moment after it is first seen.
constexpr int kBrowserLoadDelayMs = 17;

QLabel *makeTitleLabel(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setBold(true);
    font.setWeight(75);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    // The expanding width takes up the free space of the toolbar, which keeps the title centred in
    // it and pushes the actions after it to the far end.
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

void traceIcon(const char *name, const QIcon &icon)
{
    qDebug().nospace() << name << " isNull()=" << icon.isNull() << " availableSizes=" << icon.availableSizes();
}

// A missing network object counts as unreachable, so callers need no null check.
bool networkReachable()
{
    ZTNetwork *network = ZTNetwork::instance();
    return network && network->networkReachable();
}

} // namespace

ZTPlayerMainWindow::ZTPlayerMainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::ZTPlayerMainWindow)
{
    ui->setupUi(this);

    _editIcon = QIcon(QStringLiteral(":/images/Edit.svg"));
    _doneIcon = QIcon(QStringLiteral(":/images/Done.svg"));
    const QIcon browseIcon(QStringLiteral(":/images/tabs/Browse.svg"));
    const QIcon testsIcon(QStringLiteral(":/images/tabs/Tests.svg"));
    const QIcon dataIcon(QStringLiteral(":/images/tabs/Data.svg"));
    traceIcon("browseIcon=", browseIcon);
    traceIcon("testsIcon=", testsIcon);
    traceIcon("dataIcon=", dataIcon);

    // The tab bar's icons and text are sized in centimetres of the primary screen.
    const QScreen *screen = QGuiApplication::primaryScreen();
    // At 96 dots per inch this is about 37.8 pixels per centimetre, so the icons get int(22.68) =
    // 22 pixels and the tab font int(18.9) = 18. The same 96 is used when there is no primary
    // screen.
    const double pixelsPerCm = (screen ? screen->logicalDotsPerInchY() : 96.0) / 2.54;
    const int iconSide = int(pixelsPerCm * 0.6);
    QFont tabFont = ui->tabBar->font();
    tabFont.setPixelSize(int(pixelsPerCm * 0.5));

    // Base is the colour behind text and cells. Setting it to the window colour in each colour
    // group makes both detail views blend into the panel, whether the window is active, inactive
    // or disabled.
    QPalette detailPalette = ui->runsTableView->palette();
    const QColor background = palette().color(QPalette::Window);
    for (int group = 0; group < QPalette::NColorGroups; ++group)
        detailPalette.setBrush(QPalette::ColorGroup(group), QPalette::Base, background);
    ui->runsTableView->setPalette(detailPalette);
    ui->testInfoTextEdit->setPalette(detailPalette);

    // The order of the tabs is the order of the stacked pages: 0 browse, 1 tests, 2 data.
    // onCurrentTabChanged passes the tab index straight to the page stack, and updateToolBars and
    // the onTab slots use the same numbers.
    ui->tabBar->addTab(browseIcon, QCoreApplication::translate("ZTPlayerMainWindow", "&Browse"));
    ui->tabBar->addTab(testsIcon, QCoreApplication::translate("ZTPlayerMainWindow", "&Tests"));
    ui->tabBar->addTab(dataIcon, QCoreApplication::translate("ZTPlayerMainWindow", "&Data"));
    ui->tabBar->setTabToolTip(0, QCoreApplication::translate("ZTPlayerMainWindow", "Allows navigation to Zentrel tests."));
    ui->tabBar->setTabToolTip(1, QCoreApplication::translate("ZTPlayerMainWindow", "Zentrel tests that were run recently."));
    ui->tabBar->setTabToolTip(2, QCoreApplication::translate("ZTPlayerMainWindow", "Test data that hasn't been uploaded to the server yet."));
    ui->tabBar->setFont(tabFont);
    ui->tabBar->setShape(QTabBar::RoundedSouth);
    ui->tabBar->setIconSize(QSize(iconSide, iconSide));
    for (QToolBar *bar : {ui->browserToolBar, ui->testsToolBar, ui->dataToolBar})
        bar->setIconSize(ui->tabBar->iconSize());

    _browserTitleLabel = makeTitleLabel(ui->browserToolBar, QStringLiteral("browserTitleLabel"));
    QFont titleFont = _browserTitleLabel->font();
    titleFont.setPixelSize(tabFont.pixelSize());
    _browserTitleLabel->setFont(titleFont);
    // insertWidget puts the title before the given action, so Stop and whatever follows it end up
    // on the right of the title. The other two toolbars are built the same way.
    ui->browserToolBar->insertWidget(ui->actionStop, _browserTitleLabel);

    _browserUrlLineEdit = new QLineEdit(ui->browserPage);
    _browserUrlLineEdit->setObjectName(QStringLiteral("browserUrlLineEdit"));
    _browserUrlLineEdit->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoPredictiveText);
    _browserUrlLineEdit->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(_browserUrlLineEdit, &QLineEdit::returnPressed, this, &ZTPlayerMainWindow::onNavigateBrowserUrl);

    // Created without a parent, so the destructor has to delete it.
    _browser = new WebBrowserCore;
    _browser->createBrowser(ui->browserPage, ui->browserPage->frameGeometry(), true, true, false, false);
    ui->browserLayout->setContentsMargins(0, 0, 0, 0);
    ui->browserLayout->addWidget(_browserUrlLineEdit);
    // The browser may have no widget; the page then holds just the address line.
    if (QWidget *control = _browser->browserWidget())
        ui->browserLayout->addWidget(control);

    // Both stay off until the browser reports through canGoBackChanged or canGoForwardChanged that
    // there is somewhere to go.
    ui->actionBack->setEnabled(false);
    ui->actionForward->setEnabled(false);

    QLabel *testsTitle = makeTitleLabel(ui->testsToolBar, QStringLiteral("testsTitleLabel"));
    testsTitle->setText(QCoreApplication::translate("ZTPlayerMainWindow", "Zentrel Tests"));
    ui->testsToolBar->insertWidget(ui->actionTestsLog, testsTitle);
    QFont testFont = ui->testLabel->font();
    testFont.setBold(true);
    testFont.setPointSizeF(testFont.pointSizeF() + 2);
    ui->testLabel->setFont(testFont);
    QLabel *dataTitle = makeTitleLabel(ui->dataToolBar, QStringLiteral("dataTitleLabel"));
    dataTitle->setText(QCoreApplication::translate("ZTPlayerMainWindow", "Data Files"));
    ui->dataToolBar->insertWidget(ui->actionDataAutoUpload, dataTitle);

    // The stored choice is put into the action before its toggled signal is connected further
    // down, so restoring it does not write the setting again.
    ZTPApplication *app = ZTPApplication::instance();
    if (app && app->automaticDataUpload())
        ui->actionDataAutoUpload->setChecked(true);

    // Without an application object both models are null: the views stay empty and the
    // model-dependent wiring below is skipped.
    ZTPTestManager *tests = app ? app->testManager() : nullptr;
    ZTPDataManager *data = app ? app->dataManager() : nullptr;
    ui->testsTableView->setModel(tests);
    QStyleOptionButton checkOption;
    // The width of the style's own check box plus 7 pixels; a 13-pixel indicator gives a 20-pixel
    // column.
    const int checkWidth = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &checkOption, this).width() + 7;
    QHeaderView *testsHeader = ui->testsTableView->horizontalHeader();
    if (tests) {
        // Modes for single columns can be set only when the header has those sections, so this has
        // to follow setModel.
        testsHeader->setSectionResizeMode(0, QHeaderView::Fixed);
        testsHeader->resizeSection(0, checkWidth);
        if (tests->columnCount() > 3)
            testsHeader->setSectionResizeMode(3, QHeaderView::Stretch);
        // loadTests ends with a model reset, so the columns are fitted to the names that were just
        // loaded.
        connect(tests, &QAbstractItemModel::modelReset, ui->testsTableView, &QTableView::resizeColumnsToContents);
    }
    ui->dataTableView->setModel(data);
    if (data) {
        ui->dataTableView->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
        ui->dataTableView->resizeColumnToContents(0);
    }

    connect(_browser, &WebBrowserCore::navigateComplete, this, &ZTPlayerMainWindow::onNavigateComplete);
    connect(_browser, &WebBrowserCore::titleChanged, this, &ZTPlayerMainWindow::onTitleChanged);
    connect(_browser, &WebBrowserCore::canGoBackChanged, ui->actionBack, &QAction::setEnabled);
    connect(_browser, &WebBrowserCore::canGoForwardChanged, ui->actionForward, &QAction::setEnabled);
    // Exactly one of Stop and Refresh is enabled after each report, depending on whether a page is
    // loading.
    connect(_browser, &WebBrowserCore::loadingChanged, this, [this](bool loading) {
        ui->actionStop->setEnabled(loading);
        ui->actionRefresh->setEnabled(!loading);
    });
    // Connected after the tabs were added: the first addTab makes its tab current and emits
    // currentChanged, which would otherwise run the slot in the middle of construction.
    connect(ui->tabBar, &QTabBar::currentChanged, this, &ZTPlayerMainWindow::onCurrentTabChanged);
    connect(ui->actionBrowser, &QAction::triggered, this, &ZTPlayerMainWindow::onTabBrowser);
    connect(ui->actionTests, &QAction::triggered, this, &ZTPlayerMainWindow::onTabTests);
    connect(ui->actionData, &QAction::triggered, this, &ZTPlayerMainWindow::onTabData);
    connect(ui->actionBack, &QAction::triggered, this, &ZTPlayerMainWindow::goBack);
    connect(ui->actionForward, &QAction::triggered, this, &ZTPlayerMainWindow::goForward);
    connect(ui->actionHome, &QAction::triggered, this, &ZTPlayerMainWindow::goHome);
    connect(ui->actionStop, &QAction::triggered, this, &ZTPlayerMainWindow::stopLoading);
    connect(ui->actionRefresh, &QAction::triggered, this, &ZTPlayerMainWindow::reload);
    connect(ui->actionBrowseShare, &QAction::triggered, this, &ZTPlayerMainWindow::onBrowseShare);
    connect(ui->actionTestsEdit, &QAction::triggered, this, &ZTPlayerMainWindow::onTestsEdit);
    connect(ui->actionTestsDelete, &QAction::triggered, this, &ZTPlayerMainWindow::onTestsDelete);
    connect(ui->actionTestsLog, &QAction::triggered, this, &ZTPlayerMainWindow::goLog);
    connect(ui->actionDataEdit, &QAction::triggered, this, &ZTPlayerMainWindow::onDataEdit);
    connect(ui->actionDataDelete, &QAction::triggered, this, &ZTPlayerMainWindow::onDataDelete);
    connect(ui->actionDataUpload, &QAction::triggered, this, &ZTPlayerMainWindow::onDataUpload);
    connect(ui->actionDataSend, &QAction::triggered, this, &ZTPlayerMainWindow::onDataSend);
    connect(ui->actionDataUpload, &QAction::changed, this, &ZTPlayerMainWindow::onDataUploadChanged);
    connect(ui->actionDataAutoUpload, &QAction::toggled, this, &ZTPlayerMainWindow::onAutoUploadChanged);
    connect(ui->actionDataDelete, &QAction::changed, this, &ZTPlayerMainWindow::onDataDeleteChanged);
    if (data) {
        // setChecked does not emit triggered, so showing the running state on the button does not
        // start onDataUpload again.
        connect(data, &ZTPDataManager::runningChanged, ui->actionDataUpload, &QAction::setChecked);
        connect(data, &ZTPDataManager::allDataCountChanged, this, &ZTPlayerMainWindow::onDataStateChanged);
    }
    // setModel gives a view a new selection model, so this connection has to come after it and
    // would be lost if another model were set later.
    if (QItemSelectionModel *selection = ui->testsTableView->selectionModel())
        connect(selection, &QItemSelectionModel::selectionChanged, this, &ZTPlayerMainWindow::onTestsSelectionChanged);
    if (QItemSelectionModel *selection = ui->dataTableView->selectionModel())
        connect(selection, &QItemSelectionModel::selectionChanged, this, &ZTPlayerMainWindow::onDataSelectionChanged);
    connect(ui->lastValueRadioButton, &QRadioButton::toggled, this, &ZTPlayerMainWindow::onTestStyleChanged);
    connect(ui->userValueRadioButton, &QRadioButton::toggled, this, &ZTPlayerMainWindow::onTestStyleChanged);
    connect(ui->randomValueRadioButton, &QRadioButton::toggled, this, &ZTPlayerMainWindow::onTestStyleChanged);
    // textEdited reports typing only, not setText. Filling the id fields from code therefore does
    // not call updateDetailUI; setCurrentTest calls it once at its end.
    connect(ui->subjectIdLineEdit, &QLineEdit::textEdited, this, &ZTPlayerMainWindow::updateDetailUI);
    connect(ui->groupIdLineEdit, &QLineEdit::textEdited, this, &ZTPlayerMainWindow::updateDetailUI);
    connect(ui->startButton, &QToolButton::clicked, this, &ZTPlayerMainWindow::onStartClicked);
    if (ZTNetwork *network = ZTNetwork::instance())
        connect(network, &ZTNetwork::networkReachableChanged, this, &ZTPlayerMainWindow::onNetworkReachableChanged);

    // The signal connected above reports later changes, so the state at start has to be read here.
    ui->actionOfflineIndicator->setVisible(!networkReachable());

    readSettings();

    ui->tabBar->setCurrentIndex(0);
    // Set directly, because choosing tab 0 when it is already current emits no signal. For the
    // same reason updateToolBars is called by hand at the end.
    ui->stackedWidget->setCurrentIndex(0);
    // Puts the detail panel into its empty state, with the parameter, info and run widgets hidden.
    setCurrentTest(nullptr);
    onDataStateChanged();
    onDataSelectionChanged();
    updateToolBars();
}

ZTPlayerMainWindow::~ZTPlayerMainWindow()
{
    // This frees the struct of pointers, not the widgets. They are children of the window and go
    // with its base class, after _browser has been deleted, so the browser is gone before the page
    // it was created on.
    delete ui;
    delete _browser;
}

ZTPTest *ZTPlayerMainWindow::currentTest() const { return _currentTest.data(); }

bool ZTPlayerMainWindow::navigateMainWindowCallback(const QString &url)
{
    if (ZTPApplication *app = ZTPApplication::instance())
        app->navigate(QUrl(url, QUrl::TolerantMode));
    // True is returned even when there is no application object and nothing was opened.
    return true;
}

void ZTPlayerMainWindow::onNetworkReachableChanged(bool reachable)
{
    ui->actionOfflineIndicator->setVisible(!reachable);
    onDataStateChanged();
    updateDetailUI();
}

void ZTPlayerMainWindow::onCurrentTabChanged(int index)
{
    // The page is switched before updateToolBars runs, because that method reads the page index,
    // not the tab index.
    ui->stackedWidget->setCurrentIndex(index);
    updateToolBars();
    if (index == 0)
        scheduleBrowserLoad();
}

void ZTPlayerMainWindow::scheduleBrowserLoad()
{
    // Each showing of the window and each switch to the browse tab comes here, so
    // ensureBrowserLoaded has to cope with repeated calls. Since the timer is tied to the window,
    // a pending call is dropped when the window is destroyed.
    QTimer::singleShot(kBrowserLoadDelayMs, Qt::PreciseTimer, this, &ZTPlayerMainWindow::ensureBrowserLoaded);
}

// The menu actions move the tab bar only; its currentChanged signal then switches the page and the
// toolbars, so both ways in share one path.
void ZTPlayerMainWindow::onTabBrowser() { ui->tabBar->setCurrentIndex(0); }
void ZTPlayerMainWindow::onTabTests() { ui->tabBar->setCurrentIndex(1); }
void ZTPlayerMainWindow::onTabData() { ui->tabBar->setCurrentIndex(2); }

void ZTPlayerMainWindow::updateToolBars()
{
    // In each case the other bars are hidden before the right one is shown, so the layout does not
    // have to fit two of them at once.
    switch (ui->stackedWidget->currentIndex()) {
    case 0:
        ui->testsToolBar->hide();
        ui->dataToolBar->hide();
        ui->browserToolBar->show();
        break;
    case 1:
        ui->browserToolBar->hide();
        ui->dataToolBar->hide();
        ui->testsToolBar->show();
        break;
    case 2:
        ui->testsToolBar->hide();
        ui->browserToolBar->hide();
        ui->dataToolBar->show();
        break;
    default:
        break;
    }
}

void ZTPlayerMainWindow::fillRandomIds()
{
    // Each id is a separate draw from 0 to 4294967295, so subject and group are independent of
    // each other.
    ui->subjectIdLineEdit->setText(QString::number(QRandomGenerator::global()->generate()));
    ui->groupIdLineEdit->setText(QString::number(QRandomGenerator::global()->generate()));
}

void ZTPlayerMainWindow::setCurrentTest(ZTPTest *test)
{
    // Set before the radio buttons are touched, because setChecked can fire onTestStyleChanged,
    // which then already meets the new test. The id fields are written after that, so they end up
    // with the values chosen here.
    _currentTest = test;
    if (test) {
        switch (test->valueStyle()) {
        // Styles 0 and 1 differ only in the button that is checked; both fill in the ids of the
        // last run. Style 2 draws new ids on each call, even for the same test, and any other
        // value leaves buttons and ids as they were.
        case 0:
        case 1:
            (test->valueStyle() == 0 ? ui->userValueRadioButton : ui->lastValueRadioButton)->setChecked(true);
            ui->subjectIdLineEdit->setText(test->lastSubjectId());
            ui->groupIdLineEdit->setText(test->lastGroupId());
            break;
        case 2:
            ui->randomValueRadioButton->setChecked(true);
            fillRandomIds();
            break;
        default:
            break;
        }
        // The test is itself the table model of its runs, so the view shows them without a copy.
        ui->runsTableView->setModel(test);
        // The run times and ids are shown whole.
        ui->runsTableView->resizeColumnsToContents();
        ui->testsStackedWidget->setCurrentIndex(1);
        ui->testParametersWidget->show();
        ui->testInfoTextEdit->show();
        ui->runsTableView->show();
    } else {
        ui->testParametersWidget->hide();
        ui->testInfoTextEdit->hide();
        ui->runsTableView->hide();
        ui->subjectIdLineEdit->clear();
        ui->groupIdLineEdit->clear();
        ui->testInfoTextEdit->clear();
        // Takes the view off the previous test, so it no longer shows or listens to a test that is
        // not selected.
        ui->runsTableView->setModel(nullptr);
        ui->testsStackedWidget->setCurrentIndex(0);
    }
    updateDetailUI();
}

void ZTPlayerMainWindow::onAutoUploadChanged(bool checked)
{
    qDebug().noquote() << QStringLiteral("ZTPlayerMainWindow::onAutoUploadChanged(") + (checked ? "true" : "false") + ')';
    if (ZTPApplication *app = ZTPApplication::instance())
        app->setAutomaticDataUpload(checked);
}

void ZTPlayerMainWindow::onDataUploadChanged() {}

void ZTPlayerMainWindow::readSettings()
{
    // An unset position reads as (0, 0), which isNull() reports as null. A window saved exactly at
    // the origin is therefore treated like one with no saved position and is centred.
    QPoint point = ZTPApplication::playerSetting(ZTPApplication::Setting::MainWindowPos).toPoint();
    QScreen *screen = nullptr;
    if (!point.isNull())
        screen = QGuiApplication::screenAt(point);
    // screenAt finds nothing when the saved point lies outside the present screens, for example
    // after a monitor was unplugged; the primary screen is used then.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QSize size = ZTPApplication::playerSetting(ZTPApplication::Setting::MainWindowSize).toSize();
    if (screen) {
        const QSize available = screen->availableSize();
        // A saved 2560 by 1400 on a screen with 1920 by 1040 available becomes 1920 by 1040.
        size = QSize(qMin(size.width(), available.width()), qMin(size.height(), available.height()));
    }
    // Resized before the position is worked out, because the centring below uses the frame of the
    // new size.
    resize(size);
    if (screen && (point.isNull() || !screen->geometry().contains(point))) {
        const QRect area = screen->geometry();
        const QPoint centre((area.left() + area.right()) / 2, (area.top() + area.bottom()) / 2);
        const QRect frame = frameGeometry();
        // QRect's right() is left plus width minus 1. On a 1920 by 1080 screen at the origin the
        // centre is (959, 539); an 800 by 600 frame gives 959 - 399 = 560 and 539 - 299 = 240.
        point = QPoint(centre.x() - (frame.right() - frame.left()) / 2, centre.y() - (frame.bottom() - frame.top()) / 2);
    }
    move(point);
    qDebug() << "readsettings() pt=" << point << " sz=" << size;
    qDebug() << "geometry=" << geometry();
}

void ZTPlayerMainWindow::writeSettings()
{
    // A hidden window keeps the values stored earlier.
    if (!isVisible())
        return;
    ZTPApplication::setPlayerSetting(ZTPApplication::Setting::MainWindowSize, size());
    // The corner of the frame is saved, not that of the client area, because move() in
    // readSettings positions the frame. Saving geometry() instead would shift the window by its
    // title bar and border at each start.
    ZTPApplication::setPlayerSetting(ZTPApplication::Setting::MainWindowPos, frameGeometry().topLeft());
}

void ZTPlayerMainWindow::showEvent(QShowEvent *event)
{
    qDebug() << "ZTPlayerMainWindow::showEvent(" << event << ")";
    QMainWindow::showEvent(event);
    scheduleBrowserLoad();
}

void ZTPlayerMainWindow::closeEvent(QCloseEvent *event)
{
    // Done while the window is still visible, since writeSettings stores nothing for a hidden one.
    writeSettings();
    QMainWindow::closeEvent(event);
    event->accept();
    // Ends the application's event loop with code 0 even if other windows are still open.
    QCoreApplication::exit(0);
}

void ZTPlayerMainWindow::changeEvent(QEvent *event)
{
    // The null check covers a change of state that arrives while there is no browser object. The
    // browser widget is set to the window's own state, so it is blocked and released together with
    // the window.
    if (event->type() == QEvent::EnabledChange && _browser) {
        if (QWidget *control = _browser->browserWidget())
            control->setEnabled(isEnabled());
    }
    QMainWindow::changeEvent(event);
}

// Qt calls this for the context menu of the toolbars. Its default menu would let the user show or
// hide each bar, which would clash with updateToolBars; this one offers page switching, Home and
// the log instead. The caller takes over the menu.
QMenu *ZTPlayerMainWindow::createPopupMenu()
{
    auto *menu = new QMenu(this);
    menu->addAction(ui->actionBrowser);
    menu->addAction(ui->actionTests);
    menu->addAction(ui->actionData);
    menu->addSeparator();
    menu->addAction(ui->actionHome);
    menu->addAction(ui->actionTestsLog);
    return menu;
}

} // namespace zentrel
