// One line of the emulator's record, as its readers take it apart: the
// hidraw stage's EmulatedDevice and the wine stage's test program, which reads
// the record from a file. Standard C++ only, for both.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace emuhid {

// One event at the device: `token` is the kind and the handle number ("O1",
// "W1", "R2", "C1", "I1" for an ioctl, "U" for the unplug, "P" for the plug
// back), with "!" when it failed; `detail` is the payload in hex, the access
// mode or the ioctl name.
struct Record {
    std::string token;
    std::string detail;
};

using Payload = std::array<std::uint8_t, 64>;

inline Record ParseRecord(const std::string &line)
{
    const std::size_t blank = line.find(' ');
    return {line.substr(0, blank), blank == std::string::npos ? "" : line.substr(blank + 1)};
}

// A write's or an answer's payload from its record's hex text.
inline Payload PayloadOf(const std::string &hex)
{
    Payload payload{};
    for (std::size_t i = 0; i < payload.size() && 2 * i + 1 < hex.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(std::strtoul(hex.substr(2 * i, 2).c_str(), nullptr, 16));
    return payload;
}

} // namespace emuhid
