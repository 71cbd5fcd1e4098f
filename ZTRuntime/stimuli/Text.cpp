/*
 * Measures, lays out and draws text into a cached surface and hands that surface to the display.
 * prepare() takes the current item, resetLayout() runs measure() and placeText(), measureContent()
 * draws through fillAndDraw() and drawText(), and updateLayout() converts and clips the rectangles
 * last. stage() reuses the finished surface and draws again only when the display had to create it
 * anew. The steps share _textRect, _screenRect, _sourceRect and _surfaceSize, so their order
 * matters. Rich text takes the same path, with a text control doing the measuring and supplying
 * what is drawn.
 */
#include "stimuli/Text.h"

#include "flow/Defaults.h"
#include "graphics/GraphicsBase.h"
#include "script/Script.h"
#include "model/ZTKeywords.h"
#include "graphics/Graphics.h"
#include "app/QtUtil.h"
#include "media/VoiceOver.h"
#include "questions/ZTTextControl.h"

#include <QTextDocument>

#include <cmath>

namespace zentrel {

namespace {

// Null while no script is current, so callers bring a fallback of their own.
Defaults *scriptDefaults()
{
    Script *script = Script::current();
    return script ? script->defaultsElement() : nullptr;
}

} // namespace

Text::Text(const QString &name) : VisualStimulus(IT_TEXT, name) {}

// Defined here rather than in the header, where ZTTextControl is only declared: the unique_ptr
// needs the complete type to delete it.
Text::~Text() = default;

void Text::applyDefaults()
{
    VisualStimulus::applyDefaults();
    Defaults *defaults = scriptDefaults();
    _textColor = defaults ? defaults->textColor() : ColorExpression(ZTColor(0xFF000000u));
    _backgroundColor = defaults ? defaults->textBackgroundColor() : ColorExpression(ZTColor(0xFFFFFFFFu));
    // Only the value with all four channels zero is replaced: with a screen colour of 0xFF808080
    // it becomes 0x00808080, while a background of 0x00FFFFFF stays as it is.
    if (_backgroundColor.evaluate().argb() == 0) {
        // A transparent background keeps the screen colour's red, green and blue.
        ZTColor screen = defaults ? defaults->_screenColor : ZTColor(0xFFFFFFFFu);
        screen.set(screen.red(), screen.green(), screen.blue(), 0);
        _backgroundColor = ColorExpression(screen);
    }
}

// Not const, because the fallback is copied into _defaultsFont on each call; a later change of the
// defaults element's font is thus picked up. The returned reference may point into that member, so
// it should not be kept across another call.
const ZTFontBase &Text::effectiveFont()
{
    if (!_font.isConstant())
        return _font.evaluate();
    if (Defaults *defaults = scriptDefaults())
        _defaultsFont = defaults->font();
    else
        _defaultsFont.setDefaults();
    return _defaultsFont.evaluate();
}

// The parsed _hjustify counts only once a width is set. Without one, the result is 2 for a
// bidirectional script and 1 otherwise.
int Text::effectiveJustification() const
{
    if (_width.isEmpty())
        return Defaults::isBidirectional(scriptDefaults()) ? 2 : 1;
    return _hjustify;
}

bool Text::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_COLOR:
    case MEM_TXCOLOR:
        return _textColor.parse(this, command.value);
    case MEM_TXBGCOLOR:
        return _backgroundColor.parse(this, command.value);
    case MEM_FONT:
        return parseFontAttribute(command.value, _font);
    case MEM_FONTSTYLE:
        return parseFontStyleAttribute(_font, this, command.value);
    case MEM_ITALIC:
        // The flag is parsed before the font is touched, so a value that fails to parse leaves the
        // font's italic part alone.
        if (!parseBoolAttribute(command.value, _italic))
            return false;
        _font.setItalic(_italic);
        return true;
    case MEM_HJUSTIFY:
    case MEM_VJUSTIFY: {
        bool handled = false;
        return parseTableAttribute(command, command.id == MEM_HJUSTIFY ? _hjustify : _vjustify, handled);
    }
    case MEM_VOICEOVER:
        return parseVoiceOver(command.value, _voiceOver, _voiceOverSettings);
    // Obsolete attributes are warned about and then count as handled, so they never reach the base
    // class.
    case MEM_AREA:
    case MEM_FONTQUALITY:
        reportScriptWarning(ErrObsoleteCommand, command.name);
        return true;
    default:
        return VisualStimulus::setAttribute(command);
    }
}

bool Text::getProperty(int propertyId, ScriptValue &value, int index)
{
    // An empty result means that the id does not belong to this colour and the search goes on; a
    // filled one carries the success or failure to return.
    if (const auto served = _textColor.readProperty(kTextColorProperties, propertyId, value))
        return *served;
    if (const auto served = _backgroundColor.readProperty(kTextBackgroundProperties, propertyId, value))
        return *served;
    switch (propertyId) {
    case PROP_FONTHEIGHT:
        // The height part when set, else what the text's own font record holds.
        value = ScriptValue(_font.evaluate().height());
        return true;
    case PROP_VOICEOVER:
        value = ScriptValue(qint64(_voiceOver ? 1 : 0));
        return true;
    default:
        return VisualStimulus::getProperty(propertyId, value, index);
    }
}

