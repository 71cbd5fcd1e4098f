/*
 * Shows a script's instruction pages one after another, with buttons or keys to page forward and
 * back, and blocks until the last page is passed, the script is aborted or an entry is not a page.
 * Attributes and properties fill the settings first; showInstructionPages then runs layoutPages
 * once and, for each page, shows its window, updates the buttons and waits for a response. The
 * shared state is _currentPage, which takePageEvent moves by one; reaching the list's size ends
 * the loop. The list belongs to the caller and is only pointed at while the pages are up.
 */
#include "questions/Instruct.h"

#include "data/DataManager.h"
#include "flow/Defaults.h"
#include "graphics/GraphicsBase.h"
#include "input/InputManager.h"
#include "values/Measure.h"
#include "flow/Monkey.h"
#include "flow/Page.h"
#include "app/PrecisionTimer.h"
#include "values/RandomGenerator.h"
#include "input/ResponseValues.h"
#include "script/Script.h"
#include "input/SerialPort.h"
#include "model/ZTEngineTables.h"
#include "app/ZTEvent.h"
#include "values/ZTKey.h"
#include "app/ZTRunLoop.h"
#include "app/QtUtil.h"
#include "app/RunWindow.h"
#include "questions/ZTButton.h"
#include "script/Util.h"

#include <QDebug>
#include <QGridLayout>
#include <QStyle>
#include <QWidget>

namespace zentrel {

namespace {

// The two values tell the direction inside a WM_INSTRUCT event. updateButtons gives them to the
// buttons, generateMonkeyResponse puts them in its own events, and takePageEvent reads them back,
// so all three must agree.
constexpr int kNextValue = 5003;
constexpr int kPreviousValue = 5004;
constexpr int kSpaceScanCode = 57;
constexpr int kBackspaceScanCode = 14;
constexpr double kPollMs = 100;

// Any part of the font was given: as expressions or as constant settings.
bool isFontGiven(const FontExpression &font) { return font.hasParts() || !font.font().isUnset(); }

bool displayHasKeyboard()
{
    const GraphicsBase *display = GraphicsBase::existingInstance();
    // With no display yet, a keyboard is assumed, so key settings are not thrown away early.
    return !display || display->hasHardwareKeyboard();
}

// Falls back to the running script for an element without an owner; the result can still be null,
// and callers check for that.
Script *instructScriptOf(const Element *element) { return element->owningScript() ? element->owningScript() : Script::current(); }

bool isAborted(const Element *element)
{
    const Script *script = instructScriptOf(element);
    // No script at all counts as aborted, so paging never starts or goes on without one.
    return !script || script->isAbortRequested();
}

// Makes the set of one key of the keyboard, as a /nextkey of its scan code would.
ValidResponseValues *keySet(Element *owner, int scanCode)
{
    auto *keys = new ValidResponseValues(owner);  // the script deletes it
    // The scan code is written out as list text and parsed: 57 becomes "(57)", the same form a
    // script would use.
    parseResponseList(owner, QStringLiteral("(%1)").arg(scanCode), keys, IN_KEYBOARD);
    return keys;
}

int colorPart(const ZTColor &color, int part)
{
    // Part 0 is red and 1 is green; any other number gives blue.
    switch (part) {
    case 0: return color.red();
    case 1: return color.green();
    default: return color.blue();
    }
}

ZTColor withPart(const ZTColor &color, int part, int value)
{
    // Values outside a colour channel are clamped, so 300 becomes 255 and -5 becomes 0. The other
    // two channels and the alpha value are carried over unchanged.
    const int v = qBound(0, value, 255);
    return ZTColor(part == 0 ? v : color.red(), part == 1 ? v : color.green(), part == 2 ? v : color.blue(), color.alpha());
}

ZTButton *makeButton(Element *owner, const QString &name)
{
    auto *button = new ZTButton(owner);
    button->setObjectName(name);
    return button;
}

} // namespace

// Sets the values that hold until defaults, attributes or properties replace them. The text colour
// is evaluated here from the running script's defaults and stored as a constant, so a later change
// to those defaults does not reach this element.
Instruct::Instruct() : Element(IT_INSTRUCT, QString()), _screenColor(ZTColor(0xFFFFFFFFu))
{
    _buttonFont.setHeight(ScriptValue(Measure(2.0, UNIT_PCT)));
    _windowWidth.setValue(ScriptValue(Measure(95.0, UNIT_PCT)));
    _windowHeight.setValue(ScriptValue(Measure(95.0, UNIT_PCT)));
    _wait.setValue(ScriptValue(qint64(300)));
    _inputDevice._device = IN_INSTRUCT;
    if (const Script *script = Script::current()) {
        if (Defaults *defaults = script->defaultsElement())
            _textColor = ColorExpression(defaults->textColor().evaluate());
    }
    _nextButton = makeButton(this, QStringLiteral("instructNext"));
    _previousButton = makeButton(this, QStringLiteral("instructPrevious"));
}

Instruct::~Instruct()
{
    // The buttons and the grid live in the container while the pages are shown.
    delete _container.data();
    // After a finished run the buttons have no parent, so deleting the container does not reach
    // them and they are deleted on their own.
    delete _nextButton.data();
    delete _previousButton.data();
}

// ---- Settings ----

void Instruct::applyDefaults()
{
    const Script *script = instructScriptOf(this);
    const Defaults *defaults = script ? script->defaultsElement() : nullptr;
    if (!defaults)
        return;
    const InputDeviceRef &device = defaults->inputDevice();
    // Devices that waitForPageResponse can poll are taken over as they are; the mouse kinds turn
    // into paging by buttons, and anything else falls back to the keyboard.
    switch (device._device) {
    case IN_COM: case IN_INSTRUCT: case IN_KEYBOARD: case IN_LPT: case IN_LPTDATA: case IN_XID:
        _inputDevice = device;
        _hideCursor = device._device != IN_INSTRUCT;
        break;
    case IN_MOUSE:
        pageByButtons(false);
        break;
    case IN_MOUSEKEY:
        pageByButtons(true);
        break;
    case IN_NONE:
        // A defaults element that names no device leaves the construction default.
        break;
    default:
        _inputDevice = InputDeviceRef();
        _inputDevice._device = IN_KEYBOARD;
        _hideCursor = true;
        break;
    }
    // Comes last so that it overrides whatever the defaults chose: a display without a hardware
    // keyboard is paged by buttons.
    if (!displayHasKeyboard())
        pageByButtons(true);
}

void Instruct::pageByButtons(bool hideCursor)
{
    // Starting from a fresh reference drops any port or number left from an earlier device.
    _inputDevice = InputDeviceRef();
    _inputDevice._device = IN_INSTRUCT;
    _hideCursor = hideCursor;
}

// Finds the name to show in labels such as "Press [%1] for next page". It accepts one scan code,
// as in (57), or one quoted character, as in ("a"). A list of several keys, or text without
// brackets, gives an empty name; the response set itself is parsed separately from the same value.
QString Instruct::parseKeyName(const QString &value)
{
    const int open = value.indexOf(QLatin1Char('('));
    const int close = value.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < open)
        return QString();
    const QString inside = value.mid(open + 1, close - open - 1).trimmed();
    if (!value.mid(open + 1).contains(QLatin1Char('"'))) {
        bool ok = false;
        const int scanCode = inside.toInt(&ok);
        return ok ? scanCodeToKeyName(scanCode) : QString();
    }
    // Exactly one character between two quotes makes three in all; longer strings name no single
    // key.
    if (inside.size() != 3 || !inside.startsWith(QLatin1Char('"')) || !inside.endsWith(QLatin1Char('"')))
        return QString();
    const int scanCode = charToScanCode(inside.at(1));
    return scanCode > 0 ? scanCodeToKeyName(scanCode) : QString();
}

