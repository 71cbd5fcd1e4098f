// The main window's form: its widgets, layouts and actions with their object names
// (setupUi), and every visible text through the translation call (retranslateUi).
#pragma once

#include <QAction>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpacerItem>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

namespace zentrel {
namespace Ui {

// Holds plain pointers to the form's objects, null until setupUi has run. Qt's parent-child tree
// owns the objects and deletes them with the window, so this class deletes nothing, and the
// pointers must not be used once the window is gone.
class ZTPlayerMainWindow
{
public:
    QAction *actionBrowser = nullptr;
    QAction *actionTests = nullptr;
    QAction *actionData = nullptr;
    QAction *actionBack = nullptr;
    QAction *actionForward = nullptr;
    QAction *actionHome = nullptr;
    QAction *actionStop = nullptr;
    QAction *actionRefresh = nullptr;
    QAction *actionBrowseShare = nullptr;
    // One action object that sits in all three toolbars, so a single setVisible call shows or
    // hides it everywhere.
    QAction *actionOfflineIndicator = nullptr;
    QAction *actionTestsEdit = nullptr;
    // Its visibility also tells onTestsEdit whether edit mode is on.
    QAction *actionTestsDelete = nullptr;
    QAction *actionTestsLog = nullptr;
    QAction *actionDataEdit = nullptr;
    QAction *actionDataDelete = nullptr;
    QAction *actionDataAutoUpload = nullptr;
    QAction *actionDataUpload = nullptr;
    QAction *actionDataSend = nullptr;

    QWidget *centralWidget = nullptr;
    QGridLayout *gridLayout = nullptr;
    // The main pages by index: 0 browser, 1 tests, 2 data. The order of the addWidget calls in
    // setupUi fixes these numbers.
    QStackedWidget *stackedWidget = nullptr;
    QWidget *browserPage = nullptr;
    QVBoxLayout *browserLayout = nullptr;
    QWidget *testsPage = nullptr;
    QGridLayout *gridLayout_5 = nullptr;
    QSplitter *splitter = nullptr;
    QWidget *testsList = nullptr;
    QVBoxLayout *testsListLayout = nullptr;
    QTableView *testsTableView = nullptr;
    // The pane on the right of the splitter, a widget. The selected test itself is the main
    // window's _currentTest.
    QWidget *currentTest = nullptr;
    QGridLayout *gridLayout_7 = nullptr;
    QLabel *testLabel = nullptr;
    // Index 0 is the page that says no test is selected, index 1 the form with the ids and the
    // Start button.
    QStackedWidget *testsStackedWidget = nullptr;
    QWidget *page = nullptr;
    QVBoxLayout *pageLayout = nullptr;
    QLabel *label_4 = nullptr;
    QWidget *testParametersWidget = nullptr;
    QVBoxLayout *parametersLayout = nullptr;
    QGridLayout *gridLayout_3 = nullptr;
    QLabel *label_3 = nullptr;
    QGroupBox *testValuesGroupBox = nullptr;
    QHBoxLayout *valuesLayout = nullptr;
    // The three radio buttons exclude each other because they share the group box as parent.
    // onTestStyleChanged and startTest ask them directly which values a run uses.
    QRadioButton *userValueRadioButton = nullptr;
    QFrame *line = nullptr;
    QRadioButton *lastValueRadioButton = nullptr;
    QFrame *line_2 = nullptr;
    QRadioButton *randomValueRadioButton = nullptr;
    QLabel *label = nullptr;
    QLineEdit *subjectIdLineEdit = nullptr;
    QLabel *label_2 = nullptr;
    QLineEdit *groupIdLineEdit = nullptr;
    QLabel *sessionIdLabel = nullptr;
    QLineEdit *sessionIdLineEdit = nullptr;
    // Gets its text and colour from updateDetailUI, which is why retranslateUi sets nothing here.
    QLabel *runModeLabel = nullptr;
    QToolButton *startButton = nullptr;
    QTableView *runsTableView = nullptr;
    // updateDetailUI shows it in the application's test mode alone and clears it otherwise.
    QPlainTextEdit *testInfoTextEdit = nullptr;
    QWidget *dataPage = nullptr;
    QVBoxLayout *dataLayout1 = nullptr;
    QTableView *dataTableView = nullptr;
    QTabBar *tabBar = nullptr;
    QToolBar *browserToolBar = nullptr;
    QToolBar *testsToolBar = nullptr;
    QToolBar *dataToolBar = nullptr;

