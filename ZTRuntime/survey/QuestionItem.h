// First form: drawing, the answer widgets and the run are still missing; the settings that every
// item of a survey page shares are read.
// The common part of the items of a survey page: caption texts and their fonts, placement, the
// response sets (valid, correct, default and simulated answers), whether an answer is required
// and the slider's labels.
#pragma once

#include "Element.h"
#include "ScriptExpression.h"

#include <QStringList>

namespace zentrel {

class CorrectResponseValues;
class List;
class ValidResponseValues;

namespace survey {

class QuestionItem : public Element
{
public:
    QuestionItem(int type, const QString &name) : Element(type, name) {}
    // A question another element makes for itself (the "other" text box of a buttons item).
    QuestionItem(int type, PropertyBag *parent, const QString &name, bool owned) : Element(type, parent, name, owned) {}

    // Reads the shared settings; the keyword and text tables read the rest of the type's
    // attributes.
    bool setAttribute(const AttributeCommand &command) override;

    const QString &caption() const { return _caption; }
    void setCaption(const QString &caption) { _caption = caption; }
    const QString &subcaption() const { return _subcaption; }
    ValidResponseValues *validResponses() const { return _validResponses; }
    CorrectResponseValues *correctResponses() const { return _correctResponses; }
    List *monkeyResponses() const { return _monkeyResponses; }
    const QStringList &labels() const { return _labels; }
    const ScriptExpression &positionX() const { return _x; }
    const ScriptExpression &positionY() const { return _y; }
    const ScriptExpression &width() const { return _width; }
    const ScriptExpression &height() const { return _height; }
    const ScriptExpression &rangeMinimum() const { return _minimum; }
    const ScriptExpression &rangeMaximum() const { return _maximum; }
    // The second size pair of the type (/listsize, /slidersize or /textboxsize).
    const ScriptExpression &partWidth() const { return _partWidth; }
    const ScriptExpression &partHeight() const { return _partHeight; }
    const ScriptExpression &defaultResponse() const { return _defaultResponse; }
    const ScriptExpression &required() const { return _required; }
    const FontExpression &captionFont() const { return _captionFont; }
    const FontExpression &responseFont() const { return _responseFont; }
    const FontExpression &subcaptionFont() const { return _subcaptionFont; }
    const ColorExpression &textColor() const { return _textColor; }

private:
    QString _caption;
    QString _subcaption;
    ValidResponseValues *_validResponses = nullptr;      // owned by the script
    CorrectResponseValues *_correctResponses = nullptr;  // owned by the script
    List *_monkeyResponses = nullptr;                    // owned by the script
    QStringList _labels;
    ScriptExpression _x;
    ScriptExpression _y;
    ScriptExpression _width;
    ScriptExpression _height;
    ScriptExpression _minimum;
    ScriptExpression _maximum;
    ScriptExpression _partWidth;
    ScriptExpression _partHeight;
    ScriptExpression _defaultResponse;
    ScriptExpression _required{ScriptValue(qint64(1))};  // required unless the script says otherwise
    FontExpression _captionFont;
    FontExpression _responseFont;
    FontExpression _subcaptionFont;
    ColorExpression _textColor;  // unset until /txcolor is given
};

} // namespace survey
} // namespace zentrel