bool Instruct::setAttribute(const AttributeCommand &command)
{
    const QString &value = command.value;
    switch (command.id) {
    case MEM_NEXTKEY:
    case MEM_PREVKEY: {
        // The setting is accepted but ignored here, since there are no keys to press.
        if (!displayHasKeyboard())
            return true;
        const bool next = command.id == MEM_NEXTKEY;
        (next ? _nextKeyName : _previousKeyName) = parseKeyName(value);
        auto *keys = new ValidResponseValues(this);  // the script deletes it
        (next ? _nextKeys : _previousKeys) = keys;
        // The list is read for the device in force at this moment, so the input device has to be
        // set before the keys for them to be parsed for it.
        return parseResponseList(this, value, keys, _inputDevice._device);
    }
    case MEM_INPUTDEVICE: {
        InputDeviceRef device;
        // A value that does not parse leaves the current device untouched.
        if (!parseInputDevice(value, device))
            return false;
        _inputDevice = device;
        // The mouse and touch choices are stored as IN_INSTRUCT, differing only in whether the
        // cursor is hidden. That keeps them out of validate's error branch and lets the wait loop
        // handle them as button events.
        switch (device._device) {
        case IN_MOUSE:
            pageByButtons(false);
            break;
        case IN_MOUSEKEY:
        case IN_TOUCHSCREEN:
            pageByButtons(true);
            break;
        case IN_KEYBOARD:
            // Without a hardware keyboard the pages are turned by the buttons; the cursor setting
            // stays as it was.
            if (!displayHasKeyboard())
                _inputDevice._device = IN_INSTRUCT;
            break;
        default:
            break;
        }
        return true;
    }
    case MEM_MOUSE:
        reportWarningText(QStringLiteral("The 'mouse' attribute is obsolete. Use 'inputdevice' instead."));
        return true;
    case MEM_VOICEOVER:
        return parseVoiceOver(value, _voiceOver, _voiceOverSettings);
    case MEM_NEXTLABEL:
        return parseNavigationLabel(value, _nextLabel);
    case MEM_PREVLABEL:
        return parseNavigationLabel(value, _previousLabel);
    // Three attribute names set the one label that the forward button carries on the last page.
    case MEM_LASTLABEL:
    case MEM_FINISH:
    case MEM_FINISHLABEL:
        return parseNavigationLabel(value, _lastLabel);
    case MEM_FONT:
        return parseFontAttribute(value, _font);
    case MEM_FONTSTYLE:
        return parseFontStyleAttribute(_font, this, value);
    case MEM_NAVIGATIONBUTTONFONTSTYLE:
        return parseFontStyleAttribute(_buttonFont, this, value);
    case MEM_SCREENCOLOR:
        return _screenColor.parse(this, value);
    case MEM_TXCOLOR:
        return _textColor.parse(this, value);
    case MEM_TIMEOUT:
        return _timeout.parse(this, value);
    case MEM_WAIT:
        return _wait.parse(this, value);
    case MEM_WINDOWSIZE:
        return parseSizeAttribute(value, _windowWidth, _windowHeight, sizeDefaultUnitFor(type(), command.id));
    default:
        return Element::setAttribute(command);
    }
}

