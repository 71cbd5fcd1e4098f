/*
 * Converts between bytes and Unicode for two kinds of encoding, both carried by Qt's codecs: a
 * Windows code page is found through a table from its number to a codec name, any other encoding
 * by its MIB number. decode and encode choose the path by the entry's kind; the code-page path
 * replaces what it cannot map, while the other reports it as a failure. canDecode runs both in
 * turn and compares the bytes. The codec is looked up again for each conversion and stays Qt's
 * property.
 */
#include "platform/TextCodecs.h"

#include <QTextCodec>

namespace zentrel {

namespace {

// The description becomes the entry's name in windowsCodePages; the codec name serves for lookups
// alone.
struct CodePageRow {
    int codePage;
    const char *description;
    const char *qtCodecName;
};

// The code pages Windows reports as valid, by the Qt codec that converts the same way. The ANSI
// pages come first: a search through the list takes the first page that fits.
const CodePageRow kCodePages[] = {
    {1252, "Western European (Windows)", "windows-1252"},
    {1250, "Central European (Windows)", "windows-1250"},
    {1251, "Cyrillic (Windows)", "windows-1251"},
    {1253, "Greek (Windows)", "windows-1253"},
    {1254, "Turkish (Windows)", "windows-1254"},
    {1255, "Hebrew (Windows)", "windows-1255"},
    {1256, "Arabic (Windows)", "windows-1256"},
    {1257, "Baltic (Windows)", "windows-1257"},
    {1258, "Vietnamese (Windows)", "windows-1258"},
    {874, "Thai (Windows)", "TIS-620"},
    {932, "Japanese (Shift-JIS)", "Shift_JIS"},
    {936, "Chinese Simplified (GB2312)", "GBK"},
    {949, "Korean", "windows-949"},
    {950, "Chinese Traditional (Big5)", "Big5"},
    {65001, "Unicode (UTF-8)", "UTF-8"},
    {28591, "Western European (ISO)", "ISO-8859-1"},
    {28592, "Central European (ISO)", "ISO-8859-2"},
    {28593, "Latin 3 (ISO)", "ISO-8859-3"},
    {28594, "Baltic (ISO)", "ISO-8859-4"},
    {28595, "Cyrillic (ISO)", "ISO-8859-5"},
    {28596, "Arabic (ISO)", "ISO-8859-6"},
    {28597, "Greek (ISO)", "ISO-8859-7"},
    {28598, "Hebrew (ISO-Visual)", "ISO-8859-8"},
    {28599, "Turkish (ISO)", "ISO-8859-9"},
    {28603, "Estonian (ISO)", "ISO-8859-13"},
    {28605, "Latin 9 (ISO)", "ISO-8859-15"},
    {20866, "Cyrillic (KOI8-R)", "KOI8-R"},
    {21866, "Cyrillic (KOI8-U)", "KOI8-U"},
    {10000, "Western European (Mac)", "macintosh"},
    {51932, "Japanese (EUC)", "EUC-JP"},
    {50220, "Japanese (JIS)", "ISO-2022-JP"},
    {54936, "Chinese Simplified (GB18030)", "GB18030"},
    {437, "OEM United States", "IBM437"},
    {850, "Western European (DOS)", "IBM850"},
    {852, "Central European (DOS)", "IBM852"},
    {855, "OEM Cyrillic", "IBM855"},
    {857, "Turkish (DOS)", "IBM857"},
    {860, "Portuguese (DOS)", "IBM860"},
    {861, "Icelandic (DOS)", "IBM861"},
    {862, "Hebrew (DOS)", "IBM862"},
    {863, "French Canadian (DOS)", "IBM863"},
    {864, "Arabic (864)", "IBM864"},
    {865, "Nordic (DOS)", "IBM865"},
    {866, "Cyrillic (DOS)", "IBM866"},
    {869, "Greek, Modern (DOS)", "IBM869"},
    {775, "Baltic (DOS)", "IBM775"},
};

// Null both for a number outside the table and for a listed page whose codec this Qt lacks, so
// callers need one test.
QTextCodec *codecForCodePage(int codePage)
{
    for (const CodePageRow &row : kCodePages) {
        if (row.codePage == codePage)
            return QTextCodec::codecForName(row.qtCodecName);
    }
    return nullptr;
}

QTextCodec *codecFor(const TextCodecInfo &info)
{
    return info.isWindowsCodePage() ? codecForCodePage(info._number) : QTextCodec::codecForMib(info._number);
}

} // namespace

// Takes _number for a code page whatever _kind says; decode therefore sends only code-page entries
// here.
bool TextCodecInfo::toUnicode(const QByteArray &bytes, QString &text) const
{
    text.clear();
    // Empty input is settled first, because further down an empty result means failure.
    if (bytes.isEmpty())
        return true;
    const QTextCodec *codec = codecForCodePage(_number);
    if (!codec)
        return false;
    text = codec->toUnicode(bytes);
    return !text.isEmpty();
}

// The counterpart of toUnicode, with the same rules: empty text succeeds, and the output is
// cleared even when the call fails.
bool TextCodecInfo::fromUnicode(const QString &text, QByteArray &bytes) const
{
    bytes.clear();
    if (text.isEmpty())
        return true;
    const QTextCodec *codec = codecForCodePage(_number);
    if (!codec)
        return false;
    bytes = codec->fromUnicode(text);
    return !bytes.isEmpty();
}

// How strict this is depends on the kind. A code page fails when it has no codec or yields
// nothing; a Qt codec also fails on a single invalid character, though text then still holds what
// was converted.
bool TextCodecInfo::decode(const QByteArray &bytes, QString &text) const
{
    if (isWindowsCodePage())
        return toUnicode(bytes, text);
    text.clear();
    const QTextCodec *codec = codecFor(*this);
    if (!codec)
        return false;
    QTextCodec::ConverterState state;
    text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0;
}

bool TextCodecInfo::encode(const QString &text, QByteArray &bytes) const
{
    if (isWindowsCodePage())
        return fromUnicode(text, bytes);
    bytes.clear();
    const QTextCodec *codec = codecFor(*this);
    if (!codec)
        return false;
    // A fresh state makes the Unicode codecs write their byte-order mark in front.
    QTextCodec::ConverterState state;
    bytes = codec->fromUnicode(text.constData(), text.size(), &state);
    return state.invalidChars == 0;
}

// Decoding alone does not settle it, since a code page replaces bytes it cannot map and still
// succeeds. Encoding the text again shows the loss, as the replacement does not come back as the
// original byte.
bool TextCodecInfo::canDecode(const QByteArray &bytes) const
{
    const int n = bytes.size();
    if (n == 0)
        return true;
    QString text;
    if (!decode(bytes, text))
        return false;
    QByteArray encoded;
    if (!encode(text, encoded))
        return false;
    const int m = encoded.size();
    // Only the common length is compared. Eight bytes that come back as five give k = 5, which is
    // not below 8 - 4, so the last five are compared; had three come back, 3 < 4 refuses them.
    const int k = qMin(n, m);
    // Up to four bytes may be missing: room for a byte-order mark that decoding dropped.
    if (k < n - 4)
        return false;
    // Comparing the ends lets a byte-order mark at the front of either side pass.
    return bytes.right(k) == encoded.right(k);
}

// The codec must not be null. The number is taken from the caller, not asked of the codec, and has
// to be one under which Qt finds it, since later conversions look the codec up by it.
TextCodecInfo TextCodecInfo::fromQtCodec(const QTextCodec *codec, int mib)
{
    TextCodecInfo info;
    info._kind = QtCodec;
    info._number = mib;
    info._name = QString::fromLatin1(codec->name());
    const QList<QByteArray> aliases = codec->aliases();
    for (const QByteArray &alias : aliases)
        info._aliases << QString::fromLatin1(alias);
    return info;
}

// The list is built at the first call in the table's order and kept for the life of the program,
// so the reference stays valid.
const QList<TextCodecInfo> &windowsCodePages()
{
    static QList<TextCodecInfo> pages;
    if (pages.isEmpty()) {
        for (const CodePageRow &row : kCodePages) {
            // A page without a codec in this Qt is left out, so that callers are not offered an
            // encoding whose every conversion would fail.
            if (!QTextCodec::codecForName(row.qtCodecName))
                continue;
            TextCodecInfo info;
            info._kind = TextCodecInfo::WindowsCodePage;
            info._number = row.codePage;
            info._name = QLatin1String(row.description);
            pages << info;
        }
    }
    return pages;
}

} // namespace zentrel
