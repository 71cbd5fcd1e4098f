// libFuzzer target for the outside bytes a script file brings: decoding in every mode, comment
// and user-manual stripping of the text, gzip inflation, and the element scans: tag scan, the
// command scan of each element, and every attribute-value reader on each command's value.
// The first byte picks how the rest becomes text: even as UTF-8, odd as raw UTF-16 code units
// (so lone surrogates and 0x85 reach the scanners).
#include "model/AttributeSyntax.h"
#include "model/Element.h"
#include "script/Notification.h"
#include "script/Script.h"
#include "script/ScriptText.h"
#include "model/TagScanner.h"
#include "script/Util.h"
#include "model/ZTKeywords.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

using namespace zentrel;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Positions are -1 or within the text.
void requirePosition(int position, const QString &text)
{
    require(position >= -1 && position <= text.size());
}

// Runs every reader over each value it is handed.
class FuzzElement : public Element
{
public:
    FuzzElement(int type, const QString &name) : Element(type, name) {}

    bool setAttribute(const AttributeCommand &command) override
    {
        const QString &v = command.value;
        for (int start : {-1, 0, int(v.size() / 2), int(v.size())}) {
            QString token;
            requirePosition(skipBlanks(v, start), v);
            requirePosition(skipSeparators(v, start), v);
            requirePosition(tokenEnd(v, start), v);
            requirePosition(nextToken(v, start, token), v);
            int integer = 0;
            double real = 0;
            requirePosition(readInteger(v, start, integer), v);
            requirePosition(readIntegerInBase(v, start, integer, 16), v);
            requirePosition(readReal(v, start, real), v);
            requirePosition(nextQuotedText(v, start, token), v);
            requirePosition(indexAfter(v, start, QStringLiteral("of")), v);
            requirePosition(takeUpTo(v, start, QStringLiteral("="), token), v);
            requirePosition(takeTrimmedUpTo(v, start, QStringLiteral(";"), token), v);
            requirePosition(findUnescaped(v, start, QLatin1Char('<')), v);
            requirePosition(findUnquoted(v, start, QLatin1Char(',')), v);
            requirePosition(findUnquotedAfter(v, start, QLatin1Char(')')), v);
            requirePosition(findUnquotedOutsideInline(v, start, QLatin1Char('"')), v);
            nextSlashCommand(v, start, v.size(), token);
            QString quoted;
            requirePosition(readQuotedString(v, start, quoted), v);
            checkValueRest(this, v, start, start);
        }
        QStringList items;
        splitParenthesizedList(this, v, items);
        for (const QString &item : qAsConst(items))
            require(item.size() <= v.size());
        ScriptExpression expression;
        parseBracketedExpression(this, v, expression);
        QList<ScriptExpression> values;
        parseBracketedValueList(this, v, values);
        parseExpressionAttribute(values, v);
        hasInlineExpressions(v);
        QString expanded;
        require(expandInlineExpressions(v, expanded, expressionCache()) == expanded.size());
        return Element::setAttribute(command);
    }
};

QString textOf(const uint8_t *data, size_t size)
{
    if (size == 0)
        return QString();
    const char *rest = reinterpret_cast<const char *>(data + 1);
    const int restSize = int(size - 1);
    if ((data[0] & 1) == 0)
        return QString::fromUtf8(rest, restSize);
    return QString(reinterpret_cast<const QChar *>(rest), restSize / 2);
}

void scanElements(const QString &text)
{
    Script script;
    script.setBuilding(true);
    int position = 0;
    int elements = 0;
    while (elements < 1000) {
        int type = -1;
        QString name;
        const int behind = findElementOpenTag(text, position, type, name);
        require(behind == -1 || (behind > position && behind <= text.size()));
        if (behind < 0)
            break;
        require(type >= 0 && type < kTypeCount);
        // Made as the factory would; the Script owns and deletes it.
        auto *element = new FuzzElement(type, name);
        ++elements;
        int tagStart = -1;
        const int close = findElementCloseTag(text, behind, type, tagStart);
        if (close < 0) {
            require(tagStart == -1);
            break;
        }
        require(tagStart >= behind && tagStart < close && close < text.size());
        element->parseAttributeText(text, behind, tagStart);
        element->parse();
        element->writeDefinitionHeader();
        position = close;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Warnings about bad input are expected by the thousand; they are not what is tested.
    setQuietMode(true);
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    for (int mode = 0; mode <= 5; ++mode) {
        QString text;
        const bool decoded = decodeText(bytes, text, mode);
        if (!decoded && !text.isEmpty())
            std::abort();
        const QString stripped = extractUserManual(text);
        if (stripped.size() > text.size())
            std::abort();
        // Stripping removes what it removes in one pass: nothing is left to remove from a text
        // without quotes, tildes and tag openers but with comments gone.
        if (!text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('~')) && !text.contains(QLatin1Char('<'))
            && extractUserManual(stripped) != stripped)
            std::abort();
    }
    const QByteArray inflated = gzUncompress(bytes);
    if (!inflated.isEmpty() && gzUncompress(gzCompress(inflated, -1)) != inflated)
        std::abort();
    scanElements(textOf(data, size));
    return 0;
}
