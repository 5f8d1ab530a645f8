// relay on|off: the library's direct relay command.
#include "Commands.h"
#include "DeviceAccess.h"
#include "OstridProgrammer.h"
#include "OutputText.h"

namespace ostrid::ctl {

ExitCode SwitchRelay(const RelayOptions &options, std::FILE *out)
{
    ConnectionScope connection;
    Connect(options.timer);
    const WatchedRun run = Watch([&options] { RelayOnOff(options.on ? 1 : 0); });
    RequireDelivered(run, {"the relay command"}, "so the relay was not switched");
    WriteOutput(out, options.on ? "relay on\n" : "relay off\n", "the timer received the relay command");
    return kDone;
}

} // namespace ostrid::ctl
