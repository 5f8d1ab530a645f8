// The device search: which interface paths are the device's, and opening one
// of them as the library's connection.
#pragma once

#include "HidPort.h"

namespace ostrid {

// True when `path` holds DeviceIdText: byte for byte, at any position, so
// capitals do not match.
bool CarriesDeviceId(const char *path);

// Opens `path` for writing, then for reading, then its lock, and makes them
// the connection. A path that does not open all three is no connection: what
// did open is closed again, the connection stays closed and `failure`, when
// given, says why. Expects the connection to be closed.
bool OpenConnection(const char *path, hid::OpenFailure *failure = nullptr);

// Told about each path that held DeviceIdText but did not open both ways.
using OpenFailureSink = void (*)(const char *path, const hid::OpenFailure &failure, void *context);

// Searches the present interfaces for DeviceIdText and opens the first match
// that opens in both directions. True when any path held the text.
bool FindAndOpenDevice(OpenFailureSink onFailure = nullptr, void *context = nullptr);

} // namespace ostrid
