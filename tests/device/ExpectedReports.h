// The reports a device should receive, built from their payload bytes, and the
// hex text they are compared as. Standard C++ only: the Windows test programs,
// cross-built without the virtual device or GoogleTest, use it too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace devtest {

// Report id 0, then the 64-byte payload.
using Report = std::array<std::uint8_t, 65>;

// One payload byte; payload byte n travels as report byte n + 1.
struct PayloadByte {
    int index;
    std::uint8_t value;
};

// An output report whose payload is zero except for the bytes given.
inline Report ReportWith(const std::vector<PayloadByte> &bytes)
{
    Report report{};
    for (const PayloadByte &byte : bytes)
        report[static_cast<std::size_t>(byte.index) + 1] = byte.value;
    return report;
}

// An output report carrying a whole 64-byte payload.
inline Report ReportOf(const std::uint8_t *payload)
{
    Report report{};
    for (std::size_t i = 0; i < 64; ++i)
        report[i + 1] = payload[i];
    return report;
}

// A one-byte command sent after `previous`: it changes payload byte 0 alone
// and carries the other 63 bytes along.
inline Report CommandAfter(Report previous, std::uint8_t command)
{
    previous[1] = command;
    return previous;
}

inline std::string Hex(const std::uint8_t *bytes, std::size_t count)
{
    std::string text;
    char byte[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(byte, sizeof byte, "%02X ", bytes[i]);
        text += byte;
    }
    if (!text.empty())
        text.pop_back();
    return text;
}

// Reports compare as hex text, so a mismatch prints readably.
inline std::string Hex(const Report &report) { return Hex(report.data(), report.size()); }

// The three reports of a program, as the encoders give them, one hex text each.
inline std::vector<std::string> HexReports(const std::uint8_t (&reports)[3][65])
{
    std::vector<std::string> texts;
    for (const auto &report : reports)
        texts.push_back(Hex(report, 65));
    return texts;
}

// A memory image whose every byte differs from its neighbours and from zero.
inline std::array<std::uint8_t, 128> PatternMemory()
{
    std::array<std::uint8_t, 128> image{};
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(0x80 + i);
    return image;
}

} // namespace devtest
