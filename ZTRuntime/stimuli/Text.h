// The text stimulus: items of text measured, laid out in a box that fits them or has the given
// size, justified inside it, drawn once per presentation into a cached frame-buffer surface and
// staged as a sprite; optionally read aloud. Text that looks like rich text is laid out by a
// rich-text control.
#pragma once

#include "values/ScriptExpression.h"
#include "stimuli/VisualStimulus.h"
#include "model/ZTKeywords.h"
#include "media/VoiceOver.h"

#include <QRect>
#include <QSize>

#include <memory>

namespace zentrel {

class ZTTextControl;

class Text : public VisualStimulus
{
public:
    explicit Text(const QString &name);
    ~Text() override;

    void applyDefaults() override;
    bool setAttribute(const AttributeCommand &command) override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    bool prepare() override;
    void releaseImage() override;
    bool cachesImage() const override { return true; }
    bool stage() override;
    bool startOutput() override;
    bool erase() override;
    bool resetLayout() override;
    bool measureContent() override;

    // Draws the text again in the colour (the text colour when it is invalid); the response
    // collector shows a text response in a feedback colour with it.
    bool renderText(const ZTColor &color);

    // Where the text lies inside the box, in box coordinates (the box itself without /width
    // and /height).
    const QRect &textRect() const { return _textRect; }
    const QString &text() const { return _text; }
    ZTTextControl *textControl() const { return _textControl.get(); }
    // Centre 0, left 1, right 2: right or left by the reading direction while /width is unset.
    int effectiveJustification() const;
    // The text's font while any of its parts is set, else the defaults element's.
    const ZTFontBase &effectiveFont();
    bool voiceOver() const { return _voiceOver; }
    const VoiceOverSettings &voiceOverSettings() const { return _voiceOverSettings; }

private:
    bool hasBoxSetting() const { return !_width.isEmpty() || !_height.isEmpty(); }
    bool measure();
    void placeText();
    bool fillAndDraw(const ZTColor &color, const QRect *area);
    bool drawText(const ZTColor &color, const QRect *area);

    std::unique_ptr<ZTTextControl> _textControl;
    QSize _drawnSurfaceSize{-1, -1};
    QRect _textRect;
    ColorExpression _backgroundColor{ZTColor(0xFFFFFFFFu)};
    ColorExpression _textColor{ZTColor(0xFF000000u)};
    FontExpression _font;
    FontExpression _defaultsFont;
    int _hjustify = 0;
    int _vjustify = 2;
    bool _italic = false;
    QString _text;
    bool _voiceOver = false;
    VoiceOverSettings _voiceOverSettings;
};

} // namespace zentrel