    // Builds in a fixed order: actions, pages, toolbars, texts, start pages, connections. The
    // toolbars need the actions, and retranslateUi uses the pointers without checking them, so new
    // objects must be created before that call. Run it once per window, as a second run would
    // build a second set of objects and overwrite the pointers to the first.
    void setupUi(QMainWindow *window)
    {
        // A name that the caller has already given the window is kept.
        if (window->objectName().isEmpty())
            window->setObjectName(QStringLiteral("ZTPlayerMainWindow"));
        window->resize(1280, 800);

        // These three get no shortcut and go into none of the toolbars built below.
        actionBrowser = makeAction(window, "actionBrowser", ":/images/tabs/Browse.svg");
        actionTests = makeAction(window, "actionTests", ":/images/tabs/Tests.svg");
        actionData = makeAction(window, "actionData", ":/images/tabs/Data.svg");
        actionBack = makeAction(window, "actionBack", ":/images/Back.svg", "Ctrl+[");
        actionBack->setEnabled(false);
        actionForward = makeAction(window, "actionForward", ":/images/Forward.svg", "Ctrl+]");
        actionForward->setEnabled(false);
        actionHome = makeAction(window, "actionHome", ":/images/Home.svg");
        actionStop = makeAction(window, "actionStop", ":/images/Stop.svg", "Ctrl+.");
        actionRefresh = makeAction(window, "actionRefresh", ":/images/Refresh.svg", "Ctrl+R");
        actionBrowseShare = makeAction(window, "actionBrowseShare", ":/images/Share.svg", "Ctrl+S");
        actionBrowseShare->setEnabled(false);
        actionOfflineIndicator = makeAction(window, "actionOfflineIndicator", ":/images/Wifi_Off.svg");
        actionOfflineIndicator->setVisible(false);
        // Ctrl+E also belongs to actionDataEdit, and Backspace and Ctrl+S are each used twice as
        // well. Qt triggers neither of two active actions with the same key. A window shortcut is
        // active while a widget that holds its action is visible, so toolbars that share a key
        // should not be shown together.
        actionTestsEdit = makeAction(window, "actionTestsEdit", ":/images/Edit.svg", "Ctrl+E");
        actionTestsDelete = makeAction(window, "actionTestsDelete", nullptr, "Backspace");
        // Enabled and visible are two separate switches: onTestsSelectionChanged sets the first by
        // the selection, onTestsEdit the second by the edit mode. The user can delete when both
        // are on.
        actionTestsDelete->setEnabled(false);
        actionTestsDelete->setVisible(false);
        actionTestsLog = makeAction(window, "actionTestsLog", nullptr);
        actionDataEdit = makeAction(window, "actionDataEdit", ":/images/Edit.svg", "Ctrl+E");
        actionDataDelete = makeAction(window, "actionDataDelete", nullptr, "Backspace");
        actionDataDelete->setEnabled(false);
        actionDataDelete->setVisible(false);
        actionDataAutoUpload = makeAction(window, "actionDataAutoUpload", nullptr);
        actionDataAutoUpload->setCheckable(true);
        // One icon with two pictures: Qt picks the On or the Off file by the action's checked
        // state, so no code has to swap icons when it changes.
        QIcon checkbox;
        checkbox.addFile(QStringLiteral(":/images/Checkbox_Unchecked.svg"), QSize(), QIcon::Normal, QIcon::Off);
        checkbox.addFile(QStringLiteral(":/images/Checkbox_Checked.svg"), QSize(), QIcon::Normal, QIcon::On);
        actionDataAutoUpload->setIcon(checkbox);
        // "Ctrl+U" is bound once only, to Upload: the toolbar's two upload actions would share it.
        actionDataUpload = makeAction(window, "actionDataUpload", ":/images/Upload.svg", "Ctrl+U");
        actionDataUpload->setCheckable(true);
        actionDataSend = makeAction(window, "actionDataSend", ":/images/Share.svg", "Ctrl+S");

        centralWidget = new QWidget(window);
        centralWidget->setObjectName(QStringLiteral("centralWidget"));
        gridLayout = new QGridLayout(centralWidget);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        gridLayout->setContentsMargins(0, 0, 0, 0);
        stackedWidget = new QStackedWidget(centralWidget);
        stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
        stackedWidget->setFrameShape(QFrame::NoFrame);

        // Pages are created without a parent; addWidget hands them to the stack, which then owns
        // them. This one becomes index 0.
        browserPage = new QWidget();
        browserPage->setObjectName(QStringLiteral("browserPage"));
        browserLayout = new QVBoxLayout(browserPage);
        browserLayout->setObjectName(QStringLiteral("browserLayout"));
        browserLayout->setContentsMargins(0, 0, 0, 0);
        stackedWidget->addWidget(browserPage);

        testsPage = new QWidget();
        testsPage->setObjectName(QStringLiteral("testsPage"));
        gridLayout_5 = new QGridLayout(testsPage);
        gridLayout_5->setObjectName(QStringLiteral("gridLayout_5"));
        gridLayout_5->setContentsMargins(2, 2, 2, 2);
        splitter = new QSplitter(testsPage);
        splitter->setObjectName(QStringLiteral("splitter"));
        splitter->setOrientation(Qt::Horizontal);
        testsList = new QWidget(splitter);
        testsList->setObjectName(QStringLiteral("testsList"));
        // List and detail pane stretch in the ratio 6 to 2, so the list has three times the weight
        // of the pane.
        QSizePolicy listPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        listPolicy.setHorizontalStretch(6);
        testsList->setSizePolicy(listPolicy);
        testsListLayout = new QVBoxLayout(testsList);
        testsListLayout->setContentsMargins(0, 0, 0, 0);
        testsTableView = new QTableView(testsList);
        testsTableView->setObjectName(QStringLiteral("testsTableView"));
        // The state outside edit mode. It has to agree with the hidden Delete action above,
        // because onTestsEdit takes its next step from that action alone.
        testsTableView->setSelectionMode(QAbstractItemView::SingleSelection);
        // Whole rows must be selected, or selectedRows(0) in onTestsDelete would come back empty
        // for a click on a single cell of a table with several columns.
        testsTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
        testsListLayout->addWidget(testsTableView);
        // The list goes in first and so gets splitter index 0, the detail pane index 1. The
        // stretch factors below address them by these numbers.
        splitter->addWidget(testsList);

        currentTest = new QWidget(splitter);
        currentTest->setObjectName(QStringLiteral("currentTest"));
        QSizePolicy detailPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        detailPolicy.setHorizontalStretch(2);
        currentTest->setSizePolicy(detailPolicy);
        // A grid of three columns: the title, the runs table and the info text span them all,
        // while the stacked form sits in the middle column between two fixed spacers 24 pixels
        // wide. The rows run from the title in 0 to a stretching spacer in 5.
        gridLayout_7 = new QGridLayout(currentTest);
        gridLayout_7->setObjectName(QStringLiteral("gridLayout_7"));
        gridLayout_7->setContentsMargins(0, 0, 0, 0);
        testLabel = new QLabel(currentTest);
        testLabel->setObjectName(QStringLiteral("testLabel"));
        testLabel->setAlignment(Qt::AlignCenter);
        gridLayout_7->addWidget(testLabel, 0, 0, 1, 3);
        gridLayout_7->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed), 1, 1);
        gridLayout_7->addItem(new QSpacerItem(24, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), 2, 0);
        testsStackedWidget = new QStackedWidget(currentTest);
        testsStackedWidget->setObjectName(QStringLiteral("testsStackedWidget"));
        testsStackedWidget->setFrameShape(QFrame::NoFrame);
        // Index 0 of the inner stack, the page without a form.
        page = new QWidget();
        page->setObjectName(QStringLiteral("page"));
        pageLayout = new QVBoxLayout(page);
        label_4 = new QLabel(page);
        label_4->setObjectName(QStringLiteral("label_4"));
        label_4->setAlignment(Qt::AlignCenter);
        // Starts from the label's own palette and changes one colour, so that the rest still
        // follows the system's style.
        QPalette grey = label_4->palette();
        grey.setColor(QPalette::WindowText, QColor(76, 76, 76));
        label_4->setPalette(grey);
        pageLayout->addWidget(label_4);
        testsStackedWidget->addWidget(page);

