/*
 * Couples a survey item to a TextboxControl that it owns and passes itself to as the validating
 * owner. Attributes and properties are kept as expressions, and layoutCaption evaluates them when
 * it sets up the edit. Answers are read from the edit while it exists and from _cachedResponse
 * afterwards. isValidResponse applies the item's own limits before it hands over to the base
 * class.
 */
#include "questions/survey/TextboxItem.h"

#include "flow/List.h"
#include "input/ResponseValues.h"

#include <QBoxLayout>
#include <QWidget>

namespace zentrel {
namespace survey {

TextboxItem::TextboxItem(const QString &name) : SurveyItem(IT_TEXTBOX, name) { construct(); }

TextboxItem::TextboxItem(PropertyBag *parent, const QString &name, bool owned)
    : SurveyItem(IT_TEXTBOX, parent, name, owned)
{
    construct();
}

// Shared by both constructors. The control only stores the pointer here, and later calls
// validateInput through it when editing ends.
void TextboxItem::construct() { _control = std::make_unique<TextboxControl>(this); }

TextboxItem::~TextboxItem() = default;

bool TextboxItem::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    // One mask value fills both the patterns and the keyboard type that layoutCaption passes on as
    // input hints.
    case MEM_MASK: return parseMaskAttribute(command.value, _mask, _keyboardType);
    case MEM_MINCHARS: return _minimumCharacters.parse(this, trimBlanks(command.value));
    case MEM_MAXCHARS: return _maximumCharacters.parse(this, trimBlanks(command.value));
    case MEM_MULTILINE: {
        bool handled = false;
        int flag = -1;
        const bool ok = parseTableAttribute(command, flag, handled);
        // A value that fails to parse leaves the earlier mode in place.
        if (ok)
            _multiLine = flag == 1;
        return ok;
    }
    default: return SurveyItem::setAttribute(command);
    }
}

void TextboxItem::validate()
{
    SurveyItem::validate();
}

// The control is set up before the base class lays out the caption, and the edit joins the item's
// box after it. An embedded item stops before that last step, since its button item places the
// edit.
void TextboxItem::layoutCaption()
{
    // Without a mask the empty expression gives setup nothing to build a validator from.
    const QRegExp pattern = _mask.isEmpty() ? QRegExp() : _mask.first();
    ScriptExpression width = _pairs._partWidth.isEmpty() ? _defaultWidth : _pairs._partWidth;
    ScriptExpression height = _pairs._partHeight;
    const ScriptValue maxChars = _maximumCharacters.isEmpty() ? ScriptValue() : _maximumCharacters.evaluate();
    _control->setup(_frame, width.evaluate(), height.isEmpty() ? ScriptValue() : height.evaluate(), _multiLine,
                    responseFont().evaluate(), pattern, _defaultResponse.text(), maxChars, _monitor, _keyboardType);
    SurveyItem::layoutCaption();
    if (_embedded)
        return;
    QWidget *edit = _control->editWidget();
    if (!edit)
        return;
    if (_orientation == 0) {
        _itemBox->addWidget(edit, 0, Qt::AlignLeft | Qt::AlignBottom);
        _itemBox->addStretch();
    } else {
        _itemBox->addWidget(edit, 0, Qt::AlignLeft);
    }
}

void TextboxItem::removeWidgets()
{
    if (!_laidOut)
        return;
    // The flag lasts for one layout: unless setEmbedded is called again, the next layoutCaption
    // puts the edit into this item's own box.
    _embedded = false;
    SurveyItem::removeWidgets();
}

// Once the edit is gone the last cached text stays, so response can still answer after the widgets
// are removed.
void TextboxItem::cacheResponses()
{
    if (_control->editWidget())
        _cachedResponse = _control->text();
}

QString TextboxItem::response(int index)
{
    Q_UNUSED(index)
    cacheResponses();
    return _cachedResponse;
}

void TextboxItem::setResponse(int column, const QString &text)
{
    Q_UNUSED(column)
    _control->setText(text);
    // Cached as well, because the control drops the text when it has no edit.
    _cachedResponse = text;
}

void TextboxItem::setFocus() { _control->focusEdit(); }

