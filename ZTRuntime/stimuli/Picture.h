// The picture stimulus: image items loaded into the display's image cache, drawn from a texture
// surface that is never larger than the file's pixels and stretched to the asked size.
#pragma once

#include "values/ScriptExpression.h"
#include "stimuli/VisualStimulus.h"
#include "model/ZTKeywords.h"

#include <QSize>
#include <QString>

namespace zentrel {

class Picture : public VisualStimulus
{
public:
    explicit Picture(const QString &name) : VisualStimulus(IT_PICTURE, name) {}
    // The picture of an image item, owned by the item.
    Picture(PropertyBag *parent, const QString &name) : VisualStimulus(IT_PICTURE, parent, name, true) {}

    bool setAttribute(const AttributeCommand &command) override;
    void validate() override;
    bool prepare() override;
    void releaseImage() override;
    bool cachesImage() const override { return true; }
    bool stage() override;
    void preloadItems() override;
    bool measureContent() override;

    const QString &currentPath() const { return _itemPath; }
    bool usesTransparentColor() const { return _useTransparentColor; }

private:
    bool failInitialize();

    ColorExpression _transparentColor{ZTColor(0u)};
    bool _useTransparentColor = false;
    QString _itemPath;
    QSize _cachedSurfaceSize{-1, -1};
    QString _cachedSurfacePath;
};

} // namespace zentrel
