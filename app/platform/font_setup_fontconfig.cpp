#include "FontSetupAhead.h"

#include <dlfcn.h>

#include <system_error>

namespace ostrid {

namespace {

// fontconfig's FcBool FcInit(void).
using FcInitFunction = int (*)();

// Looked up in the process, not linked: it is there exactly when Qt's font
// database brought fontconfig in, and a library linked here would stand
// ahead of Qt's in every symbol look-up the loader makes at start.
FcInitFunction LoadedFcInit() { return reinterpret_cast<FcInitFunction>(dlsym(RTLD_DEFAULT, "FcInit")); }

} // namespace

// Qt's first font look-up begins with FcInit, which parses every file of the
// system's font configuration: most of the start-up of a small window.
// FcInit is safe on any thread; a caller that comes while it runs makes its
// own configuration and keeps whichever was ready first, so an early Qt
// costs time, never fonts.
FontSetupAhead::FontSetupAhead()
{
    const FcInitFunction init = LoadedFcInit();
    if (init == nullptr)
        return;
    try {
        thread_ = std::thread(init);
        started_ = true;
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
