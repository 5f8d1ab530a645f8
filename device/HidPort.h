// The platform seam: the few HID operations the report channel and the device
// search need. One implementation per platform, chosen by the build; the logic
// above it knows no platform.
#pragma once

#include <cstdint>

namespace ostrid::hid {

// An open interface; nullptr never names one.
using Handle = void *;

enum class Access { Write, Read };

// Called once per present HID interface with its path text; returning false
// ends the enumeration early.
using InterfaceVisitor = bool (*)(const char *path, void *context);

inline constexpr int kReportBytes = 65;

void EnumerateInterfaces(InterfaceVisitor visit, void *context);

// Opens an existing interface for one direction, sharing it with other
// openers. nullptr when it cannot be opened.
Handle OpenInterface(const char *path, Access access);

// Writes one output report of kReportBytes bytes (byte 0 the report id).
// Returns the bytes that went out, 0 when none did.
int WriteReport(Handle handle, const std::uint8_t *report);

// Reads one input report framed with the report id in byte 0 and the payload
// in bytes 1 ... 64. Returns the bytes that came in, 0 when none came within
// timeoutMs.
int ReadReport(Handle handle, std::uint8_t *report, int timeoutMs);

void CloseInterface(Handle handle);

} // namespace ostrid::hid
