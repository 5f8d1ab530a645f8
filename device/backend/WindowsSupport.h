// What the Windows backend shares with the Windows lock.
#pragma once

#include "HidPort.h"

#include <windows.h>

#include <cstddef>

namespace ostrid::hid {

// The system's own text for an error code, without its line break, in
// UTF-8, as the failure's reason; the number where the system has no text.
void SetSystemMessage(OpenFailure &failure, DWORD error);

// The device instance ID of the USB device the interface at `path` belongs
// to, the same for all its interfaces; false (and "") when it cannot be had
// or does not fit into `size` bytes.
bool TimerDeviceId(const char *path, char *id, std::size_t size);

} // namespace ostrid::hid
