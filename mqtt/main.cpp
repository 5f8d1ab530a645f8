// ostrid-mqtt: the timers present on an MQTT broker (Bridge.h).
#include "Bridge.h"
#include "Options.h"

#include <mosquitto.h>

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <exception>
#include <string>

namespace {

std::string HostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return "localhost";
    return name;
}

// The stop signals are read from a descriptor by the main loop, blocked in
// every thread so that none of them ends the process on the way.
int StopSignals()
{
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return signalfd(-1, &stops, SFD_CLOEXEC);
}

} // namespace

int main(int argc, char **argv)
{
    const std::string host = HostName();
    ostrid::mqtt::ParseOutcome parsed = ostrid::mqtt::ParseOptions(argc, argv, host);
    if (!parsed.options)
        return parsed.exitCode;
    const int signalFd = StopSignals();
    if (signalFd < 0) {
        std::perror("ostrid-mqtt: signalfd");
        return 1;
    }
    mosquitto_lib_init();
    int code = 1;
    try {
        ostrid::mqtt::Bridge bridge(std::move(*parsed.options), host);
        code = bridge.Run(signalFd);
    } catch (const std::exception &error) {
        ostrid::mqtt::Log(error.what());
        code = 1;
    }
    mosquitto_lib_cleanup();
    close(signalFd);
    return code;
}
