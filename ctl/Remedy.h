// What a user can do about an interface that the system does not let them
// open: the library's own text (device/Remedy.h), so that the tool says what
// every other program of the library says.
#pragma once

#include "../device/Remedy.h"

#include <string>

namespace ostrid::ctl {

// The remedy for a permission failure, several lines, each ending in a line
// break; empty where the platform has none to offer.
inline std::string PermissionRemedy() { return ostrid::PermissionRemedy(); }

} // namespace ostrid::ctl
