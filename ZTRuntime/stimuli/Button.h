// The button stimulus: a native push button with a caption over the run window at the layout
// position; a click posts an input event carrying the button's number.
#pragma once

#include "values/ScriptExpression.h"
#include "stimuli/VisualStimulus.h"
#include "model/ZTKeywords.h"

#include <QPointer>
#include <QString>

namespace zentrel {

class ZTButton;

class Button : public VisualStimulus
{
public:
    explicit Button(const QString &name);
    // The widget goes with the element even when a parent holds it: nothing may name a gone
    // element.
    ~Button() override;

    void applyDefaults() override;
    bool setAttribute(const AttributeCommand &command) override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    int itemCount() const override { return 1; }
    bool prepare() override;
    bool stage() override;
    bool erase() override;

    int buttonNumber() const { return _buttonNumber; }
    const QString &caption() const { return _caption; }
    const QString &displayedCaption() const { return _displayedCaption; }
    ZTButton *widget() const { return _widget.data(); }
    // Whether the object is a button element that still exists.
    static bool isLiveButton(const PropertyBag *object);

private:
    QString _caption;
    QString _displayedCaption;
    FontExpression _font;
    QPointer<ZTButton> _widget;
    int _buttonNumber;
};

} // namespace zentrel
