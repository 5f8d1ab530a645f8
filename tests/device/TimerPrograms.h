// The timer programs of modes 1 to 9 with the reports each must put on the
// wire after its prologue: one table for every device that runs them, the
// virtual one and the emulated hidraw node alike.
#pragma once

#include "DeviceTestSupport.h"
#include "OstridProgrammer.h"

#include <cstdint>
#include <vector>

namespace devtest {

struct ProgramCase {
    const char *name;
    void (*send)();
    std::vector<std::uint8_t> report1Head; // leading payload bytes; the rest are zero
    std::vector<PayloadByte> report2;      // its only non-zero payload bytes
};

inline Report HeadReport(const std::vector<std::uint8_t> &head)
{
    Report report{};
    for (std::size_t i = 0; i < head.size(); ++i)
        report[i + 1] = head[i];
    return report;
}

inline const ProgramCase kPrograms[] = {
    {"Mode1", [] { Mode_1(2000); }, {0xD0, 0x07, 0x00, 0x00}, {{33, 1}, {63, 1}}},
    {"Mode2", [] { Mode_2(1); }, {0x01}, {{32, 1}, {63, 2}}},
    {"Mode3",
     [] { Mode_3(3600000, 100); },
     {0x80, 0xEE, 0x36, 0x00, 0x64, 0x00, 0x00, 0x00},
     {{33, 1}, {63, 3}}},
    {"Mode4",
     [] { Mode_4(0x12345678, 0x9ABCDEF0); },
     {0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A},
     {{33, 1}, {63, 4}}},
    {"Mode5",
     [] { Mode_5(100, 0xFFFFFFFF); },
     {0x64, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
     {{32, 1}, {63, 5}}},
    {"Mode6", [] { Mode_6(); }, {}, {{63, 6}}},
    {"Mode7AllOnes", [] { Mode_7(0xFFFFFFFF); }, {0xFF, 0xFF, 0xFF, 0xFF}, {{32, 1}, {63, 7}}},
    {"Mode8", [] { Mode_8(86399999); }, {0xFF, 0x5B, 0x26, 0x05}, {{32, 1}, {63, 8}}},
    {"Mode9", [] { Mode_9(0x00010000); }, {0x00, 0x00, 0x01, 0x00}, {{32, 1}, {63, 9}}},
    {"Mode9Zero", [] { Mode_9(0); }, {}, {{32, 1}, {63, 9}}},
};

} // namespace devtest
