/*
 * Shows a native push button as a stimulus. The constructor makes the widget and registers the
 * element; prepare gives the widget its caption, font and place, stage shows it and erase hides
 * it. The widget is held through a QPointer, which turns null if a parent widget deletes it first,
 * so the methods test it before use.
 */
#include "stimuli/Button.h"

#include "values/Selector.h"
#include "app/RunWindow.h"
#include "questions/ZTButton.h"

#include <QSet>

namespace zentrel {

namespace {

// Counts across the scripts of the process: a number names one button's clicks.
int s_buttonCount = 0;

// Elements are entered by the constructor and removed by the destructor, so membership means that
// the object still exists.
QSet<const PropertyBag *> &liveButtons()
{
    static QSet<const PropertyBag *> buttons;
    return buttons;
}

} // namespace

Button::Button(const QString &name) : VisualStimulus(IT_BUTTON, name), _buttonNumber(++s_buttonCount)
{
    _currentItemNumber = 0;
    _widget = new ZTButton(this);
    liveButtons().insert(this);
}

Button::~Button()
{
    liveButtons().remove(this);
    delete _widget.data();
}

// Compares the address without dereferencing it, so a pointer to an element already deleted may be
// passed.
bool Button::isLiveButton(const PropertyBag *object) { return object && liveButtons().contains(object); }

void Button::applyDefaults()
{
    VisualStimulus::applyDefaults();
    if (_itemCounter)
        _itemCounter->setFixedSelection(ScriptValue(qint64(1)));
}

bool Button::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_CAPTION:
        return parseCaptionAttribute(command.value, _caption);
    case MEM_FONTSTYLE:
        return parseFontStyleAttribute(_font, this, command.value);
    case MEM_ANIMATION:
    case MEM_ITEMS:
    case MEM_ROTATION:
    case MEM_SELECT:
        return false;
    default:
        return VisualStimulus::setAttribute(command);
    }
}

bool Button::getProperty(int propertyId, ScriptValue &value, int index)
{
    if (propertyId == PROP_CAPTION) {
        value = ScriptValue(_caption);
        return true;
    }
    return VisualStimulus::getProperty(propertyId, value, index);
}

bool Button::setProperty(int propertyId, const ScriptValue &value, int index)
{
    // Changes the source text alone. The widget gets it through _displayedCaption, which prepare
    // expands, so a button already prepared keeps its old caption until it is prepared again.
    if (propertyId == PROP_CAPTION) {
        _caption = value.toString();
        return true;
    }
    return VisualStimulus::setProperty(propertyId, value, index);
}

bool Button::prepare()
{
    if (_prepared || _skip)
        return true;
    if (!VisualStimulus::prepare())
        return false;
    expandInlineText(_caption, _displayedCaption);
    const ZTFont font(_font.evaluate());
    const ScriptValue width = _width.evaluate();
    const ScriptValue height = _height.evaluate();
    QWidget *parent = g_runWindow ? g_runWindow->activeControlWidget() : nullptr;
    if (!_widget || !parent
        || !_widget->setup(parent, width, height, _displayedCaption, font, _buttonNumber, 0, monitor(), true))
        return false;
    // Order matters: the widget takes its size from the caption and font that setup gave it, that
    // size goes into the layout, and the geometry is set from _screenRect after updateLayout.
    _widget->adjustSize();
    _naturalSize = _widget->size();
    _surfaceSize = _naturalSize;
    if (!resetLayout())
        return false;
    updateLayout();
    _widget->setGeometry(_screenRect);
    return true;
}

bool Button::stage()
{
    if (!_prepared || _skip)
        return true;
    if (!_widget || !VisualStimulus::stage())
        return false;
    updateTransformedBounds(0, 1);
    _widget->raise();
    _widget->show();
    // Without keyboard focus, a key such as the space bar does not press the button.
    _widget->clearFocus();
    return true;
}

bool Button::erase()
{
    if (_eraseSetting != 0 && _presented) {
        if (_widget)
            _widget->hide();
        _presented = false;
    }
    return true;
}

} // namespace zentrel
