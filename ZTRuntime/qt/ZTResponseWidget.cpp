#include "qt/ZTResponseWidget.h"

#include <QGuiApplication>
#include <QScreen>

namespace zentrel {

ZTResponseWidget::ZTResponseWidget(QWidget *parent) : QWidget(parent) { setFixedHeight(controlBarHeight()); }

int controlBarHeight()
{
    static int height = 0;
    if (height == 0) {
        const QScreen *screen = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                                    ? QGuiApplication::primaryScreen() : nullptr;
        if (screen)
            height = int(screen->logicalDotsPerInchY() / 2.54 * 0.9);
    }
    return height;
}

} // namespace zentrel
