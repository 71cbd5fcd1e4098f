// The base of the question trials (likert, slidertrial, openended): a trial answered through a
// native widget that the question lays out over the run window at its position; the widget
// posts the answer as an input event that the response collector takes like any other.
#pragma once

#include "model/PairSettings.h"
#include "values/ScriptExpression.h"
#include "flow/Trial.h"

#include <QRect>

class QEvent;
class QWidget;

namespace zentrel {

class Question : public Trial
{
public:
    void applyDefaults() override;
    bool setAttribute(const AttributeCommand &command) override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    void applyMouseCursor() override;
    // Every question: the previous layout emptied, the trial prepared, the widget laid out.
    bool prepare() override;
    // The trial's end, then the widget's layouts emptied; the widgets stay for the next layout.
    void finishTrial() override;

    // Size, fill and place the widget; attach, show and focus it; hide and detach it.
    virtual void layoutWidget() = 0;
    virtual void hideWidget() = 0;
    virtual void showWidget() = 0;

    // The own response font when any part is set, else the defaults element's; evaluated.
    ZTFont responseFont();
    ZTFont buttonFont();
    bool hasResponseFont() const;
    int maxCentredWidth(int x) const;
    int maxCentredHeight(int y) const;
    int monitor() const { return _monitor; }
    bool usesMouse() const { return _usesMouse; }
    // Run-window coordinates after the last layout; null until then.
    QRect widgetRect() const { return _widgetRect; }
    const PairSettings &pairs() const { return _pairs; }

    // Halves up, as the layouts round.
    static int roundHalfUp(double value);

protected:
    Question(int type, const QString &name, int device);

    // The position in whole pixels, unitless as pct.
    int positionX();
    int positionY();
    int toPixels(ScriptExpression &expression, int axis);
    // Parent, maximum width, adjusted size and the rectangle centred on the position point;
    // above puts the widget's bottom row 6 pixels above the point.
    void placeWidget(QWidget *widget, bool above = false);
    void resetWidgetRect() { _widgetRect = QRect(QPoint(0, 0), QPoint(-1, -1)); }
    QWidget *controlParent() const;
    // Moves the widget into the run window's control layer where it stands, and shows it on top.
    void showOverRunWindow(QWidget *widget) const;
    // Takes every item out of the widget's layouts.
    virtual void emptyLayouts() = 0;
    // An event of the sub-type asks the question to post its answer now (an on-screen button,
    // the responder): taken, and true.
    static bool takeSendRequest(QEvent *event, int subType);
    // heightpct or heightpx of the /size height, numbers in the unit given; 0 while unset.
    qint64 heightReading(int propertyId, int defaultUnit);

    PairSettings _pairs;
    FontExpression _responseFont;
    FontExpression _buttonFont;
    bool _usesMouse = true;
    int _monitor = 0;
    int _device;
    QRect _widgetRect{QPoint(0, 0), QPoint(-1, -1)};
};

} // namespace zentrel
