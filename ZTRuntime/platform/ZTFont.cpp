/*
 * Builds a Qt font lazily from the inherited settings and caches it with the pixel height it was
 * made for. Copying and assigning drop the cached object, so a pointer obtained earlier from the
 * assigned font is no longer valid.
 */
#include "platform/ZTFont.h"

#include <cstdlib>

namespace zentrel {

namespace {

// The platform's font descriptions keep at most 31 characters of a face name.
constexpr int kFaceNameLimit = 31;

} // namespace

ZTFont::ZTFont(const ZTFontBase &base) : ZTFontBase(base) {}

ZTFont::ZTFont(const ZTFont &other) : ZTFontBase(other) { initCopy(other); }

ZTFont &ZTFont::operator=(const ZTFont &other)
{
    if (this != &other) {
        ZTFontBase::operator=(other);
        initCopy(other);
    }
    return *this;
}

ZTFont &ZTFont::operator=(const ZTFontBase &base)
{
    ZTFontBase::operator=(base);
    _hFont.reset();
    _hFontHeight = 0;
    return *this;
}

ZTFont::~ZTFont() = default;

void ZTFont::initCopy(const ZTFont &other)
{
    _hFont.reset();
    _hFontHeight = other._hFontHeight;
}

const QFont *ZTFont::handle(int monitor)
{
    if (isUnset())
        return nullptr;
    // The same settings can give another height on another monitor, so the height is compared as
    // well as the change flag.
    const int h = int(height().toPixels(1, monitor, UNIT_PCT).number());
    if (isChanged() || h != _hFontHeight)
        _hFont.reset();
    _hFontHeight = h;
    if (_hFont)
        return _hFont.get();
    auto font = std::make_unique<QFont>(toQFont(monitor));
    font->setFamily(faceName().left(kFaceNameLimit));
    // QFont accepts only pixel sizes above 0: -16 becomes 16, and 0 becomes 1.
    font->setPixelSize(qMax(1, std::abs(h)));
    _hFont = std::move(font);
    markUnchanged();
    return _hFont.get();
}

} // namespace zentrel
