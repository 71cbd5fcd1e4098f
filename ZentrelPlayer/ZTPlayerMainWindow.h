// The player's one top-level window.
// First form: the Browse, Tests and Data pages, their toolbars, the browser and the window
// settings are still missing; the window shows, hides, enables and keeps the address it was
// last sent to.
#pragma once

#include <QMainWindow>
#include <QUrl>

namespace zentrel {

class ZTPlayerMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit ZTPlayerMainWindow(QWidget *parent = nullptr);
    ~ZTPlayerMainWindow() override;

    QUrl currentUrl() const { return _currentUrl; }

    // The open-URL handler the player gives the runtime: the text goes to ZTPApplication::navigate.
    static bool navigateMainWindowCallback(const QString &url);

public slots:
    void navigate(const QUrl &url);
    void goHome();

private:
    QUrl _currentUrl;
};

} // namespace zentrel