        // Index 1 of the inner stack. The fixed size policy keeps the form at the size its
        // contents ask for when the pane is widened.
        testParametersWidget = new QWidget();
        testParametersWidget->setObjectName(QStringLiteral("testParametersWidget"));
        testParametersWidget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        parametersLayout = new QVBoxLayout(testParametersWidget);
        parametersLayout->setContentsMargins(0, 0, 0, 0);
        // Made without a parent, since it is nested: the addLayout call further down gives it to
        // parametersLayout.
        gridLayout_3 = new QGridLayout();
        gridLayout_3->setObjectName(QStringLiteral("gridLayout_3"));
        label_3 = makeLabel(testParametersWidget, "label_3");
        gridLayout_3->addWidget(label_3, 0, 0);
        testValuesGroupBox = new QGroupBox(testParametersWidget);
        testValuesGroupBox->setObjectName(QStringLiteral("testValuesGroupBox"));
        // Makes the radio buttons look like a row of joined buttons. The round indicator shrinks
        // to nothing, so the blue background is the only sign of which one is checked and must not
        // be dropped on its own.
        testValuesGroupBox->setStyleSheet(QStringLiteral(
            "QRadioButton { text-align: center; }\n"
            "QRadioButton::indicator { width: 0px; height: 0px; image: none; }\n"
            "QRadioButton:checked { background: blue; color: white; }"));
        valuesLayout = new QHBoxLayout(testValuesGroupBox);
        valuesLayout->setContentsMargins(2, 2, 2, 2);
        valuesLayout->setSpacing(0);
        userValueRadioButton = new QRadioButton(testValuesGroupBox);
        userValueRadioButton->setObjectName(QStringLiteral("userValueRadioButton"));
        // One button has to be checked from the start, because startTest launches nothing if none
        // is. Exclusive buttons then keep exactly one checked, whichever the user clicks.
        userValueRadioButton->setChecked(true);
        valuesLayout->addWidget(userValueRadioButton);
        line = makeLine(testValuesGroupBox, "line");
        valuesLayout->addWidget(line);
        lastValueRadioButton = new QRadioButton(testValuesGroupBox);
        lastValueRadioButton->setObjectName(QStringLiteral("lastValueRadioButton"));
        valuesLayout->addWidget(lastValueRadioButton);
        line_2 = makeLine(testValuesGroupBox, "line_2");
        valuesLayout->addWidget(line_2);
        randomValueRadioButton = new QRadioButton(testValuesGroupBox);
        randomValueRadioButton->setObjectName(QStringLiteral("randomValueRadioButton"));
        valuesLayout->addWidget(randomValueRadioButton);
        gridLayout_3->addWidget(testValuesGroupBox, 0, 1);
        label = makeLabel(testParametersWidget, "label");
        gridLayout_3->addWidget(label, 1, 0);
        // Whether the subject and group fields can be edited is decided in updateDetailUI by the
        // chosen radio button. The session field is not switched there and stays editable.
        subjectIdLineEdit = makeLineEdit(testParametersWidget, "subjectIdLineEdit");
        gridLayout_3->addWidget(subjectIdLineEdit, 1, 1);
        label_2 = makeLabel(testParametersWidget, "label_2");
        gridLayout_3->addWidget(label_2, 2, 0);
        groupIdLineEdit = makeLineEdit(testParametersWidget, "groupIdLineEdit");
        gridLayout_3->addWidget(groupIdLineEdit, 2, 1);
        sessionIdLabel = makeLabel(testParametersWidget, "sessionIdLabel");
        gridLayout_3->addWidget(sessionIdLabel, 3, 0);
        sessionIdLineEdit = makeLineEdit(testParametersWidget, "sessionIdLineEdit");
        gridLayout_3->addWidget(sessionIdLineEdit, 3, 1);
        parametersLayout->addLayout(gridLayout_3);
        // Who answers the run that Start begins: the test's run mode.
        runModeLabel = makeLabel(testParametersWidget, "runModeLabel");
        // makeLabel aligns to the right, as suits a caption beside its field. This text stands
        // alone and can have three lines, so it is centred.
        runModeLabel->setAlignment(Qt::AlignCenter);
        parametersLayout->addWidget(runModeLabel);
        startButton = new QToolButton(testParametersWidget);
        startButton->setObjectName(QStringLiteral("startButton"));
        startButton->setIcon(QIcon(QStringLiteral(":/images/Play.svg")));
        startButton->setIconSize(QSize(48, 48));
        startButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        // The alignment keeps the button at its natural width; without it the layout would be free
        // to stretch it across the form.
        parametersLayout->addWidget(startButton, 0, Qt::AlignHCenter);
        testsStackedWidget->addWidget(testParametersWidget);
        gridLayout_7->addWidget(testsStackedWidget, 2, 1);
        gridLayout_7->addItem(new QSpacerItem(24, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), 2, 2);

