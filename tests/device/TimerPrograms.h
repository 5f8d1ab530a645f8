// The timer programs of modes 1 to 9, and a sequence, with the reports each
// must put on the wire after its prologue: one table for every device that
// runs them, the virtual one, the emulated hidraw node, and that node under
// Wine alike.
#pragma once

#include "ExpectedReports.h"
#include "OstridProgrammer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Mode_10 with 24 distinct durations, alternating states (the first Off), a
// set state byte past the 28 that are sent, and the three option flags
// (repeat and auto start unless told otherwise), with the two reports it must
// put on the wire after its prologue. The sequencer window sends it with one
// option at most, as its option rules allow.
struct SequenceProgram {
    std::array<std::uint32_t, 64> durations{};
    std::array<std::uint8_t, 64> states{};
    std::uint8_t repeat = 0;
    std::uint8_t sustain = 0;
    std::uint8_t autoStart = 0;
    Report report1{};
    Report report2{};

    void Send() const { Mode_10(durations.data(), states.data(), repeat, sustain, autoStart); }
};

inline SequenceProgram FullSequence(std::uint8_t repeat = 1, std::uint8_t sustain = 0,
                                    std::uint8_t autoStart = 1)
{
    SequenceProgram p;
    p.repeat = repeat;
    p.sustain = sustain;
    p.autoStart = autoStart;
    for (std::size_t k = 0; k < 24; ++k) {
        p.durations[k] = static_cast<std::uint32_t>(0x01010101u * (k + 1));
        p.states[k] = static_cast<std::uint8_t>(k % 2);
    }
    p.states[28] = 1; // never sent: byte 60 carries the auto-start flag

    std::uint8_t payload1[64];
    std::uint8_t payload2[64];
    std::memcpy(payload1, p.durations.data(), 64);
    std::memcpy(payload2, p.durations.data() + 16, 32);
    std::memcpy(payload2 + 32, p.states.data(), 28);
    payload2[60] = autoStart;
    payload2[61] = sustain;
    payload2[62] = repeat;
    payload2[63] = 10;
    p.report1 = ReportOf(payload1);
    p.report2 = ReportOf(payload2);
    return p;
}

} // namespace devtest
