// The shape stimulus: a filled circle, rectangle or triangle of one colour, drawn from a texture
// surface the display renders for its size and colour.
#pragma once

#include "values/ScriptExpression.h"
#include "stimuli/VisualStimulus.h"
#include "model/ZTKeywords.h"

namespace zentrel {

class Shape : public VisualStimulus
{
public:
    enum SHAPE { Circle = 0, Rectangle = 1, Triangle = 2 };

    explicit Shape(const QString &name);
    // A shape another element makes and draws into (a trial's /draw).
    Shape(PropertyBag *parent, const QString &name, bool owned);

    void applyDefaults() override;
    bool setAttribute(const AttributeCommand &command) override;
    void validate() override;
    int itemCount() const override { return 1; }
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    bool prepare() override;
    void releaseImage() override;
    bool cachesImage() const override { return true; }
    bool stage() override;
    bool containsPoint(const QPoint &point, int monitorIndex) const override;
    void randomPoint(QPoint &point) const override;
    bool measureContent() override;

    int shapeKind() const { return _shapeKind; }
    ColorExpression &color() { return _color; }

private:
    ColorExpression _color{ZTColor(0xFF000000u)};
    int _shapeKind = Rectangle;
    QSize _cachedSize{-1, -1};
    ZTColor _cachedColor;
};

} // namespace zentrel
