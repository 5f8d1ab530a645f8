// The device search: which interface paths are the device's, and opening one
// of them as the library's connection.
#pragma once

#include "DeviceIdentity.h"
#include "HidPort.h"

namespace ostrid {

// Opens `path` for writing, then for reading, then its lock, and makes them
// the connection. A path that does not open all three is no connection: what
// did open is closed again, the connection stays closed and `failure`, when
// given, says why. Expects the connection to be closed.
bool OpenConnection(const char *path, hid::OpenFailure *failure = nullptr);

// Told about each path that held DeviceIdText but did not open both ways.
using OpenFailureSink = void (*)(const char *path, const hid::OpenFailure &failure, void *context);

// Searches the present interfaces for DeviceIdText and opens the first match
// that opens in both directions. Where OSTRID_TIMER_SERIAL or
// OSTRID_TIMER_PORT names a timer (TimerChoice.h), only that timer's
// interfaces match. True when any path matched.
bool FindAndOpenDevice(OpenFailureSink onFailure = nullptr, void *context = nullptr);

} // namespace ostrid