void Instruct::validate()
{
    Element::validate();
    // The listed devices pass; any other device left in the setting is reported as not valid.
    switch (_inputDevice._device) {
    case IN_NONE: case IN_COM: case IN_INSTRUCT: case IN_KEYBOARD: case IN_LPT: case IN_LPTDATA: case IN_XID:
        return;
    default:
        if (Script *script = instructScriptOf(this)) {
            // Element and attribute are set before the error is raised, so that the report is made
            // against this setting.
            script->setCurrentElement(this);
            script->setCurrentAttributeName(QStringLiteral("inputdevice"));
        }
        const int device = _inputDevice._device;
        // The range test guards the name table; a device number outside it is reported with an
        // empty name.
        reportScriptError(ErrNotValidSetting,
                          device >= 0 && device < kInputDeviceCount ? QLatin1String(inputDeviceNames[device]) : QString());
    }
}

int Instruct::toPixels(ScriptExpression &expression, int axis) const
{
    const GraphicsBase *display = GraphicsBase::existingInstance();
    // Axis 0 is the width and 1 the height. Without a display every size is 0.
    return display ? display->expressionToPixels(expression, axis, _monitor) : 0;
}

bool Instruct::getProperty(int propertyId, ScriptValue &value, int index)
{
    const GraphicsBase *display = GraphicsBase::existingInstance();
    switch (propertyId) {
    case PROP_BACKLABEL: value = _previousLabel; return true;
    case PROP_FINISHLABEL: value = _lastLabel; return true;
    case PROP_NEXTLABEL: value = _nextLabel; return true;
    case PROP_FONTHEIGHT: {
        const Script *script = instructScriptOf(this);
        Defaults *defaults = script ? script->defaultsElement() : nullptr;
        // Follows the same choice as showInstructionPages: the element's own font if any part was
        // given, else the font of the defaults.
        if (isFontGiven(_font) || !defaults)
            value = _font.font().height();
        else
            value = defaults->font().evaluate().height();
        return true;
    }
    case PROP_HEIGHT: value = _windowHeight.evaluate(); return true;
    case PROP_WIDTH: value = _windowWidth.evaluate(); return true;
    case PROP_HEIGHTPX: value = qint64(toPixels(_windowHeight, 1)); return true;
    case PROP_WIDTHPX: value = qint64(toPixels(_windowWidth, 0)); return true;
    case PROP_HEIGHTPCT:
    case PROP_WIDTHPCT: {
        const bool height = propertyId == PROP_HEIGHTPCT;
        ScriptExpression &size = height ? _windowHeight : _windowWidth;
        // The stored size may be in any unit, so it is converted along its own axis; with no
        // display the result comes from an empty Measure.
        const Measure pct = display ? display->toPercentMeasure(size.evaluate(), height ? 1 : 0, UNIT_PX, _monitor) : Measure();
        value = qint64(pct.number());
        return true;
    }
    case PROP_SCREENCOLOR: case PROP_TEXTBGCOLOR: value = _screenColor.evaluate(); return true;
    case PROP_TEXTCOLOR: value = _textColor.evaluate(); return true;
    case PROP_SCREENCOLORRED: case PROP_TEXTBGCOLORRED: value = qint64(colorPart(_screenColor.evaluate(), 0)); return true;
    case PROP_SCREENCOLORGREEN: case PROP_TEXTBGCOLORGREEN: value = qint64(colorPart(_screenColor.evaluate(), 1)); return true;
    case PROP_SCREENCOLORBLUE: case PROP_TEXTBGCOLORBLUE: value = qint64(colorPart(_screenColor.evaluate(), 2)); return true;
    case PROP_TEXTCOLORRED: value = qint64(colorPart(_textColor.evaluate(), 0)); return true;
    case PROP_TEXTCOLORGREEN: value = qint64(colorPart(_textColor.evaluate(), 1)); return true;
    case PROP_TEXTCOLORBLUE: value = qint64(colorPart(_textColor.evaluate(), 2)); return true;
    // An unset timeout is returned as an empty value rather than as a number.
    case PROP_TIMEOUT: value = _timeout.isEmpty() ? ScriptValue() : _timeout.evaluate(); return true;
    case PROP_WAIT: value = _wait.evaluate(); return true;
    case PROP_VOICEOVER: value = _voiceOver; return true;
    default: return Element::getProperty(propertyId, value, index);
    }
}

