/*
 * Evaluates settings that hold either a constant or an expression tree, and assembles colours and
 * fonts from such settings. A read of a tree first checks the token of the Script that holds it;
 * run then computes the tree and sends failures to the owner, or to the general error call when
 * there is none. Colours and fonts evaluate the parts that are set and write the results into a
 * stored colour or font, so a part that is not set leaves the earlier setting in force.
 */
#include "values/ScriptExpression.h"

#include "model/AttributeSyntax.h"
#include "model/Element.h"
#include "values/ExpressionNode.h"
#include "values/ExpressionParser.h"
#include "script/Notification.h"
#include "model/PropertyBag.h"
#include "script/Script.h"

namespace zentrel {

namespace {

// The C++ remainder keeps the sign of the dividend, hence the added 256: -1 becomes 255, 256
// becomes 0 and 300 becomes 44.
int channel(qint64 n)
{
    // Into 0 to 255 also for negative parts, so no part spills into the next channel.
    return int(((n % 256) + 256) % 256);
}

} // namespace

ScriptExpression::ScriptExpression(ExpressionNode *tree, PropertyBag *owner) : _owner(owner)
{
    setTree(tree);
}

void ScriptExpression::setTree(ExpressionNode *tree)
{
    _tree = tree;
    _alive.reset();
    // The token comes from the Script current at this moment. Without a current Script it stays
    // null, and the tree counts as gone from the start.
    if (tree) {
        if (Script *script = Script::current())
            _alive = script->expressionToken();
    }
}

// Also false when there is no tree at all, so callers deal with constants first; otherwise a plain
// constant would be reported as a null pointer.
bool ScriptExpression::checkAlive(bool quiet) const
{
    if (isTreeAlive())
        return true;
    if (!quiet)
        raiseError(ErrNullPointer, QString());
    return false;
}

void ScriptExpression::report(int code) const { report(code, _tree->sourceText()); }

void ScriptExpression::report(int code, const QString &text) const
{
    if (_owner)
        _owner->reportScriptError(code, text);
    else
        raiseError(code, text);
}

// Needs a tree that checkAlive has accepted, since it is used here without a test.
int ScriptExpression::run(ScriptValue &out, bool quiet)
{
    // A named expression read inside this evaluation runs and reports on its own.
    const ExpressionNode::DroppedFailure outer = ExpressionNode::exchangeDroppedFailure({0, nullptr});
    const int code = _tree->evaluate(out);
    // Takes the failure recorded during this evaluation and puts the outer one back in one step.
    // This must come before the quiet return, or a quiet inner evaluation would lose the record of
    // the one around it.
    const ExpressionNode::DroppedFailure dropped = ExpressionNode::exchangeDroppedFailure(outer);
    if (quiet)
        return code;
    // ErrReturned counts as success, here as in the callers, so what is left to report is a
    // failure that an assignment swallowed.
    if (code == 0 || code == ErrReturned) {
        if (dropped.assignment)
            report(dropped.code, dropped.assignment->sourceText());
    } else if (!(code == ErrInfiniteRecursion && ExpressionNode::isUnwinding())) {
        // An evaluation that went too deep is reported once, by the outermost one.
        report(code);
    }
    return code;
}

bool ScriptExpression::parse(PropertyBag *owner, const QString &text, bool quiet)
{
    _owner = owner;
    // The former tree and value go before the parser gets this object, so a failed parse cannot
    // leave the earlier expression in force.
    setTree(nullptr);
    _value.clear();
    ExpressionParser *parser = ExpressionParser::instance();
    if (quiet)
        parser->setQuiet(true);
    const int code = parser->parse(this, text, owner);
    // The parser is shared, so leaving it quiet would silence the parses that follow.
    if (quiet)
        parser->setQuiet(false);
    return code == 0;
}

// The result is computed into _value and returned by reference, so a later evaluate, setValue,
// parse or reset on this object changes what the caller sees. Copy the value to keep it.
const ScriptValue &ScriptExpression::evaluate()
{
    if (!_tree)
        return _value;
    if (!checkAlive(false))
        return sharedEmptyValue();
    const int code = run(_value, false);
    if (code == 0 || code == ErrReturned)
        return _value;
    return sharedEmptyValue();
}

// Unlike evaluate, this writes a tree's result to out and leaves _value alone. When the tree's
// Script is gone, out is not touched.
bool ScriptExpression::execute(ScriptValue &out, bool quiet)
{
    if (!_tree) {
        out = _value;
        return true;
    }
    if (!checkAlive(quiet))
        return false;
    const int code = run(out, quiet);
    return code == 0 || code == ErrReturned;
}

void ScriptExpression::executeDiscard()
{
    // A constant has no effects to run, and a tree whose Script is gone is skipped silently; a
    // failure during the evaluation itself is still reported.
    if (!_tree || !checkAlive(true))
        return;
    ScriptValue discarded;
    run(discarded, false);
}

// Null entries are skipped, and a failing expression does not stop those after it.
void executeExpressionList(const QList<ScriptExpression *> &expressions)
{
    for (ScriptExpression *expression : expressions) {
        if (expression)
            expression->executeDiscard();
    }
}

QString ScriptExpression::text() const
{
    if (!_tree)
        return _value.toString();
    if (!checkAlive(false))
        return QString();
    return _tree->sourceText();
}

// Judged without evaluating: a tree makes the expression non-empty even if it would yield an empty
// value or its Script is gone.
bool ScriptExpression::isEmpty() const { return !_tree && _value.isNull(); }

void ScriptExpression::setValue(const ScriptValue &value)
{
    // The tree has to go, or the next evaluate would overwrite the new value with the tree's
    // result.
    setTree(nullptr);
    _value = value;
}

void ScriptExpression::reset()
{
    setTree(nullptr);
    _value.clear();
    // This sets reset apart from setValue and parse, which keep the variables.
    _variables.clear();
}

int ScriptExpression::toPixels(int axis, int monitor, int defaultUnit)
{
    const ScriptValue &value = evaluate();
    if (axis == -1)
        return int(value.toInteger());
    // The fraction is cut, not rounded: 12.9 pixels give 12.
    return value.toPixels(axis, monitor, defaultUnit).toInt();
}

int ScriptExpression::toPercent(int axis, int monitor, int defaultUnit)
{
    const ScriptValue &value = evaluate();
    if (axis == -1)
        return int(value.toInteger());
    return value.toPercent(axis, monitor, defaultUnit).toInt();
}

ExpressionNode *ScriptExpression::addVariable(const QString &name)
{
    ExpressionNode *node = ExpressionNode::create(ExpressionNode::Variable, name);
    // A second variable of the same name replaces the first in the table. When no node could be
    // made, the table stays as it was and the caller gets null.
    if (node)
        _variables.insert(name, node);
    return node;
}

ExpressionNode *ScriptExpression::findVariable(const QString &name) const { return _variables.value(name, nullptr); }

// A null node gives an empty expression that still has the owner and the variables.
ScriptExpression ScriptExpression::part(ExpressionNode *node) const
{
    ScriptExpression expression;
    expression._owner = _owner;
    expression._variables = _variables;
    if (node && node->isConstant()) {
        expression._value = node->value();
    } else if (node) {
        expression._tree = node;
        // The token is copied instead of fetched through setTree, because the Script current now
        // need not be the one that holds this tree.
        expression._alive = _alive;
    }
    return expression;
}

void ScriptExpression::collectElements(QList<PropertyBag *> &elements, QList<ExpressionNode *> &visited,
                                       ExpressionNode *start) const
{
    // Only the outermost call comes without a start; it empties visited, while elements is left as
    // passed in, so results of several expressions can be gathered in one list.
    if (!start) {
        visited.clear();
        if (!_tree || !checkAlive(false))
            return;
        start = _tree;
    }
    // A node reached by two paths is walked once, and a cycle would end here.
    if (visited.contains(start))
        return;
    visited.append(start);
    if (start->kind() == ExpressionNode::ElementConstant) {
        PropertyBag *element = start->value().toElement();
        if (element && !elements.contains(element))
            elements.append(element);
    }
    for (int i = 0; i < start->childCount(); ++i)
        collectElements(elements, visited, start->child(i));
}

const ScriptValue &ScriptExpression::sharedEmptyValue()
{
    static const ScriptValue empty;
    return empty;
}

// Scans from left to right: in «a <%b%> c» the opening mark is at 2 and the closing one at 5, so
// «b» is parsed and the scan goes on at 7. Parts entered before a failing one stay in the table.
bool parseItemTextExpressions(PropertyBag *owner, const QString &text, ExpressionCache &table)
{
    int position = 0;
    while (position < text.size()) {
        const int open = text.indexOf(QLatin1String("<%"), position);
        if (open < 0)
            break;
        // Searching behind the opening mark keeps the percent sign of «<%>» from serving as both
        // opening and closing.
        const int close = text.indexOf(QLatin1String("%>"), open + 2);
        if (close < 0)
            break;
        const QString expressionText = trimBlanks(text.mid(open + 2, close - open - 2));
        position = close + 2;
        if (expressionText.isEmpty())
            break;
        ScriptExpression expression;
        if (!expression.parse(owner, expressionText)) {
            if (owner)
                owner->reportScriptError(ErrInvalidSyntax, expressionText);
            return false;
        }
        // A lookup has to trim and lower-case its text in the same way to find the entry.
        table.insert(expressionText.toLower(), expression);
    }
    return true;
}

ColorExpression::ColorExpression(const ZTColor &color) : _color(color), _unset(false) {}

ColorExpression &ColorExpression::operator=(const ScriptValue &value)
{
    _color = value.toColor();
    // The parts take precedence over _color in evaluate, so one left behind would override the
    // colour just assigned.
    for (ScriptExpression *part : {&_red, &_green, &_blue, &_alpha, &_whole})
        part->reset();
    _unset = false;
    return *this;
}

bool ColorExpression::parse(PropertyBag *owner, const QString &text)
{
    QString t = trimBlanks(text);
    const bool parenthesized = t.startsWith(QLatin1Char('('));
    // Brackets are added so that both spellings pass through the same splitter: «red» becomes
    // «(red)», a list of one item.
    if (!parenthesized)
        t = QLatin1Char('(') + t + QLatin1Char(')');
    QStringList items;
    int end = -1;
    if (!splitParenthesizedList(owner, t, items, &end))
        return false;
    // Text behind the parts is named; the colour is still taken.
    if (parenthesized)
        checkValueRest(dynamic_cast<Element *>(owner), t, end, -1);
    if (items.size() == 1) {
        ZTColor color;
        // A literal colour is tried first and needs no tree; assigning a fresh object also drops
        // the parts of an earlier setting. Other text becomes the expression for the whole colour.
        if (ZTColor::parse(items.first(), color)) {
            *this = ColorExpression(color);
            return true;
        }
        return _whole.parse(owner, items.first());
    }
    if (items.size() == 3 || items.size() == 4) {
        ScriptExpression *parts[] = {&_red, &_green, &_blue, &_alpha};
        for (int i = 0; i < items.size(); ++i) {
            // Stops at the first component that does not parse; the ones before it have already
            // been replaced.
            if (!parts[i]->parse(owner, items.at(i)))
                return false;
        }
        _unset = false;
        return true;
    }
    // Another number of items, such as two, is reported but still answers true, and the stored
    // colour does not change.
    if (owner)
        owner->reportScriptError(ErrNotValidSetting, t);
    _unset = false;
    return true;
}

// An expression for the whole colour wins over the components, and these count only when red,
// green and blue are all set. Otherwise the stored colour is the base.
const ZTColor &ColorExpression::evaluate()
{
    if (!_whole.isEmpty()) {
        _color.setFromValue(_whole.evaluate());
    } else if (!_red.isEmpty() && !_green.isEmpty() && !_blue.isEmpty()) {
        // A missing alpha means opaque, 255.
        const qint64 alpha = _alpha.isEmpty() ? 255 : _alpha.evaluate().toInteger();
        const qint64 blue = _blue.evaluate().toInteger();
        const qint64 green = _green.evaluate().toInteger();
        const qint64 red = _red.evaluate().toInteger();
        _color.set(channel(red), channel(green), channel(blue), channel(alpha));
    }
    // Stands outside the branches so that an alpha also applies to a whole or a stored colour.
    if (!_alpha.isEmpty())
        _color.setAlpha(_alpha.evaluate());
    return _color;
}

// Evaluation uses a component only once the other two are set as well and no whole expression
// exists.
bool ColorExpression::setRed(const ScriptValue &value)
{
    _red.setValue(value);
    _unset = false;
    return true;
}

bool ColorExpression::setGreen(const ScriptValue &value)
{
    _green.setValue(value);
    _unset = false;
    return true;
}

bool ColorExpression::setBlue(const ScriptValue &value)
{
    _blue.setValue(value);
    _unset = false;
    return true;
}

bool ColorExpression::setAlpha(const ScriptValue &value)
{
    _alpha.setValue(value);
    _unset = false;
    return true;
}

std::optional<bool> ColorExpression::readProperty(const ColorPropertyIds &ids, int propertyId, ScriptValue &value)
{
    // Tested before evaluating, so asking for an unrelated property runs no expression and reports
    // no error.
    if (!ids.contains(propertyId))
        return std::nullopt;
    return readProperty(evaluate(), ids, propertyId, value);
}

std::optional<bool> ColorExpression::readProperty(const ZTColor &color, const ColorPropertyIds &ids, int propertyId,
                                                  ScriptValue &value)
{
    if (propertyId == ids.color) {
        value = ScriptValue(color);
        return true;
    }
    if (propertyId == ids.red)
        return color.redToValue(value);
    if (propertyId == ids.green)
        return color.greenToValue(value);
    if (propertyId == ids.blue)
        return color.blueToValue(value);
    return std::nullopt;
}

std::optional<bool> ColorExpression::writeProperty(const ColorPropertyIds &ids, int propertyId,
                                                   const ScriptValue &value)
{
    if (propertyId == ids.color) {
        *this = value;
        return true;
    }
    if (propertyId == ids.red)
        return setRed(value);
    if (propertyId == ids.green)
        return setGreen(value);
    if (propertyId == ids.blue)
        return setBlue(value);
    return std::nullopt;
}

// Takes over the font as well as the parts, unlike the assignment.
FontExpression::FontExpression(const FontExpression &other) : _font(other._font) { copyParts(other); }

FontExpression &FontExpression::operator=(const FontExpression &other)
{
    // The target keeps its own font settings; the next evaluation applies the copied parts.
    if (this != &other)
        copyParts(other);
    return *this;
}

// A part added to the class must also be handled here, in evaluate and in isConstant.
void FontExpression::copyParts(const FontExpression &other)
{
    _height = other._height;
    _faceName = other._faceName;
    _italic = other._italic;
    _weight = other._weight;
    _charSet = other._charSet;
    _pitchAndFamily = other._pitchAndFamily;
    _underline = other._underline;
    _strikeOut = other._strikeOut;
}

const ZTFont &FontExpression::evaluate()
{
    if (!_height.isEmpty())
        _font.setHeight(_height.evaluate().toMeasure());
    if (!_charSet.isEmpty())
        _font.setCharSet(int(_charSet.evaluate().toInteger()));
    if (!_faceName.isEmpty())
        _font.setFaceName(_faceName.evaluate().toString());
    if (!_italic.isEmpty())
        _font.setItalic(_italic.evaluate().toBool());
    if (!_pitchAndFamily.isEmpty())
        _font.setPitchAndFamily(int(_pitchAndFamily.evaluate().toInteger()));
    if (!_strikeOut.isEmpty())
        _font.setStrikeOut(_strikeOut.evaluate().toBool());
    if (!_underline.isEmpty())
        _font.setUnderline(_underline.evaluate().toBool());
    if (!_weight.isEmpty()) {
        // A truth value or a weight on the 100 to 900 scale.
        const qint64 weight = _weight.evaluate().toInteger();
        // So 0 gives 400, 1 gives 700, and 600 passes unchanged.
        _font.setWeight(weight == 0 ? 400 : weight == 1 ? 700 : int(weight));
    }
    return _font;
}

// True only when none of the parts is set; a part holding a plain constant already makes this
// false.
bool FontExpression::isConstant() const
{
    for (const ScriptExpression *part :
         {&_height, &_faceName, &_italic, &_weight, &_charSet, &_pitchAndFamily, &_underline, &_strikeOut}) {
        if (!part->isEmpty())
            return false;
    }
    return true;
}

bool FontExpression::setHeight(const ScriptValue &value)
{
    // Stored twice on purpose: the part keeps the next evaluate from bringing back an older
    // height, and the font itself serves readers of font(), which does not evaluate.
    _height.setValue(value);
    _font.setHeight(value.toMeasure());
    return true;
}

void FontExpression::setItalic(bool on)
{
    _italic.setValue(ScriptValue(int(on)));
    _font.setItalic(on);
}

// Fills the parts only, so font() shows these defaults after the next evaluate, not before.
void FontExpression::setDefaults()
{
    _faceName.setValue(QStringLiteral("Arial"));
    _height.setValue(Measure(-16.0, UNIT_PT));
    _weight.setValue(qint64(400));
    _pitchAndFamily.setValue(qint64(0));
}

} // namespace zentrel
