// A value of an attribute or property that may depend on the run: a ScriptValue that may carry
// a parsed expression tree, evaluated again on every read; without a tree a plain constant.
// Copies share the tree, which belongs to the Script current at the parse; every use of a tree
// first checks that its Script still holds it, so a copy that outlives the Script is harmless.
#pragma once

#include "values/ScriptValue.h"
#include "platform/ZTFont.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace zentrel {

class Element;
class ExpressionCache;
class ExpressionNode;
class ExpressionParser;
class PropertyBag;

class ScriptExpression
{
public:
    ScriptExpression() = default;
    ScriptExpression(const ScriptValue &value) : _value(value) {}
    ScriptExpression(ExpressionNode *tree, PropertyBag *owner);

    // Owner, tree and value are replaced; the variables stay. With quiet nothing is reported.
    bool parse(PropertyBag *owner, const QString &text, bool quiet = false);
    // The held value for a constant; after a failed evaluation the shared empty value.
    const ScriptValue &evaluate();
    // Out gets the value; false on failure, reported unless quiet.
    bool execute(ScriptValue &out, bool quiet = false);
    // For the effects only; failures are reported like those of evaluate.
    void executeDiscard();
    QString text() const;
    bool isEmpty() const;
    void setValue(const ScriptValue &value);
    void reset();

    // Axis -1 gives the value as an integer; 0 horizontal, 1 vertical.
    int toPixels(int axis, int monitor, int defaultUnit);
    int toPercent(int axis, int monitor, int defaultUnit);

    ExpressionNode *addVariable(const QString &name);
    ExpressionNode *findVariable(const QString &name) const;
    // The elements the tree names, each once; start null walks the whole tree.
    void collectElements(QList<PropertyBag *> &elements, QList<ExpressionNode *> &visited,
                         ExpressionNode *start = nullptr) const;

    // An expression of one statement of this one's tree: same owner and variables; a constant
    // node gives a constant.
    ScriptExpression part(ExpressionNode *node) const;

    const ScriptValue &value() const { return _value; }
    // Null once the Script that held the tree has freed it.
    ExpressionNode *tree() const { return isTreeAlive() ? _tree : nullptr; }
    bool hasTree() const { return _tree != nullptr; }
    PropertyBag *owner() const { return _owner; }

    // The one process-wide empty value returned for a failed evaluation; never changed.
    static const ScriptValue &sharedEmptyValue();

private:
    friend class ExpressionParser;
    void setTree(ExpressionNode *tree);
    bool isTreeAlive() const { return _tree && _alive && *_alive; }
    // False (after reporting 89) for a tree whose Script is gone.
    bool checkAlive(bool quiet) const;
    void report(int code) const;
    void report(int code, const QString &text) const;
    // Computes the tree into out and reports, unless quiet, its failure or else the first
    // failure an assignment in it replaced by the empty value. Returns the tree's code.
    int run(ScriptValue &out, bool quiet);

    ScriptValue _value;
    ExpressionNode *_tree = nullptr;              // belongs to the Script that parsed it
    QHash<QString, ExpressionNode *> _variables;  // the locals declared with var
    PropertyBag *_owner = nullptr;                // reports evaluation errors; not owned
    std::shared_ptr<const bool> _alive;           // the Script's token: true while it holds the tree
};

void executeExpressionList(const QList<ScriptExpression *> &expressions);

// The "<%" ... "%>" parts of an item text, parsed into the table under their lower-cased text;
// false (error 25) at the first part that does not parse.
bool parseItemTextExpressions(PropertyBag *owner, const QString &text, ExpressionCache &table);

// A colour setting: a colour, one expression for the whole colour, or red, green, blue and
// alpha parts that are each an expression.
// The ids under which an element serves one colour as properties: the whole colour, then its
// red, green and blue components.
struct ColorPropertyIds
{
    int color;
    int red;
    int green;
    int blue;

    bool contains(int propertyId) const
    {
        return propertyId == color || propertyId == red || propertyId == green || propertyId == blue;
    }
};

class ColorExpression
{
public:
    ColorExpression() = default;
    ColorExpression(const ZTColor &color);
    ColorExpression &operator=(const ScriptValue &value);

    bool parse(PropertyBag *owner, const QString &text);
    const ZTColor &evaluate();
    ZTColor value() { return evaluate(); }
    bool isUnset() const { return _unset; }
    const ZTColor &color() const { return _color; }

    bool setRed(const ScriptValue &value);
    bool setGreen(const ScriptValue &value);
    bool setBlue(const ScriptValue &value);
    bool setAlpha(const ScriptValue &value);

    // A read or write through one of the four properties of `ids`: the read's or write's
    // answer; nothing for any other property, which leaves the value and the colour alone.
    std::optional<bool> readProperty(const ColorPropertyIds &ids, int propertyId, ScriptValue &value);
    std::optional<bool> writeProperty(const ColorPropertyIds &ids, int propertyId, const ScriptValue &value);
    static std::optional<bool> readProperty(const ZTColor &color, const ColorPropertyIds &ids, int propertyId,
                                            ScriptValue &value);

private:
    ZTColor _color;
    ScriptExpression _red;
    ScriptExpression _green;
    ScriptExpression _blue;
    ScriptExpression _alpha;
    ScriptExpression _whole;
    bool _unset = true;
};

// A font setting whose parts are each an expression, applied when the font is read.
class FontExpression
{
public:
    FontExpression() = default;
    FontExpression(const FontExpression &other);
    FontExpression &operator=(const FontExpression &other);

    const ZTFont &evaluate();
    bool isConstant() const;
    bool setHeight(const ScriptValue &value);
    void setItalic(bool on);
    void setDefaults();
    const ZTFont &font() const { return _font; }
    // Any of the eight parts is set.
    bool hasParts() const { return !isConstant(); }

private:
    friend class Element;
    void copyParts(const FontExpression &other);

    ZTFont _font;
    ScriptExpression _height;
    ScriptExpression _faceName;
    ScriptExpression _italic;
    ScriptExpression _weight;
    ScriptExpression _charSet;
    ScriptExpression _pitchAndFamily;
    ScriptExpression _underline;
    ScriptExpression _strikeOut;
};

} // namespace zentrel