        runsTableView = new QTableView(currentTest);
        runsTableView->setObjectName(QStringLiteral("runsTableView"));
        runsTableView->setSelectionMode(QAbstractItemView::SingleSelection);
        runsTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
        runsTableView->setDropIndicatorShown(false);
        gridLayout_7->addWidget(runsTableView, 3, 0, 1, 3);
        testInfoTextEdit = new QPlainTextEdit(currentTest);
        testInfoTextEdit->setObjectName(QStringLiteral("testInfoTextEdit"));
        testInfoTextEdit->setReadOnly(true);
        gridLayout_7->addWidget(testInfoTextEdit, 4, 0, 1, 3);
        gridLayout_7->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 5, 1);
        splitter->addWidget(currentTest);
        // setStretchFactor writes its number into the widget's size policy, so these calls
        // override the policies set above. Change both places together.
        splitter->setStretchFactor(0, 6);
        splitter->setStretchFactor(1, 2);
        gridLayout_5->addWidget(splitter, 0, 0);
        stackedWidget->addWidget(testsPage);

        dataPage = new QWidget();
        dataPage->setObjectName(QStringLiteral("dataPage"));
        dataLayout1 = new QVBoxLayout(dataPage);
        dataLayout1->setObjectName(QStringLiteral("dataLayout1"));
        dataLayout1->setContentsMargins(0, 0, 0, 0);
        dataTableView = new QTableView(dataPage);
        dataTableView->setObjectName(QStringLiteral("dataTableView"));
        // Rows with gaps between them can be selected here, unlike in the tests table. Code that
        // acts on this selection must not assume one unbroken block.
        dataTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
        dataTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
        dataLayout1->addWidget(dataTableView);
        stackedWidget->addWidget(dataPage);