bool Text::setProperty(int propertyId, const ScriptValue &value, int index)
{
    if (const auto served = _textColor.writeProperty(kTextColorProperties, propertyId, value))
        return *served;
    if (const auto served = _backgroundColor.writeProperty(kTextBackgroundProperties, propertyId, value))
        return *served;
    switch (propertyId) {
    case PROP_FONTHEIGHT:
        // The text now has a font of its own, with this height.
        _font.setHeight(value);
        // The new height changes the text's extent. resetLayout() leaves canvas coordinates
        // behind, so updateLayout() has to follow it to convert and clip them.
        resetLayout();
        updateLayout();
        return true;
    case PROP_VOICEOVER:
        _voiceOver = value.toBool();
        return true;
    default:
        return VisualStimulus::setProperty(propertyId, value, index);
    }
}

bool Text::prepare()
{
    if (_prepared || _skip)
        return true;
    if (!VisualStimulus::prepare())
        return false;
    _surfaceSize = QSize(0, 0);
    QString item;
    // When there is no current item, the text of the previous preparation stays in place.
    if (currentItem(item))
        _text = item;
    // The control is created at the first rich item and kept for later ones. For a plain item it
    // is cleared, because measure() and drawText() choose their branch by whether it holds a
    // document.
    if (Qt::mightBeRichText(_text)) {
        if (!_textControl)
            _textControl = std::make_unique<ZTTextControl>();
        _textControl->setText(_text, effectiveFont().toQFont(monitor()),
                              int(toQtHorizontalAlignment(effectiveJustification())), true);
    } else if (_textControl) {
        _textControl->clear();
    }
    // The drawing happens before updateLayout(), which clips _sourceRect to the canvas: the
    // surface receives the whole text, and only the staging uses the clipped part.
    if (!resetLayout() || !measureContent())
        return false;
    updateLayout();
    // The voice is chosen during preparation, so that startOutput() only has to queue the text.
    if (_voiceOver)
        VoiceOver::instance()->selectVoice(_voiceOverSettings);
    return true;
}

bool Text::measure()
{
    QSize limit(0, 0);
    // With one of width and height set, evaluatePixelPoint() uses it for both, so a width of 200
    // pixels alone gives a limit of 200 by 200. With neither, the limit stays 0 by 0.
    if (hasBoxSetting()) {
        const QPoint box = evaluatePixelPoint(_width, _height);
        limit = QSize(box.x(), box.y());
    }
    // An empty text is measured as the digit 0, so it still gets an extent and a surface;
    // drawText() goes on using the real, empty text.
    const QString measured = _text.isEmpty() ? QStringLiteral("0") : _text;
    GraphicsBase *display = GraphicsBase::instance();
    QSize size = limit;
    if (_textControl && _textControl->hasDocument() && !_text.isEmpty()) {
        // The control is first asked for its size at width -1, and asked again at the canvas width
        // only if that result is wider than the canvas.
        size = _textControl->sizeAtWidth(-1);
        const int canvas = display->canvasWidth(monitor());
        if (size.width() > canvas)
            size = _textControl->sizeAtWidth(canvas);
    } else if (!display->calcTextRect(measured, effectiveFont(), effectiveJustification(), size, monitor())) {
        return false;
    }
    _textRect = QRect(0, 0, size.width(), size.height());
    return true;
}

// Without a box the screen rectangle takes the text's size and _textRect becomes a copy of it.
// With a box, layout() places the box and _textRect is then relative to the box's top left corner.
void Text::placeText()
{
    const int w = _textRect.width();
    const int h = _textRect.height();
    if (!hasBoxSetting()) {
        layout(QSize(w, h));
        _textRect = _screenRect;
    } else {
        const QPoint box = evaluatePixelPoint(_width, _height);
        layout(QSize(box.x(), box.y()));
        const int boxWidth = _screenRect.width();
        const int boxHeight = _screenRect.height();
        int left = 1;
        const int justification = effectiveJustification();
        // In a box 200 wide, a text 60 wide starts at 70 when centred and at 1 when left
        // justified. Right justified it starts at 200 - 2 - 59 = 139 and ends at 198, which leaves
        // one free column on the right, as the left case does on its side.
        if (justification == 0)
            left = int(roundHalfUp((boxWidth - w) / 2.0));
        else if (justification == 2)
            left = boxWidth - 2 - (w - 1);
        int top = 0;
        // Code 0 puts the text at the bottom, 1 in the middle and any other at the top: in a box
        // 100 high, a text 20 high starts at 80, 40 or 0.
        if (_vjustify == 0)
            top = boxHeight - h;
        else if (_vjustify == 1)
            top = int(roundHalfUp((boxHeight - h) / 2.0));
        _textRect = QRect(left, top, w, h);
        // A text wider or taller than its box widens the box to the text's far edge.
        const int right = _textRect.right();
        if (right > boxWidth)
            _screenRect.setRight(_screenRect.left() + right - 1);
        const int bottom = _textRect.bottom();
        if (bottom > boxHeight)
            _screenRect.setBottom(_screenRect.top() + bottom - 1);
    }
    _surfaceSize = _screenRect.size();
    _sourceRect = QRect(0, 0, _surfaceSize.width(), _surfaceSize.height());
}

