#include "ZTPlayerMainWindow.h"

#include "ZTPApplication.h"

#include <QDebug>

namespace zentrel {

ZTPlayerMainWindow::ZTPlayerMainWindow(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("ZTPlayerMainWindow"));
    setWindowTitle(tr("Zentrel Player"));
    resize(800, 600);
}

ZTPlayerMainWindow::~ZTPlayerMainWindow() = default;

bool ZTPlayerMainWindow::navigateMainWindowCallback(const QString &url)
{
    if (ZTPApplication *app = ZTPApplication::instance())
        app->navigate(QUrl(url, QUrl::TolerantMode));
    return true;
}

void ZTPlayerMainWindow::navigate(const QUrl &url)
{
    qDebug().noquote() << QStringLiteral("ZTPlayerMainWindow::navigate(") + url.toString(QUrl::RemoveQuery) + QLatin1Char(')');
    _currentUrl = url;
}

void ZTPlayerMainWindow::goHome()
{
    if (ZTPApplication *app = ZTPApplication::instance())
        _currentUrl = app->homeUrl();
}

} // namespace zentrel
