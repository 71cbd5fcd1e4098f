// The engine's numbered messages: one fixed English format text per error code, with %1, %2
// placeholders that the reporting code fills. The codes double as result codes of member and
// built-in functions (0 success).
#pragma once

#include <QString>

namespace zentrel {

// The text of a code; "Unknown error." for every code without a row.
QString errorText(int code);

} // namespace zentrel
