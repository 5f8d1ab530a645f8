// relay on|off: the library's direct relay command.
#include "Commands.h"
#include "DeviceAccess.h"
#include "OutputText.h"

namespace ostrid::ctl {

ExitCode SwitchRelay(const RelayOptions &options, std::FILE *out)
{
    const Connection connection(options.timer);
    ostrid_relay(connection.get(), options.on ? 1 : 0);
    // The outcome is taken from the connection after the call, and it has to pass here before the
    // relay's new state is printed.
    RequireDelivered(LastCommand(connection));
    WriteOutput(out, options.on ? "relay on\n" : "relay off\n", "the timer received the relay command");
    return kDone;
}

} // namespace ostrid::ctl
