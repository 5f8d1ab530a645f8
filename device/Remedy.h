// What a user can do about an interface that the system does not let them
// open: one implementation per platform, chosen by the build. The library's
// messages end in it, so every program shows the same.
#pragma once

#include <string>

namespace ostrid {

// The remedy for a permission failure, several lines, each ending in a line
// break; empty where the platform has none to offer.
std::string PermissionRemedy();

} // namespace ostrid
