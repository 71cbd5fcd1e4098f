// Small text helpers shared by the text built-ins, the value type and the number formatter.
#pragma once

#include <QString>

namespace zentrel {

// Drops from the end of the text every character that occurs in the set (exact match).
QString &trimTrailingChars(QString &text, const QString &set);

} // namespace zentrel
// First form: capitalizeWords, trimChars, trimLeadingChars, isIntegerText and parseIntegerText are
// still missing.
