// ostrid-mqtt's options, from the command line and its configuration file
// (the same keys), checked before the bridge starts.
#pragma once

#include <optional>
#include <string>

namespace ostrid::mqtt {

struct Broker {
    std::string host;
    int port = 1883;
    bool tls = false;
};

struct Options {
    std::string broker = "mqtt://localhost:1883";
    std::string cafile;
    std::string cert;
    std::string key;
    std::string username;
    std::string passwordFile;
    std::string baseTopic = "ostrid";
    std::string discoveryPrefix = "homeassistant";
    std::string clientId; // ostrid-mqtt-<host> when not given

    // Worked out from the above.
    Broker parsedBroker;
    std::string password; // read from passwordFile, never printed
};

// Parses the arguments. Returns the options, or the exit code when the run
// ends here (0 after --help or --version, 2 for a usage error, with its
// message on stderr).
struct ParseOutcome {
    std::optional<Options> options;
    int exitCode = 0;
};
ParseOutcome ParseOptions(int argc, char **argv, const std::string &host);

// mqtt://host[:port] or mqtts://host[:port]; an IPv6 address in brackets.
// Raises std::runtime_error with the reason.
Broker ParseBroker(const std::string &url);

// The password: the file's first line. Refused (std::runtime_error) when
// others than its owner may read or write it, or it cannot be read.
std::string ReadPasswordFile(const std::string &path);

// A topic prefix: no wildcard, not empty, no '/' at either end.
void CheckTopicPrefix(const std::string &name, const std::string &value);

} // namespace ostrid::mqtt