bool Instruct::setProperty(int propertyId, const ScriptValue &value, int index)
{
    const GraphicsBase *display = GraphicsBase::existingInstance();
    // Replaces one channel by evaluating the colour, changing that part and storing the result.
    // The colour is a constant afterwards, even if it was an expression before.
    const auto setPart = [&value](ColorExpression &color, int part) {
        color = ScriptValue(withPart(color.evaluate(), part, int(value.toInteger())));
        return true;
    };
    switch (propertyId) {
    case PROP_BACKLABEL: _previousLabel = value.toString(); return true;
    case PROP_FINISHLABEL: _lastLabel = value.toString(); return true;
    case PROP_NEXTLABEL: _nextLabel = value.toString(); return true;
    case PROP_FONTHEIGHT: {
        Measure height = value.toMeasure();
        // A bare number means points, and point sizes below 6 are raised: 4 becomes 6 pt. Heights
        // in other units pass here, and layoutPages compares them in pixels.
        if (height.unit() == UNIT_NONE)
            height.setUnit(UNIT_PT);
        if (height.unit() == UNIT_PT && height.number() < 6)
            height.setNumber(6);
        return _font.setHeight(ScriptValue(height));
    }
    case PROP_HEIGHT:
    case PROP_WIDTH: {
        Measure size = value.toMeasure();
        // A bare number means pixels, so 400 is stored as 400 px.
        if (size.unit() == UNIT_NONE)
            size.setUnit(UNIT_PX);
        (propertyId == PROP_HEIGHT ? _windowHeight : _windowWidth).setValue(ScriptValue(size));
        return true;
    }
    case PROP_HEIGHTPX: _windowHeight.setValue(ScriptValue(Measure(value.toDouble(), UNIT_PX))); return true;
    case PROP_WIDTHPX: _windowWidth.setValue(ScriptValue(Measure(value.toDouble(), UNIT_PX))); return true;
    case PROP_HEIGHTPCT: _windowHeight.setValue(ScriptValue(Measure(value.toDouble(), UNIT_PCT))); return true;
    case PROP_WIDTHPCT: _windowWidth.setValue(ScriptValue(Measure(value.toDouble(), UNIT_PCT))); return true;
    case PROP_SCREENCOLOR: case PROP_TEXTBGCOLOR: _screenColor = value; return true;
    case PROP_TEXTCOLOR: _textColor = value; return true;
    case PROP_SCREENCOLORRED: case PROP_TEXTBGCOLORRED: return setPart(_screenColor, 0);
    case PROP_SCREENCOLORGREEN: case PROP_TEXTBGCOLORGREEN: return setPart(_screenColor, 1);
    case PROP_SCREENCOLORBLUE: case PROP_TEXTBGCOLORBLUE: return setPart(_screenColor, 2);
    case PROP_TEXTCOLORRED: return setPart(_textColor, 0);
    case PROP_TEXTCOLORGREEN: return setPart(_textColor, 1);
    case PROP_TEXTCOLORBLUE: return setPart(_textColor, 2);
    case PROP_TIMEOUT: _timeout.setValue(value); return true;
    case PROP_WAIT: _wait.setValue(value); return true;
    case PROP_VOICEOVER: _voiceOver = value.toBool(); return true;
    default:
        Q_UNUSED(display)
        return Element::setProperty(propertyId, value, index);
    }
}

// ---- Names ----

QString Instruct::currentPageName() const
{
    // A test page name takes precedence over the real paging state.
    if (_testShowing)
        return _testPage;
    // The range has to be checked because _currentPage equals the list's size once the last page
    // has been passed.
    if (_showing && _pages && _currentPage >= 0 && _currentPage < _pages->size() && _pages->at(_currentPage))
        return _pages->at(_currentPage)->name();
    return typeName();
}

QString Instruct::ownerName() const
{
    if (_testShowing)
        return _testOwner;
    return _owner ? _owner->name() : typeName();
}

