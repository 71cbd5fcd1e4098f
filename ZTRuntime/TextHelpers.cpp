/*
 * Trims a string in place from its end, against a set of characters.
 */
#include "TextHelpers.h"

namespace zentrel {

QString &trimTrailingChars(QString &text, const QString &set)
{
    int end = text.size();
    while (end > 0 && set.contains(text.at(end - 1)))
        --end;
    text.truncate(end);
    return text;
}

} // namespace zentrel
