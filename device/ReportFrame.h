// Framing of the 65-byte HID reports: report id 0 in byte 0, the 64-byte
// payload in bytes 1 ... 64. The only place that knows the layout.
#pragma once

#include "HidPort.h"

#include <cstdint>
#include <cstring>

namespace ostrid {

inline void FrameOutputReport(const std::uint8_t *payload, std::uint8_t *report)
{
    report[0] = 0;
    std::memcpy(report + 1, payload, hid::kReportBytes - 1);
}

// The report id in byte 0 is ignored; bytes that did not arrive were cleared
// by the caller and land as zeros.
inline void UnframeInputReport(const std::uint8_t *report, std::uint8_t *payload)
{
    std::memcpy(payload, report + 1, hid::kReportBytes - 1);
}

} // namespace ostrid
