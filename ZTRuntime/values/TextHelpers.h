// Small text helpers shared by the text built-ins, the value type, the expression parser and the
// number formatter.
#pragma once

#include <QString>

namespace zentrel {

// Upper-cases a letter that follows a blank (or starts the text); «3rd place» → «3rd Place».
QString &capitalizeWords(QString &text);
// Drop from the front, the end, or both, every character that occurs in the set (exact match).
QString &trimChars(QString &text, const QString &set);
QString &trimLeadingChars(QString &text, const QString &set);
QString &trimTrailingChars(QString &text, const QString &set);

// No '.' and the whole text reads as a base-10 64-bit integer (blanks around and a sign allowed).
bool isIntegerText(const QString &text);
// The text as a base-10 int; -1 and false for a text with '.' or one that does not read.
bool parseIntegerText(const QString &text, int &value);
// The whole text reads as a real in the C locale.
bool isNumericText(const QString &text);

} // namespace zentrel
