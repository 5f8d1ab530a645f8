#include "FontSetupAhead.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

namespace ostrid {

// Qt's first font look-up begins with FcInit, which parses every file of the
// system's font configuration: most of the start-up of a small window.
// FcInit is safe on any thread; a caller that comes while it runs makes its
// own configuration and keeps whichever was ready first, so an early Qt
// costs time, never fonts.
FontSetupAhead::FontSetupAhead()
{
    try {
        thread_ = std::thread([] { FcInit(); });
    } catch (const std::system_error &) {
        // No thread to spare: Qt reads the configuration when it needs it.
    }
}

FontSetupAhead::~FontSetupAhead() { Wait(); }

void FontSetupAhead::Wait()
{
    if (thread_.joinable())
        thread_.join();
}

} // namespace ostrid
