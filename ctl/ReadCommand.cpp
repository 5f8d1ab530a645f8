// read: the device's 128 memory bytes, listed as the sequencer lists them.
#include "Commands.h"
#include "DeviceAccess.h"
#include "FlashListing.h"
#include "OutputText.h"

#include <nlohmann/json.hpp>

#include <array>

namespace ostrid::ctl {

namespace {

constexpr std::size_t kHexBytesPerLine = 16;

} // namespace

ExitCode ReadMemory(const ReadOptions &options, std::FILE *out)
{
    std::array<std::uint8_t, core::kFlashBytes> image{};
    {
        const Connection connection(options.timer);
        ostrid_read(connection.get(), image.data());
        // A half that was not read arrives as zeros: no listing of those.
        RequireDelivered(LastCommand(connection));
    }

    std::string printed;
    if (options.json) {
        nlohmann::ordered_json memory;
        memory["memory"] = image;
        printed = JsonLine(memory) + '\n';
    } else if (options.hex) {
        for (std::size_t i = 0; i < image.size(); i += kHexBytesPerLine)
            printed += HexBytes(image.data() + i, kHexBytesPerLine) + '\n';
    } else {
        for (const std::string &line : core::FlashListing(image))
            printed += line + '\n';
    }
    Write(out, printed);
    return kDone;
}

} // namespace ostrid::ctl