        gridLayout->addWidget(stackedWidget, 0, 0);
        tabBar = new QTabBar(centralWidget);
        tabBar->setObjectName(QStringLiteral("tabBar"));
        gridLayout->addWidget(tabBar, 1, 0);
        // From here on the window owns the central widget and, through it, the pages and the tab
        // bar.
        window->setCentralWidget(centralWidget);

        // The toolbars join the top area in the order of these calls, and none is hidden here.
        browserToolBar = makeToolBar(window, "browserToolBar", Qt::ToolButtonIconOnly);
        browserToolBar->addAction(actionBack);
        browserToolBar->addAction(actionForward);
        browserToolBar->addAction(actionHome);
        browserToolBar->addAction(actionStop);
        browserToolBar->addAction(actionRefresh);
        browserToolBar->addSeparator();
        browserToolBar->addAction(actionBrowseShare);
        browserToolBar->addAction(actionOfflineIndicator);
        // Takes over the style the window has at this moment; a later change to the window's style
        // reaches this toolbar through the window's own signal only if that is connected.
        testsToolBar = makeToolBar(window, "testsToolBar", window->toolButtonStyle());
        testsToolBar->addAction(actionTestsEdit);
        testsToolBar->addAction(actionTestsDelete);
        testsToolBar->addAction(actionTestsLog);
        testsToolBar->addAction(actionOfflineIndicator);
        dataToolBar = makeToolBar(window, "dataToolBar", Qt::ToolButtonTextBesideIcon);
        dataToolBar->addAction(actionDataEdit);
        dataToolBar->addAction(actionDataDelete);
        dataToolBar->addSeparator();
        dataToolBar->addAction(actionDataAutoUpload);
        dataToolBar->addAction(actionDataUpload);
        dataToolBar->addAction(actionDataSend);
        dataToolBar->addAction(actionOfflineIndicator);

