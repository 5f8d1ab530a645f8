// What the Windows backend shares with the Windows lock.
#pragma once

#include "HidPort.h"

#include <windows.h>

namespace ostrid::hid {

// The system's own text for an error code, without its line break, in
// UTF-8, as the failure's reason; the number where the system has no text.
void SetSystemMessage(OpenFailure &failure, DWORD error);

} // namespace ostrid::hid
