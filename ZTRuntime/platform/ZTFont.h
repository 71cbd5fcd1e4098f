// A font value for widgets and stimuli that also keeps a system font object for one monitor's
// pixel height. Nothing draws with the platform's own font API here: the object is a Qt font.
#pragma once

#include "graphics/ZTFontBase.h"

#include <QFont>

#include <memory>

namespace zentrel {

class ZTFont : public ZTFontBase
{
public:
    ZTFont() = default;
    explicit ZTFont(const ZTFontBase &base);
    // The settings and the height travel; the object does not: each copy makes its own.
    ZTFont(const ZTFont &other);
    ZTFont &operator=(const ZTFont &other);
    ZTFont &operator=(const ZTFontBase &base);
    ~ZTFont() override;

    // Null for unset settings; one object per pixel height, replaced when the settings or the
    // height change. The pointer lives until the next call or the font's end.
    const QFont *handle(int monitor);
    int handleHeight() const { return _hFontHeight; }

private:
    void initCopy(const ZTFont &other);

    std::unique_ptr<QFont> _hFont;
    int _hFontHeight = 0;
};

} // namespace zentrel