bool Instruct::captureScreen()
{
    const Script *script = instructScriptOf(this);
    // Outside the scene-capture mode there is nothing to do, and that counts as success. In that
    // mode a missing display counts as failure.
    if (!script || script->monkeyModeIndex() != RunModeMonkeySceneCapture)
        return true;
    GraphicsBase *display = GraphicsBase::existingInstance();
    return display && display->captureScreen();
}

// ---- Layout ----

void Instruct::layoutPages()
{
    GraphicsBase *display = GraphicsBase::existingInstance();
    const int width = toPixels(_windowWidth, 0);
    const int height = toPixels(_windowHeight, 1);
    if (isFontGiven(_font) && display) {
        // The pixel height of 6 points is worked out once and kept; a negative value means it is
        // not known yet.
        if (_minimumFontPixels < 0)
            _minimumFontPixels = display->measureToPixels(6, 1, UNIT_PT, 0, 0, _monitor).toInt();
        Measure fontHeight = _font.evaluate().height();
        if (fontHeight.unit() == UNIT_NONE)
            fontHeight.setUnit(UNIT_PT);
        const int pixels = display->measureToPixels(fontHeight.number(), 1, fontHeight.unit(), 0, 0, _monitor).toInt();
        // The comparison is in pixels, so a small height in any unit is caught. The replacement is
        // stored in the font itself and stays for later runs.
        if (pixels < _minimumFontPixels)
            _font.setHeight(ScriptValue(Measure(6.0, UNIT_PT)));
    }
    // Space and backspace are used only if no key set exists, so a script's own keys are kept. The
    // names must be set with them, since the labels below quote them.
    if (!_nextKeys) {
        _nextKeys = keySet(this, kSpaceScanCode);
        _nextKeyName = scanCodeToKeyName(kSpaceScanCode);
    }
    if (!_previousKeys) {
        _previousKeys = keySet(this, kBackspaceScanCode);
        _previousKeyName = scanCodeToKeyName(kBackspaceScanCode);
    }
    // Only empty labels are filled. With buttons the text reads as a caption; with other devices
    // it tells which key to press, and the last page names the forward key again.
    if (_inputDevice._device == IN_INSTRUCT) {
        if (_nextLabel.isEmpty())
            _nextLabel = QStringLiteral("Continue");
        if (_previousLabel.isEmpty())
            _previousLabel = QStringLiteral("Previous");
        if (_lastLabel.isEmpty())
            _lastLabel = QStringLiteral("Continue");
    } else {
        if (_nextLabel.isEmpty())
            _nextLabel = QStringLiteral("Press [%1] for next page").arg(_nextKeyName);
        if (_previousLabel.isEmpty())
            _previousLabel = QStringLiteral("Press [%1] for previous page").arg(_previousKeyName);
        if (_lastLabel.isEmpty())
            _lastLabel = QStringLiteral("Press [%1] to continue").arg(_nextKeyName);
    }
    const ZTFont &buttonFont = _buttonFont.evaluate();
    QSize button;
    // The button takes the largest width and the largest height over all three labels, so its size
    // stays the same when the text changes on the last page. Sizes of 80 by 20 and 90 by 18 give
    // 90 by 20.
    for (const QString &label : {_nextLabel, _previousLabel, _lastLabel})
        button = button.expandedTo(measureText(label, buttonFont, _monitor, QSize(), QStyle::CT_PushButton));
    _nextButtonRect = _previousButtonRect = QRect(0, 0, button.width(), button.height());
    const int monitorWidth = display ? display->screenWidth(_monitor) : width;
    const int monitorHeight = display ? display->screenHeight(_monitor) : height;
    const int spacing = monitorHeight / 100;
    // The page is centred by the full height and then ends one spacing short of it. On a 1920 by
    // 1080 monitor, a window of 1824 by 1026 gives a spacing of 10, a page of 1824 by 1016 and an
    // offset of (48, 27).
    QRect page(0, 0, width, height - spacing);
    page.translate((monitorWidth - width) / 2, (monitorHeight - height) / 2);
    if (display)
        display->canvasRectToWindow(page, _monitor);
    _pageRect = page;
}

QString Instruct::buttonText() const
{
    // With three pages, index 2 gets the last label and indexes 0 and 1 the next label.
    const bool last = _pages && _currentPage == _pages->size() - 1;
    return last ? _lastLabel : _nextLabel;
}

