// The listing of the device's 128 memory bytes that the sequencer shows.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ostrid::core {

inline constexpr std::size_t kFlashBytes = 128;

// 18 lines: "Reading from FLASH: ", eight lines of eight bytes for the first
// half, an empty line, eight lines for the second half. Each byte is written
// as an unsigned decimal number followed by a TAB.
std::vector<std::string> FlashListing(std::span<const std::uint8_t, kFlashBytes> image);

} // namespace ostrid::core
