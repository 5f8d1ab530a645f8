// relay on|off: the library's direct relay command.
#include "Commands.h"
#include "DeviceAccess.h"
#include "OstridProgrammer.h"

namespace ostrid::ctl {

ExitCode SwitchRelay(const RelayOptions &options, std::ostream &out)
{
    ConnectionScope connection;
    Connect(options.device);
    const WatchedRun run = Watch([&options] { RelayOnOff(options.on ? 1 : 0); });
    RequireDelivered(run, {"the relay command"}, "so the relay was not switched");
    out << "relay " << (options.on ? "on" : "off") << '\n';
    return kDone;
}

} // namespace ostrid::ctl
