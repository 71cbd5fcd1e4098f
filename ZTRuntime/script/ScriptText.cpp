/*
 * Decodes bytes by trying codecs in a chosen order, and strips comments and manual sections from
 * text. decodeText() takes a row of the mode table and stops at the first codec that accepts the
 * bytes, falling back to the full codec list where the row allows it. The codec records are built
 * on first use and then shared by reference. extractUserManual() is a separate single pass over
 * decoded text, steered by four flags.
 */
#include "script/ScriptText.h"

#include "platform/Settings.h"

#include <QTextCodec>

namespace zentrel {

namespace {

// A record by a MIB number that finds the codec again: a few ICU codecs report none of their own.
TextCodecInfo recordOf(const QTextCodec *codec)
{
    if (!codec)
        return TextCodecInfo();
    int mib = codec->mibEnum();
    // The reported number is kept only if looking it up leads back to this same codec. Otherwise
    // the listed numbers are searched for one that does; if none does, the reported number stays.
    if (QTextCodec::codecForMib(mib) != codec) {
        const QList<int> mibs = QTextCodec::availableMibs();
        for (int candidate : mibs) {
            if (QTextCodec::codecForMib(candidate) == codec) {
                mib = candidate;
                break;
            }
        }
    }
    return TextCodecInfo::fromQtCodec(codec, mib);
}

// The codecs are held as functions, not records, so the system code page is looked up only when a
// mode that uses it runs.
struct DecodeMode {
    const TextCodecInfo &(*first)();
    const TextCodecInfo &(*second)();  // null: none
    bool searchAll;
};

// The row index is the mode number callers pass to decodeText(), so rows must not be reordered.
const DecodeMode kDecodeModes[] = {
    {utf8TextCodecInfo, nullptr, false},
    {localeTextCodecInfo, nullptr, false},
    {utf8TextCodecInfo, localeTextCodecInfo, true},
    {localeTextCodecInfo, nullptr, true},
    {localeTextCodecInfo, utf8TextCodecInfo, true},
};
constexpr int kDecodeModeCount = int(sizeof kDecodeModes / sizeof kDecodeModes[0]);

bool decodeWith(const TextCodecInfo &info, const QByteArray &bytes, QString &text)
{
    // A record without a name is refused before its codec is asked. The text is written only on
    // success, so a failed try leaves nothing for the next one to clear.
    if (info._name.isEmpty() || !info.canDecode(bytes))
        return false;
    info.decode(bytes, text);
    return true;
}

// Whether the characters from position i, lower-cased, are the (lower-case) tag.
bool tagAt(const QString &text, int i, QLatin1String tag)
{
    // This check keeps text.at() below in range when the text ends inside a possible tag.
    if (text.size() - i < tag.size())
        return false;
    for (int j = 0; j < tag.size(); ++j) {
        if (text.at(i + j).toLower() != QLatin1Char(tag.at(j)))
            return false;
    }
    return true;
}

} // namespace

const TextCodecInfo &utf8TextCodecInfo()
{
    static const TextCodecInfo info = recordOf(QTextCodec::codecForName("UTF-8"));
    return info;
}

const TextCodecInfo &localeTextCodecInfo()
{
    static const TextCodecInfo info = [] {
        const QByteArray name = settingValue(SettingKey::SystemCodePage).toString().toLatin1();
        const QTextCodec *codec = QTextCodec::codecForName(name);
        // A setting that names no known codec falls back to the setting's default. If that is
        // unknown too, recordOf() turns the null into an empty record.
        if (!codec)
            codec = QTextCodec::codecForName(settingDefault(SettingKey::SystemCodePage).toString().toLatin1());
        return recordOf(codec);
    }();
    return info;
}

const QList<TextCodecInfo> &availableTextCodecs()
{
    // The order matters: the full search in decodeText() takes the first match, so Windows code
    // pages win over Qt's own codecs.
    static const QList<TextCodecInfo> codecs = [] {
        QList<TextCodecInfo> list = windowsCodePages();
        const QList<int> mibs = QTextCodec::availableMibs();
        for (int mib : mibs) {
            if (const QTextCodec *codec = QTextCodec::codecForMib(mib))
                list << TextCodecInfo::fromQtCodec(codec, mib);
        }
        return list;
    }();
    return codecs;
}

QList<TextCodecInfo> decodersFor(const QByteArray &bytes)
{
    QList<TextCodecInfo> result;
    for (const TextCodecInfo &info : availableTextCodecs()) {
        if (info.canDecode(bytes))
            result << info;
    }
    return result;
}

bool decodeText(const QByteArray &bytes, QString &text, int mode)
{
    text.clear();
    // An unknown mode fails with the text already emptied, before the table is indexed.
    if (mode < 0 || mode >= kDecodeModeCount)
        return false;
    const DecodeMode &m = kDecodeModes[mode];
    if (decodeWith(m.first(), bytes, text))
        return true;
    if (m.second && decodeWith(m.second(), bytes, text))
        return true;
    if (m.searchAll) {
        for (const TextCodecInfo &info : availableTextCodecs()) {
            if (decodeWith(info, bytes, text))
                return true;
        }
    }
    text.clear();
    return false;
}

QString extractUserManual(const QString &text, QVector<int> *droppedLineFeeds)
{
    static const QLatin1String kOpenTag("<usermanual>");
    static const QLatin1String kCloseTag("</usermanual>");

    QString result;
    result.reserve(text.size());
    // True only for the character right after an unpaired "~"; in "~~" the second one cancels the
    // first. The "~" characters themselves stay in the result.
    bool escaped = false;
    // Line ends do not reset this, so a string may run over several lines.
    bool inString = false;
    bool inManual = false;
    bool inComment = false;
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case '~':
            escaped = !escaped;
            break;
        case '"':
            // A quote in a comment is comment text: counting it would carry a string past the
            // line and swallow the script's elements behind it.
            if (!escaped && !inManual && !inComment)
                inString = !inString;
            break;
        case '<':
            // The tags are found anywhere, strings and comments included.
            if (inManual && tagAt(text, i, kCloseTag)) {
                // inComment is left alone: if the manual was opened inside a line comment and no
                // line end came since, the comment goes on after the closing tag.
                inManual = inString = escaped = false;
                // One less than the tag's length, because the loop's own ++i takes the last step;
                // continue keeps the tag out of the result.
                i += kCloseTag.size() - 1;
                continue;
            }
            if (!inManual && tagAt(text, i, kOpenTag)) {
                inManual = true;
                inString = escaped = false;
                i += kOpenTag.size() - 1;
                continue;
            }
            break;
        case '/':
            // Two slashes inside a string or after "~" are ordinary text, and inside a manual they
            // must not start a comment that would outlive the closing tag.
            if (!inManual && !inComment && !inString && !escaped && i + 1 < n
                && text.at(i + 1) == QLatin1Char('/')) {
                inComment = true;
                ++i;
                continue;
            }
            break;
        case '\n':
            // The comment ends before the copy step below, so its line feed is kept: "a//x", line
            // feed, "b" keeps two lines. After "~" the comment runs on into the next line.
            if (!escaped)
                inComment = false;
            break;
        case '\r':
            if (!escaped) {
                inComment = false;
            } else if (i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) {
                // "~" before CR LF continues the line: the line feed goes with the carriage return.
                if (!inComment && !inManual)
                    result += c;
                // Taken after the carriage return was copied: "a~" CR LF "b" becomes "a~" CR "b"
                // with position 3 recorded, the index of "b". Positions are appended; the caller's
                // list is not cleared first.
                if (droppedLineFeeds)
                    droppedLineFeeds->append(result.size());
                escaped = false;
                ++i;
                continue;
            }
            break;
        default:
            break;
        }
        // The escape lasts for one character, so anything but "~" ends it.
        if (c != QLatin1Char('~'))
            escaped = false;
        if (!inComment && !inManual)
            result += c;
        else if (c == QLatin1Char('\n') && droppedLineFeeds)
            droppedLineFeeds->append(result.size());
    }
    return result;
}

} // namespace zentrel
