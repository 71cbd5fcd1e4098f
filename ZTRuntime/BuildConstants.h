// The program's constant texts that are not keyword tables: version, build and compile stamps.
#pragma once

#include <QString>

namespace zentrel {
namespace build {

extern const char *const versionText;        // "6.6.1"
extern const char *const buildText;          // "6581"
extern const char *const configurationText;  // "Release"
constexpr int majorVersion = 6;

// Compile date "Mmm dd yyyy" (day padded with a blank) and time "hh:mm:ss"; kept in
// BuildDate.cpp so that only that file changes from one build day to the next.
QString releaseDate();
QString releaseTime();

} // namespace build
} // namespace zentrel
// First form: the file extensions, service paths and log location constants are still missing.