        retranslateUi(window);
        // The window opens on the tests page with the parameter form in front, index 1 in both
        // stacks.
        stackedWidget->setCurrentIndex(1);
        testsStackedWidget->setCurrentIndex(1);
        // Connects slots of the window named on_<object>_<signal> to the children with those
        // object names, so it must come after the names are set. Handlers such as onTestsEdit do
        // not fit that pattern and need a connection of their own.
        QMetaObject::connectSlotsByName(window);
    }

    // Sets texts alone and creates nothing, so it can run again after a change of language,
    // provided setupUi has built the objects.
    void retranslateUi(QMainWindow *window)
    {
        window->setWindowTitle(tr("Zentrel Player 6"));
        actionBrowser->setText(tr("&Browser"));
        actionTests->setText(tr("&Tests"));
        actionData->setText(tr("&Data"));
        actionBack->setText(tr("&Back"));
        actionForward->setText(tr("&Forward"));
        actionHome->setText(tr("&Home"));
        actionStop->setText(tr("&Stop"));
        actionRefresh->setText(tr("&Refresh"));
        actionBrowseShare->setText(tr("&Share"));
        actionBrowseShare->setToolTip(tr("Share"));
        actionOfflineIndicator->setText(tr("&Offline"));
        actionOfflineIndicator->setToolTip(tr("Not Connected To The Internet"));
        // The same source text and context as in onTestsEdit, which puts it back when edit mode
        // ends. If one changes, the other must follow, or the caption changes after the first use.
        actionTestsEdit->setText(tr("&Edit"));
        actionTestsDelete->setText(tr("&Delete"));
        actionTestsDelete->setToolTip(tr("Delete Tests"));
        actionTestsLog->setText(tr("&Log"));
        actionDataDelete->setText(tr("&Delete"));
        actionDataDelete->setToolTip(tr("Delete Data File"));
        actionDataAutoUpload->setText(tr("&Automatic Upload"));
        browserToolBar->setWindowTitle(tr("Browse"));
        testsToolBar->setWindowTitle(tr("Tests"));
        dataToolBar->setWindowTitle(tr("Data"));
        // A placeholder that updateDetailUI replaces with the experiment's name and restores when
        // there is no current test.
        testLabel->setText(tr("Test"));
        label_4->setText(tr("No Test Selected"));
        label_3->setText(tr("Values: "));
        userValueRadioButton->setText(tr("User"));
        lastValueRadioButton->setText(tr("Last"));
        randomValueRadioButton->setText(tr("Random"));
        label->setText(tr("Subject ID: "));
        label_2->setText(tr("Group ID: "));
        sessionIdLabel->setText(tr("Session ID: "));
        startButton->setText(tr("Start"));
    }

private:
    // This class is no QObject and so has no tr() of its own. The context string must stay the
    // same as in the window's other translate calls, because translations are looked up by context
    // and text together.
    static QString tr(const char *text) { return QCoreApplication::translate("ZTPlayerMainWindow", text); }

    // A null icon gives an action with text alone, a null shortcut one without a key. The window
    // becomes the parent, but that does not add the action to it: the key works once the action is
    // in a toolbar or another widget.
    static QAction *makeAction(QMainWindow *window, const char *name, const char *icon, const char *shortcut = nullptr)
    {
        auto *action = new QAction(window);
        action->setObjectName(QLatin1String(name));
        if (icon)
            action->setIcon(QIcon(QLatin1String(icon)));
        if (shortcut)
            action->setShortcut(QKeySequence(QLatin1String(shortcut)));
        return action;
    }
    static QLabel *makeLabel(QWidget *parent, const char *name)
    {
        auto *label = new QLabel(parent);
        label->setObjectName(QLatin1String(name));
        // AlignTrailing has the same value as AlignRight. The caption ends next to its field and
        // is centred on its height.
        label->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
        return label;
    }
    static QLineEdit *makeLineEdit(QWidget *parent, const char *name)
    {
        auto *edit = new QLineEdit(parent);
        edit->setObjectName(QLatin1String(name));
        return edit;
    }
    static QFrame *makeLine(QWidget *parent, const char *name)
    {
        auto *frame = new QFrame(parent);
        frame->setObjectName(QLatin1String(name));
        frame->setFrameShape(QFrame::VLine);
        frame->setFrameShadow(QFrame::Sunken);
        return frame;
    }
    // Toolbars made here can be neither dragged nor detached. The object name is also what
    // QMainWindow::saveState uses to recognise a toolbar, so it should stay unique and stable.
    static QToolBar *makeToolBar(QMainWindow *window, const char *name, Qt::ToolButtonStyle style)
    {
        auto *bar = new QToolBar(window);
        bar->setObjectName(QLatin1String(name));
        bar->setMovable(false);
        bar->setFloatable(false);
        bar->setToolButtonStyle(style);
        window->addToolBar(Qt::TopToolBarArea, bar);
        return bar;
    }
};

} // namespace Ui
} // namespace zentrel