// Runs for each page, because the forward text changes on the last page and the back button is
// missing on the first. On devices other than IN_INSTRUCT the buttons are still shown, but set up
// as not interactive, so they serve as labels.
void Instruct::updateButtons()
{
    const bool interactive = _inputDevice._device == IN_INSTRUCT;
    // Instructions belong to no trial, so the key sets are prepared with a null one.
    Trial *trial = nullptr;
    if (_nextKeys)
        _nextKeys->prepare(trial, _inputDevice._device);
    const ZTFont &font = _buttonFont.evaluate();
    const ScriptValue width(Measure(_nextButtonRect.width(), UNIT_PX));
    const ScriptValue height(Measure(_nextButtonRect.height(), UNIT_PX));
    // Both buttons are alike but for their text and the value they post.
    const auto showButton = [&](ZTButton *button, const QString &label, int value) {
        button->setup(_container, width, height, label, font, value, WM_INSTRUCT, _monitor, interactive);
        button->show();
    };
    showButton(_nextButton, buttonText(), kNextValue);
    InputManager *manager = InputManager::instance();
    // Going back needs both an earlier page and a key set that is not empty.
    const bool previousUsable = _currentPage > 0 && _previousKeys && !_previousKeys->isEmpty();
    if (!previousUsable) {
        if (manager)
            manager->setupResponseButtons(_inputDevice._device, _nextKeys, nullptr);
        _previousButton->hide();
        return;
    }
    if (manager) {
        // The manager is set up for one key set at a time. The back keys go first and their
        // buttons are copied out; the forward keys follow, and the two lists are joined, so the
        // focus in force is that of the forward keys.
        manager->setupResponseButtons(_inputDevice._device, _previousKeys, nullptr);
        const QList<ZTKeyButton> previous = manager->responseButtons();
        manager->setupResponseButtons(_inputDevice._device, _nextKeys, nullptr);
        QList<ZTKeyButton> both = manager->responseButtons();
        if (!both.isEmpty() || !previous.isEmpty()) {
            both << previous;
            manager->setResponseButtons(both, manager->responseButtonsFocus());
        }
    }
    showButton(_previousButton, _previousLabel, kPreviousValue);
    _previousKeys->prepare(trial, _inputDevice._device);
}

// ---- Paging ----

bool Instruct::takePageEvent(const QEvent *event)
{
    if (!event)
        return false;
    if (_inputDevice._device == IN_INSTRUCT) {
        // Here only events carrying one of the two button values count; for other devices the key
        // sets decide.
        const auto *z = dynamic_cast<const ZTEvent *>(event);
        if (!z)
            return false;
        if (z->wParam() == kNextValue) {
            ++_currentPage;
            return true;
        }
        // The page test keeps the index from going below 0.
        if (z->wParam() == kPreviousValue && _currentPage > 0) {
            --_currentPage;
            return true;
        }
        return false;
    }
    if (_nextKeys && _nextKeys->matches(event)) {
        ++_currentPage;
        return true;
    }
    if (_currentPage > 0 && _previousKeys && _previousKeys->matches(event)) {
        --_currentPage;
        return true;
    }
    return false;
}

// Returns true once a response has moved the page, and false on abort or timeout. The caller tells
// those two apart by asking for the abort again.
bool Instruct::waitForPageResponse()
{
    const ScriptValue wait = _wait.isEmpty() ? ScriptValue(qint64(300)) : _wait.evaluate();
    waitMsecsProcessingEvents(wait.toInteger());
    InputManager *manager = InputManager::instance();
    // Input that arrived during the wait is dropped, so an early press cannot skip the page. The
    // monkey's response must be made after this, or it could be dropped too.
    if (manager)
        manager->discardPendingInput(_inputDevice);
    Script *script = instructScriptOf(this);
    // The picture is taken before the monkey responds, while this page is still up.
    if (script && script->monkeyModeIndex() == RunModeMonkeySceneCapture)
        captureScreen();
    if (script && script->isMonkeyMode()) {
        if (auto *monkey = dynamic_cast<Monkey *>(script->monkeyElement()))
            monkey->generateResponse(nullptr, _inputDevice._device);
    }
    // Started after the wait, so the page's time limit does not include it.
    const PrecisionTimer stopwatch(true);
    // Sets the flag for the length of the wait and clears it on every way out, including the
    // returns inside the loop.
    struct AwaitingScope {
        bool &flag;
        explicit AwaitingScope(bool &f) : flag(f) { flag = true; }
        ~AwaitingScope() { flag = false; }
    } awaiting(_awaitingPage);
    ++_pageWaitCount;
    for (;;) {
        // A new slot for each round frees the event polled in the round before.
        std::unique_ptr<QEvent> slot;
        bool taken = false;
        switch (_inputDevice._device) {
        case IN_COM:
        case IN_XID:
            if (manager && manager->pollPortByte(slot, _inputDevice._device, _inputDevice._port))
                taken = takePageEvent(slot.get());
            else
                ZTRunLoop::waitForFlag(nullptr, 1);
            break;
        case IN_LPT:
        case IN_LPTDATA:
            if (manager && manager->pollParallelPort(slot, _inputDevice._device, _inputDevice._number, 0xff))
                taken = takePageEvent(slot.get());
            else
                ZTRunLoop::waitForFlag(nullptr, 1);
            break;
        case IN_INSTRUCT:
            if (manager && manager->pollSubType(slot, WM_INSTRUCT, kPollMs, IN_INSTRUCT))
                taken = takePageEvent(slot.get());
            break;
        case IN_KEYBOARD:
            if (manager && manager->pollKeyEvent(slot, kPollMs))
                taken = takePageEvent(slot.get());
            break;
        default:
            ZTRunLoop::waitForFlag(nullptr, 1);
            break;
        }
        // A response counts before abort and timeout are looked at, so one polled just as the time
        // runs out still turns the page.
        if (taken)
            return true;
        if (isAborted(this))
            return false;
        // A limit of 0 means no limit. The test comes after each poll, so a page can stay slightly
        // longer than its timeout.
        if (_pageTimeout > 0 && stopwatch.elapsedWholeMsecs() >= _pageTimeout)
            return false;
    }
}

