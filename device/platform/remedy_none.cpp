// Platforms without device permissions that a user could change: the
// system's reason is all there is to say.
#include "Remedy.h"

namespace ostrid {

std::string PermissionRemedy() { return {}; }

} // namespace ostrid
