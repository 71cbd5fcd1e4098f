// The player's one top-level window: the Browse, Tests and Data pages in a page stack chosen by
// a tab bar along the bottom, one toolbar per page along the top (only the current page's is
// shown), and the window's size and position kept in the settings.
#pragma once

#include <QIcon>
#include <QItemSelection>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QUrl>

#include <functional>

class QLabel;
class QLineEdit;

namespace zentrel {

class WebBrowserCore;
class ZTPTest;

namespace Ui {
class ZTPlayerMainWindow;
}

class ZTPlayerMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // Told the outcome of each exported file: its place in the list and a message.
    using ShareReport = std::function<void(int index, const QString &message)>;

    explicit ZTPlayerMainWindow(QWidget *parent = nullptr);
    ~ZTPlayerMainWindow() override;

    QUrl currentUrl() const { return _currentUrl; }
    ZTPTest *currentTest() const;
    WebBrowserCore *browser() const { return _browser; }

    // The open-URL handler the player gives the runtime: the text goes to ZTPApplication::navigate.
    static bool navigateMainWindowCallback(const QString &url);

    void setCurrentTest(ZTPTest *test);
    void updateToolBars();
    void readSettings();
    void writeSettings();
    // Asks once for a folder and copies every file into it under its own name; a name already
    // there is asked for again, and an existing file is never replaced.
    void shareFiles(QList<QUrl> urls, ShareReport report);
    bool isHomeUrl(const QUrl &url) const;
    bool isLogUrl(const QUrl &url) const;
    // The menu of a right-click over the toolbars.
    QMenu *createPopupMenu() override;

public slots:
    void goHome();
    void goLog();
    void goBack();
    void goForward();
    void stopLoading();
    void reload();
    void pageBottom();
    void navigate(const QUrl &url);
    void startTest();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void onNavigateComplete(const QString &address);
    void onTitleChanged(const QString &title);
    void onCurrentTabChanged(int index);
    void onTabBrowser();
    void onTabTests();
    void onTabData();
    void onNavigateBrowserUrl();
    void ensureBrowserLoaded();
    void onBrowseShare();
    void onTestsSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void onTestsEdit();
    void onTestsDelete();
    void updateDetailUI();
    void onStartClicked();
    void onTestStyleChanged(bool on);
    void onAutoUploadChanged(bool checked);
    void onDataUploadChanged();
    void onDataSelectionChanged();
    void onDataStateChanged();
    void onDataSend();
    void onDataUpload();
    void onDataEdit();
    void onDataDelete();
    void onDataDeleteChanged();

private:
    void onNetworkReachableChanged(bool reachable);
    void fillHomePageTemplate();
    void showLogPage();
    void fillRandomIds();
    void scheduleBrowserLoad();

    Ui::ZTPlayerMainWindow *ui = nullptr;
    WebBrowserCore *_browser = nullptr;
    QLineEdit *_browserUrlLineEdit = nullptr;
    QLabel *_browserTitleLabel = nullptr;
    QPointer<ZTPTest> _currentTest;
    QUrl _currentUrl;
    QIcon _editIcon;
    QIcon _doneIcon;
    bool _inChange = false;
};

} // namespace zentrel