QEvent *Instruct::generateMonkeyResponse(bool forceNext)
{
    // Only a page that is shown has a response.
    if (!_showing)
        return nullptr;
    const bool instructDevice = _inputDevice._device == IN_INSTRUCT;
    const Script *script = instructScriptOf(this);
    const bool previousUsable = _previousKeys && !_previousKeys->isEmpty();
    // Forward is forced when the caller asks, in scene-capture mode, on the first page and when
    // there are no back keys; in those cases going back would fail or keep the run from advancing.
    // Otherwise the direction is random.
    bool next = forceNext || (script && script->monkeyModeIndex() == RunModeMonkeySceneCapture) || _currentPage == 0 || !previousUsable;
    if (!next) {
        RandomGenerator random;
        next = random.uniform(0, 2) != 0;
    }
    // Builds the same event values as the buttons post, so takePageEvent handles both alike.
    if (instructDevice)
        return new ZTEvent(WM_INSTRUCT, quint64(next ? kNextValue : kPreviousValue), qint64(0));
    ValidResponseValues *keys = next ? _nextKeys : _previousKeys;
    return keys ? keys->pickResponse() : nullptr;
}

// Wraps plain text in a single page and shows it like any other. The local list may be pointed at
// during the show, because the call returns only when the paging is over.
void Instruct::showTextPage(Element *owner, const QString &text)
{
    auto *page = new Page(owner ? static_cast<PropertyBag *>(owner) : this, QStringLiteral("page"), true);  // the script deletes it
    page->parseAttribute(text);
    page->applyAttributes();
    const QList<Element *> pages{page};
    showInstructionPages(owner, pages);
}