void TextboxItem::setEditEnabled(bool enabled)
{
    if (QWidget *edit = _control->editWidget())
        edit->setEnabled(enabled);
}

void TextboxItem::generateMonkeyResponse()
{
    QString value;
    // The fixed word stands in when no value could be drawn.
    if (!drawMonkeyValue(value))
        value = QStringLiteral("monkey");
    setResponse(0, value);
}

// The tests run from cheap exits to the base rule, and the first failure decides. An empty answer
// passes at once if the item is not required or its valid responses accept none; otherwise it goes
// through the tests below.
bool TextboxItem::isValidResponse()
{
    const QString r = response(0);
    if (r.isEmpty() && (!isRequired() || _validResponses->acceptsNoResponse()))
        return true;
    // One matching pattern is enough, but it has to cover the whole answer: [0-9]+ refuses "12a".
    if (!_mask.isEmpty()) {
        bool matched = false;
        for (const QRegExp &pattern : qAsConst(_mask))
            matched = matched || pattern.exactMatch(r);
        if (!matched)
            return false;
    }
    // The range counts only when both bounds are set, and both are inclusive. With 1 and 10, "10"
    // passes while "10.5" and "ten" fail.
    if (!_pairs._minimum.isEmpty() && !_pairs._maximum.isEmpty()) {
        bool number = false;
        const double value = r.toDouble(&number);
        if (!number || value < _pairs._minimum.evaluate().toDouble() || value > _pairs._maximum.evaluate().toDouble())
            return false;
    }
    // size() counts UTF-16 units, so a character outside the basic plane counts as two. Both
    // length limits are inclusive: a minimum of 3 refuses "ab" and takes "abc".
    if (!_minimumCharacters.isEmpty() && r.size() < _minimumCharacters.evaluate().toInteger())
        return false;
    if (!_maximumCharacters.isEmpty() && r.size() > _maximumCharacters.evaluate().toInteger())
        return false;
    return SurveyItem::isValidResponse();
}

bool TextboxItem::getProperty(int propertyId, ScriptValue &value, int index)
{
    const auto read = [&value](ScriptExpression &expression) {
        value = expression.isEmpty() ? ScriptValue() : expression.evaluate();
        return true;
    };
    switch (propertyId) {
    case PROP_DEFAULTRESPONSE: return read(_defaultResponse);
    case PROP_MAXCHARS: return read(_maximumCharacters);
    case PROP_MINCHARS: return read(_minimumCharacters);
    case PROP_MAXVALUE: return read(_pairs._maximum);
    case PROP_MINVALUE: return read(_pairs._minimum);
    case PROP_TEXTBOXHEIGHT:
        if (!_pairs._partHeight.isEmpty())
            return read(_pairs._partHeight);
        // With no height set, the edit's present height in pixels is reported; without an edit the
        // value stays as the caller passed it.
        if (QWidget *edit = _control->editWidget())
            value = qint64(edit->height());
        return true;
    case PROP_TEXTBOXWIDTH:
        return read(_pairs._partWidth.isEmpty() ? _defaultWidth : _pairs._partWidth);
    default: return SurveyItem::getProperty(propertyId, value, index);
    }
}

// Only the expressions change here. An edit already on screen keeps its size, text and limit until
// layoutCaption runs setup again, while isValidResponse uses new limits at once.
bool TextboxItem::setProperty(int propertyId, const ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_DEFAULTRESPONSE: _defaultResponse.setValue(value); return true;
    case PROP_MAXCHARS: _maximumCharacters.setValue(value); return true;
    case PROP_MINCHARS: _minimumCharacters.setValue(value); return true;
    case PROP_MAXVALUE: _pairs._maximum.setValue(value); return true;
    case PROP_MINVALUE: _pairs._minimum.setValue(value); return true;
    case PROP_TEXTBOXHEIGHT: _pairs._partHeight.setValue(value); return true;
    case PROP_TEXTBOXWIDTH: _pairs._partWidth.setValue(value); return true;
    default: return SurveyItem::setProperty(propertyId, value, index);
    }
}

} // namespace survey
} // namespace zentrel
