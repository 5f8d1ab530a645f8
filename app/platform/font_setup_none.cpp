#include "FontSetupAhead.h"

namespace ostrid {

// The system's own font service is up before the program starts: nothing to
// read ahead.
FontSetupAhead::FontSetupAhead() = default;
FontSetupAhead::~FontSetupAhead() = default;
void FontSetupAhead::Wait() {}

} // namespace ostrid