bool Text::resetLayout()
{
    if (!measure())
        return false;
    placeText();
    return true;
}

bool Text::drawText(const ZTColor &color, const QRect *area)
{
    Graphics *display = Graphics::instance();
    if (!display)
        return false;
    // The surface was filled with the background just before: filling the text area again would
    // blend a half-transparent background twice.
    const ZTColor background = _backgroundColor.evaluate();
    const bool transparent = true;
    if (_textControl && _textControl->hasDocument())
        return display->stageText(*_textControl, color, background, transparent, _sourceRect, area, _surface,
                                  monitor());
    return display->stageText(_text, color, background, transparent, effectiveJustification(), effectiveFont(),
                              _sourceRect, area, Defaults::isBidirectional(scriptDefaults()), _surface, monitor());
}

bool Text::fillAndDraw(const ZTColor &color, const QRect *area)
{
    GraphicsBase *display = GraphicsBase::instance();
    if (!display->fillSurface(_surface, _backgroundColor.evaluate(), monitor()))
        return false;
    // Kept apart from _surfaceSize, which each preparation resets, so that measureContent() can
    // tell whether the cached surface still has the right size.
    _drawnSurfaceSize = _surfaceSize;
    return drawText(color, area);
}

bool Text::measureContent()
{
    const ZTFontBase &font = effectiveFont();
    // Nothing can be drawn into an empty area or with a font of height zero. That is no failure:
    // stage() skips a text that has no surface.
    if (_sourceRect.width() <= 0 || _sourceRect.height() <= 0)
        return true;
    if (!font.isUnset() && font.height().number() == 0)
        return true;
    GraphicsBase *display = GraphicsBase::instance();
    // A surface of the right size is filled and drawn again in place; any other is released before
    // a new one is created.
    if (!_surface || _surfaceSize != _drawnSurfaceSize) {
        display->releaseSurface(_surface);
        _surface = 0;
        if (!display->createFramebufferSurface(_surfaceSize, _surface, &_surfaceStorage, monitor(),
                                               GraphicsBase::SharedMultisample))
            return false;
        markSurfaceUsed();
    }
    const QRect area = _textRect;
    return fillAndDraw(_textColor.evaluate(), hasBoxSetting() ? &area : nullptr);
}

bool Text::stage()
{
    if (!_prepared || _skip || !_surface)
        return true;
    const ZTColor background = _backgroundColor.evaluate();
    const bool transparent = background.alpha() == 0;
    // Rotation and scale are read before the animations run, so whatever these change in them
    // shows at the next staging.
    const double r = rotation();
    const double s = effectiveScale();
    if (!VisualStimulus::stage() || !applyAnimations(false))
        return false;
    GraphicsBase *display = GraphicsBase::instance();
    bool created = false;
    if (!display->ensureFramebufferSurface(_surfaceSize, _surface, &_surfaceStorage, &created, monitor(),
                                           GraphicsBase::SharedMultisample))
        return false;
    // A surface created here has no text in it yet and must be filled before it is staged.
    if (created) {
        const QRect area = _textRect;
        if (!fillAndDraw(_textColor.evaluate(), hasBoxSetting() ? &area : nullptr))
            return false;
    }
    if (!display->stage(_screenRect, _surface, _sourceRect, r, s, transparent, 0, monitor(), motionKind(), this))
        return false;
    updateTransformedBounds(r, s);
    return true;
}

bool Text::startOutput()
{
    // Speech begins with the output and not with the staging, and only for a text that was really
    // presented.
    if (_presented && !_skip && _voiceOver)
        VoiceOver::instance()->sayOrQueue(_voiceOverSettings, _text);
    return VisualStimulus::startOutput();
}

bool Text::erase()
{
    // With erasing switched off, the speech is left to run on as well.
    if (_eraseSetting == 0 || !_presented)
        return true;
    if (_voiceOver)
        VoiceOver::instance()->stop();
    return VisualStimulus::erase();
}

void Text::releaseImage()
{
    // A size of -1 by -1 equals no real surface size, not even the 0 by 0 that the base sets, so
    // the next measureContent() has to create a surface.
    _drawnSurfaceSize = QSize(-1, -1);
    VisualStimulus::releaseImage();
}

// Changes only the surface and stages nothing. The stored text colour is untouched, so the next
// fillAndDraw() brings it back.
bool Text::renderText(const ZTColor &color)
{
    GraphicsBase *display = GraphicsBase::instance();
    bool created = false;
    if (!display->ensureFramebufferSurface(_surfaceSize, _surface, &_surfaceStorage, &created, monitor(),
                                           GraphicsBase::SharedMultisample))
        return false;
    if (!display->fillSurface(_surface, _backgroundColor.evaluate(), monitor()))
        return false;
    const QRect area = _sourceRect;
    return drawText(color.isValid() ? color : _textColor.evaluate(), hasBoxSetting() ? &area : nullptr);
}

} // namespace zentrel
