// The window that covers the desktop in the script's screen colour between run phases, for
// instance while the next script of a batch loads after the previous run window closed.
#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>

namespace zentrel {

class ZTColor;

class ZTInterstitialWindowPlatform : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
};

class InterstitialWindow
{
public:
    // Becomes the instance; an invalid rectangle becomes the primary screen's virtual geometry
    // (all screens), an invalid colour opaque white.
    InterstitialWindow();
    virtual ~InterstitialWindow();
    InterstitialWindow(const InterstitialWindow &) = delete;
    InterstitialWindow &operator=(const InterstitialWindow &) = delete;

    static InterstitialWindow *instance();

    // Makes the widget on first use, then colours, places, shows and raises it.
    void show();
    void hide();
    ZTInterstitialWindowPlatform *widget() const { return _widget; }

private:
    ZTInterstitialWindowPlatform *_widget = nullptr;
};

// The process-wide colour and rectangle; opaque white and invalid at start. A colour set while
// the widget exists applies at once.
void setInterstitialColor(const ZTColor &color);
QColor interstitialColor();
// The run window sets the area it covers.
void setInterstitialRect(const QRect &rect);
QRect interstitialRect();

} // namespace zentrel
