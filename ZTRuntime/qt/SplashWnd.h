// First form: the logo, the painted message and spinner glyph, the placement over the host's main
// window and the message slots beyond updateProgressMessage are still missing.
// The window shown while a script downloads and builds.
#pragma once

#include <QWidget>

namespace zentrel {

class SplashWnd : public QWidget
{
    Q_OBJECT
public:
    SplashWnd();

    // Shows the window; false when it could not be shown.
    bool create();
    QString message() const { return _message; }

public slots:
    void updateProgressMessage(const QString &message);

private:
    QString _message;
    int _step = 0;
};

} // namespace zentrel
