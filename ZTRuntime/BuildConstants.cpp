/*
 * Defines the version, build and configuration texts; the header's extern declarations give these
 * const pointers external linkage.
 */
#include "BuildConstants.h"

namespace zentrel {
namespace build {

const char *const versionText = "6.6.1";
const char *const buildText = "6581";
const char *const configurationText = "Release";

} // namespace build
} // namespace zentrel
