// The device search: which interface paths are the device's, and opening one
// of them as a connection.
#pragma once

#include "Connection.h"
#include "DeviceIdentity.h"
#include "HidPort.h"

namespace ostrid {

// Opens `path` for writing, then for reading, then its lock, and makes them
// the connection, owned by this process. A path that does not open all three
// is no connection: what did open is closed again, the connection stays
// closed and `failure`, when given, says why. Expects the connection to be
// closed. Without a connection: the default one.
bool OpenConnection(Connection &connection, const char *path, hid::OpenFailure *failure = nullptr);
bool OpenConnection(const char *path, hid::OpenFailure *failure = nullptr);

// Told about each path that held DeviceIdText but did not open both ways.
using OpenFailureSink = void (*)(const char *path, const hid::OpenFailure &failure, void *context);

// Searches the present interfaces for DeviceIdText and opens the first match
// that opens in both directions as the default connection. Where
// OSTRID_TIMER_SERIAL or OSTRID_TIMER_PORT names a timer (TimerChoice.h),
// only that timer's interfaces match, and when more than one timer has the
// names given none is opened (never a guess). True when any path matched.
bool FindAndOpenDevice(OpenFailureSink onFailure = nullptr, void *context = nullptr);

} // namespace ostrid
