// First form: the response view's widget and its buttons are still missing; only the bar's
// height is here.
#pragma once

namespace zentrel {

// The response view's height in whole pixels: 0.9 cm at the primary screen's vertical logical
// resolution, truncated; kept once it is not 0.
int controlBarHeight();

} // namespace zentrel
