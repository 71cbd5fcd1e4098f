// First form: the response view's buttons are still missing; the bar is empty.
#pragma once

#include <QWidget>

namespace zentrel {

// The bar of on-screen response buttons below the main run window's controls.
class ZTResponseWidget : public QWidget
{
public:
    explicit ZTResponseWidget(QWidget *parent = nullptr);
};

// The response view's height in whole pixels: 0.9 cm at the primary screen's vertical logical
// resolution, truncated; kept once it is not 0.
int controlBarHeight();

} // namespace zentrel
