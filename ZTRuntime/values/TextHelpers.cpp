/*
 * Edits strings in place and tests whether text reads as a number. The trimming and capitalising
 * functions return the reference they were given, so calls can be chained.
 */
#include "values/TextHelpers.h"

#include "model/AttributeSyntax.h"

namespace zentrel {

namespace {

// ASCII is settled by range checks; other characters go by their Unicode category.
bool isWordLetter(QChar c)
{
    const ushort u = c.unicode();
    if (u <= 127)
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
    return c.isLetter();
}

} // namespace

QString &capitalizeWords(QString &text)
{
    bool wordStart = true;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (isBlank(c)) {
            wordStart = true;
            continue;
        }
        if (wordStart && isWordLetter(c))
            text[i] = c.toUpper();
        // Any non-blank character uses up the word start, so the r in "3rd" stays lower case.
        wordStart = false;
    }
    return text;
}

QString &trimLeadingChars(QString &text, const QString &set)
{
    int start = 0;
    while (start < text.size() && set.contains(text.at(start)))
        ++start;
    text.remove(0, start);
    return text;
}

QString &trimTrailingChars(QString &text, const QString &set)
{
    // Scanning first and cutting once avoids shifting the text for each character.
    int end = text.size();
    while (end > 0 && set.contains(text.at(end - 1)))
        --end;
    text.truncate(end);
    return text;
}

QString &trimChars(QString &text, const QString &set)
{
    trimLeadingChars(text, set);
    return trimTrailingChars(text, set);
}

bool isIntegerText(const QString &text)
{
    if (text.contains(QLatin1Char('.')))
        return false;
    bool ok = false;
    text.toLongLong(&ok, 10);
    return ok;
}

bool parseIntegerText(const QString &text, int &value)
{
    bool ok = false;
    if (!text.contains(QLatin1Char('.')))
        value = text.toInt(&ok, 10);
    // -1 is also what "-1" reads as, so only the return value tells failure. Text beyond the int
    // range, such as 3000000000, fails here though isIntegerText accepts it.
    if (!ok)
        value = -1;
    return ok;
}

bool isNumericText(const QString &text)
{
    bool ok = false;
    text.toDouble(&ok);
    return ok;
}

} // namespace zentrel
