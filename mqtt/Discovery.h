// The names a timer goes by on the broker, and what Home Assistant is told
// about it: its id in the topics, and the retained discovery messages.
#pragma once

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrid::mqtt {

// `text` with every byte outside [A-Za-z0-9_-] replaced by '_'.
std::string SafeId(std::string_view text);

// The id of a timer among those present (`taken`): its serial made safe, or
// port-<port> without one; a second timer under the same id has its port
// added, and a number after that if it must. Never "bridge", which names the
// bridge's own topics.
std::string ChooseId(std::string_view serial, std::string_view port, const std::set<std::string> &taken);

struct TimerNames {
    std::string id;
    std::string serial;  // "" when none
    std::string port;    // "" when unknown
    std::string product; // "" when unknown
};

// What every discovery message of one bridge shares.
struct DiscoveryContext {
    std::string baseTopic;
    std::string prefix;  // Home Assistant's discovery prefix
    std::string node;    // the bridge's name in ids and topics: the host's, made safe
    std::string host;    // the machine's name as it is
    std::string version; // the bridge's
};

// The node of a bridge on `host` with `baseTopic`: the host's name made
// safe, with the base topic added when it is not the default one, so that
// two bridges on one machine do not share ids either.
std::string NodeName(std::string_view host, std::string_view baseTopic);

using Message = std::pair<std::string, nlohmann::json>; // topic and payload

// The bridge's own device: a connectivity sensor on <base>/bridge/state.
Message BridgeDiscovery(const DiscoveryContext &context);

// One timer's device: its mode select, t1 and t2 texts, send button and
// relay switch, available while both the bridge and the timer are.
std::vector<Message> TimerDiscovery(const DiscoveryContext &context, const TimerNames &timer);

} // namespace ostrid::mqtt
