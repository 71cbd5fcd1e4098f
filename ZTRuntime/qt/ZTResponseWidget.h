// First form: the buttons are laid out in one row of equal widths; the response view's own
// styling is still missing.
#pragma once

#include "ScriptSupport.h"

#include <QList>
#include <QWidget>

class QPushButton;

namespace zentrel {

// The bar of on-screen response buttons below the main run window's controls.
class ZTResponseWidget : public QWidget
{
public:
    explicit ZTResponseWidget(QWidget *parent = nullptr);

    // Replaces the buttons; a press and a release of one post its key or mouse button.
    void setButtons(const QList<ZTKeyButton> &buttons);
    const QList<QPushButton *> &buttons() const { return _pushButtons; }

private:
    QList<QPushButton *> _pushButtons;
};

// The response view's height in whole pixels: 0.9 cm at the primary screen's vertical logical
// resolution, truncated; kept once it is not 0.
int controlBarHeight();

} // namespace zentrel