// Does nothing for an empty list or an aborted script. Otherwise it sets up the container, runs
// the paging loop and takes everything apart again, so that the container and buttons can be
// reused by the next call.
void Instruct::showInstructionPages(Element *owner, const QList<Element *> &pages)
{
    if (pages.isEmpty() || isAborted(this))
        return;
    // Resets the paging state on every way out. _pages points into the caller's list and must not
    // outlive this call.
    struct ShowingScope {
        Instruct *instruct;
        ~ShowingScope()
        {
            instruct->_showing = false;
            instruct->_pages = nullptr;
            instruct->_owner = nullptr;
        }
    } scope{this};
    _showing = true;
    _owner = owner;
    Script *script = instructScriptOf(this);
    RunWindow::clearAllScreens();
    recordAudit();
    _currentPage = 0;
    _pages = &pages;
    layoutPages();
    // Presses left over from what came before are dropped after this pause, so they do not turn
    // the first page.
    waitMsecsProcessingEvents(300);
    InputManager *manager = InputManager::instance();
    if (manager)
        manager->discardPendingInput(_inputDevice);

    bool anyHtml = false;
    for (Element *page : pages)
        anyHtml = anyHtml || (page && page->type() == IT_HTMLPAGE);
    const bool instructDevice = _inputDevice._device == IN_INSTRUCT;
    // Links in an HTML page need a visible pointer, so a single HTML page in the list turns it on
    // for the whole run, even if the cursor was to be hidden.
    if (g_runLoop)
        g_runLoop->setMouseState(instructDevice || anyHtml, (instructDevice && !_hideCursor) || anyHtml);

    RunWindow *window = RunWindow::forMonitor(_monitor);
    if (!window)
        window = g_runWindow;
    // Built on the first call and kept; later calls only give it a new parent, place and colour.
    if (!_container) {
        _container = new QWidget;
        _container->setObjectName(QStringLiteral("instructControl"));
        _container->setAutoFillBackground(true);
        _layout = new QGridLayout(_container);
        _layout->setObjectName(QStringLiteral("instructControlLayout"));
    }
    QPalette palette = _container->palette();
    palette.setColor(QPalette::Window, _screenColor.evaluate().toQColor());
    _container->setPalette(palette);
    _container->setParent(window ? window->activeControlWidget() : nullptr);
    // Must follow setParent, since Qt moves a widget to (0, 0) of its new parent. setParent also
    // hides the widget, which is why the loop calls show.
    _container->setGeometry(_pageRect);
    // Painting stays off while a page is being built, so that half-built states do not appear; the
    // loop turns it on once the page and buttons are in place.
    _container->setUpdatesEnabled(false);
    // Row 1 holds the back button on the left and the forward button on the right. Adding them to
    // the grid also makes them children of the container.
    _layout->addWidget(_nextButton, 1, 1, Qt::AlignTop | Qt::AlignHCenter);
    _layout->addWidget(_previousButton, 1, 0, Qt::AlignTop | Qt::AlignHCenter);
    if (_voiceOver)
        VoiceOver::instance()->selectVoice(_voiceOverSettings);

    const Defaults *defaults = script ? script->defaultsElement() : nullptr;
    InstructWnd *shownWindow = nullptr;
    QList<InstructWnd *> used;
    // The index is moved by takePageEvent during the wait, or by the timeout step at the end, so
    // the loop can go back as well as forward. With three pages it ends when the index reaches 3.
    while (_currentPage < pages.size()) {
        auto *page = dynamic_cast<Page *>(pages.at(_currentPage));
        if (!page)
            break;
        // Evaluated again for each page, so an expression can give each page its own limit; an
        // empty setting gives 0.
        _pageTimeout = _timeout.isEmpty() ? 0 : _timeout.evaluate().toInteger();
        InstructWnd *pageWindow = page->pageWindow();
        ZTFont font = isFontGiven(_font) || !defaults ? _font.evaluate() : const_cast<Defaults *>(defaults)->font().evaluate();
        // Pages may share one window, so the grid is changed only when the next page uses a
        // different one. The old widget loses its parent so that it does not remain in the
        // container.
        if (pageWindow != shownWindow) {
            if (shownWindow && shownWindow->widget()) {
                _layout->removeWidget(shownWindow->widget());
                shownWindow->widget()->setParent(nullptr);
            }
            shownWindow = pageWindow;
            // Each window is noted once, however often its pages come up, and cleared once at the
            // end.
            if (!used.contains(pageWindow))
                used << pageWindow;
        }
        pageWindow->show(_container, page, _textColor.evaluate(), _screenColor.evaluate(), font);
        // Asked for only after show, because a window such as the HTML one may create its widget
        // there.
        if (QWidget *widget = pageWindow->widget()) {
            if (_layout->indexOf(widget) < 0) {
                // The page spans both button columns and takes the spare height through the row
                // stretch.
                _layout->addWidget(widget, 0, 0, 1, 2);
                _layout->setRowStretch(0, 1);
            }
            qDebug().nospace() << "Instruct widget=" << widget << " sizeHint=" << widget->sizeHint() << " baseSize="
                               << widget->baseSize() << " minimumSize=" << widget->minimumSize() << " maxSize="
                               << widget->maximumSize() << " sizePolicy=" << widget->sizePolicy();
        }
        updateButtons();
        _container->setUpdatesEnabled(true);
        _container->show();
        _container->raise();
        if (_voiceOver)
            VoiceOver::instance()->sayOrQueue(_voiceOverSettings, page->plainText());
        const bool paged = waitForPageResponse();
        // Speech is cut off as soon as the page is left, for whatever reason.
        if (_voiceOver)
            VoiceOver::instance()->stop();
        _container->setUpdatesEnabled(false);
        // Tested before the timeout step, since both cases return false from the wait. Data
        // gathered so far is recorded before leaving the loop.
        if (isAborted(this)) {
            if (DataManager *data = script ? script->dataElement() : nullptr)
                data->recordData();
            break;
        }
        // A page whose time ran out pages forward, as Continue does: it would else be shown
        // again and never end.
        if (!paged)
            ++_currentPage;
    }

    // The page window outlives this run, so its widget is taken out of the container.
    if (shownWindow && shownWindow->widget()) {
        _layout->removeWidget(shownWindow->widget());
        shownWindow->widget()->setParent(nullptr);
    }
    for (InstructWnd *used1 : qAsConst(used))
        used1->clear();
    _container->setUpdatesEnabled(true);
    _container->hide();
    // Removing a widget from a Qt layout does not change its parent, so the buttons are also given
    // a null parent below.
    _layout->removeWidget(_nextButton);
    _layout->removeWidget(_previousButton);
    // The empty list takes the paging keys out of the manager, so they do not act as response
    // buttons afterwards.
    if (manager)
        manager->setResponseButtons({}, false);
    _nextButton->setParent(nullptr);
    _previousButton->setParent(nullptr);
    _container->setParent(nullptr);
}

} // namespace zentrel
