/*
 * Turns the fixed-size memory image into display lines, row i taking the eight bytes from 8 * i
 * on.
 */
#include "FlashListing.h"

namespace ostrid::core {

std::vector<std::string> FlashListing(std::span<const std::uint8_t, kFlashBytes> image)
{
    std::vector<std::string> lines;
    lines.reserve(18);
    lines.emplace_back("Reading from FLASH: ");
    for (std::size_t i = 0; i < 16; ++i) {
        std::string line;
        for (std::size_t j = 0; j < 8; ++j)
            line += std::to_string(image[8 * i + j]) + '\t';
        lines.push_back(std::move(line));
        // Row 7 ends at byte 63, so the gap falls between the halves.
        if (i == 7)
            lines.emplace_back();
    }
    return lines;
}

} // namespace ostrid::core
