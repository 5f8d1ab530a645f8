/*
 * Builds the names timers go by on the broker and the configuration messages from which Home
 * Assistant creates their entities. ChooseId and NodeName reduce serials, ports and host names to
 * topic-safe ids, and the two discovery builders put such ids into topics and unique ids. The
 * builders return topic and payload pairs; publishing them is left to the caller. No state is kept
 * between calls: the ids in use come in through the caller's set.
 */
#include "Discovery.h"

namespace ostrid::mqtt {

namespace {

using nlohmann::json;

// Each byte is judged alone, so a two-byte UTF-8 letter becomes two underscores in SafeId.
bool Safe(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::string DeviceId(const DiscoveryContext &context, std::string_view id)
{
    return "ostrid_" + context.node + "_" + std::string(id);
}

json Origin(const DiscoveryContext &context)
{
    return {{"name", "ostrid-mqtt"}, {"sw_version", context.version}};
}

} // namespace

std::string SafeId(std::string_view text)
{
    std::string id(text);
    for (char &c : id)
        if (!Safe(c))
            c = '_';
    return id;
}

// With serial A1, port 1-2 and A1 taken, the result is A1_1-2, or A1_1-2_2 if that is taken too.
// The id is not added to `taken` here, so the caller must do it before choosing the next one.
std::string ChooseId(std::string_view serial, std::string_view port, const std::set<std::string> &taken)
{
    const auto free = [&taken](const std::string &id) { return id != "bridge" && taken.count(id) == 0; };
    const std::string portId = port.empty() ? "unknown" : SafeId(port);
    std::string id = serial.empty() ? "port-" + portId : SafeId(serial);
    if (free(id))
        return id;
    // Without a serial the id already holds the port, so a clash goes straight to the numbers.
    if (!serial.empty() && free(id + "_" + portId))
        return id + "_" + portId;
    for (int n = 2;; ++n) {
        const std::string numbered = id + "_" + portId + "_" + std::to_string(n);
        if (free(numbered))
            return numbered;
    }
}

// Host my.pc with base topic home/ostrid gives my_pc_home_ostrid.
std::string NodeName(std::string_view host, std::string_view baseTopic)
{
    std::string node = SafeId(host.empty() ? "localhost" : host);
    if (baseTopic != "ostrid")
        node += "_" + SafeId(baseTopic);
    return node;
}

Message BridgeDiscovery(const DiscoveryContext &context)
{
    // ChooseId never returns "bridge", so this id cannot be a timer's. TimerDiscovery builds the
    // same one for via_device, which ties the timers to this device.
    const std::string id = DeviceId(context, "bridge");
    json config = {
        {"name", "Bridge"},
        {"unique_id", id},
        {"state_topic", context.baseTopic + "/bridge/state"},
        {"payload_on", "online"},
        {"payload_off", "offline"},
        {"device_class", "connectivity"},
        {"entity_category", "diagnostic"},
        {"device",
         {{"identifiers", {id}},
          {"name", "Ostrid MQTT bridge on " + context.host},
          {"manufacturer", "Ostrid"},
          {"model", "ostrid-mqtt"},
          {"sw_version", context.version}}},
        {"origin", Origin(context)},
    };
    return {context.prefix + "/binary_sensor/" + context.node + "/bridge/config", config};
}

std::vector<Message> TimerDiscovery(const DiscoveryContext &context, const TimerNames &timer)
{
    const std::string topics = context.baseTopic + "/" + timer.id;
    const std::string device = DeviceId(context, timer.id);
    json deviceInfo = {
        {"identifiers", {device}},
        {"name", timer.serial.empty() ? "Ostrid timer at port " + (timer.port.empty() ? "?" : timer.port)
                                      : "Ostrid timer " + timer.serial},
        {"manufacturer", "Ostrid"},
        {"model", timer.product.empty() ? "USB relay-timer" : timer.product},
        {"via_device", DeviceId(context, "bridge")},
    };
    if (!timer.serial.empty())
        deviceInfo["serial_number"] = timer.serial;
    const json availability = json::array({
        {{"topic", context.baseTopic + "/bridge/state"}},
        {{"topic", topics + "/availability"}},
    });

    // Every entity: where it sends and reads, its availability, its device.
    const auto entity = [&](const std::string &component, const std::string &key, const std::string &name,
                            json config) -> Message {
        // The shared keys are written over the entity's own config. For node pi, timer A1 and key
        // t1 the unique id is ostrid_pi_A1_t1 and the topic ends in /text/pi/A1_t1/config.
        config["name"] = name;
        config["unique_id"] = device + "_" + key;
        config["command_topic"] = topics + "/set";
        config["availability"] = availability;
        // Both topics must say online; Home Assistant's default would follow whichever spoke last.
        config["availability_mode"] = "all";
        config["qos"] = 1;
        config["device"] = deviceInfo;
        config["origin"] = Origin(context);
        return {context.prefix + "/" + component + "/" + context.node + "/" + timer.id + "_" + key +
                    "/config",
                config};
    };

    // Mode 10 is left out because it needs steps, which a prepared program cannot hold.
    json modes = json::array();
    for (int mode = 1; mode <= 9; ++mode)
        modes.push_back("Mode " + std::to_string(mode));
    std::vector<Message> messages;
    // The command template takes the number after the space, so "Mode 3" sends {"prepare":
    // {"mode": 3}}. The option texts, this split and the value template must keep the same form.
    messages.push_back(entity(
        "select", "mode", "Mode",
        {{"options", modes},
         {"command_template", "{\"prepare\": {\"mode\": {{ value.split(' ')[1] }}}}"},
         {"state_topic", topics + "/state"},
         {"value_template",
          "{% if value_json.prepared.mode %}Mode {{ value_json.prepared.mode }}{% else %}None{% endif %}"}}));
    // tojson quotes and escapes what the user typed, so 2s arrives as the JSON string "2s". For a
    // text entity min and max limit the number of characters, not the time.
    for (const char *time : {"t1", "t2"}) {
        const std::string t = time;
        messages.push_back(
            entity("text", t, t,
                   {{"command_template", "{\"prepare\": {\"" + t + "\": {{ value | tojson }}}}"},
                    {"state_topic", topics + "/state"},
                    {"value_template", "{{ value_json.prepared." + t + "_ms }}"},
                    {"min", 1},
                    {"max", 32},
                    {"icon", "mdi:timer-outline"}}));
    }
    messages.push_back(entity("button", "send", "Send", {{"payload_press", "{\"send\": \"prepared\"}"}}));
    // state_on and state_off are needed because the state reads on or off, while Home Assistant
    // would otherwise compare it with the JSON payloads.
    messages.push_back(entity("switch", "relay", "Relay",
                              {{"payload_on", "{\"relay\": \"on\"}"},
                               {"payload_off", "{\"relay\": \"off\"}"},
                               {"state_topic", topics + "/state"},
                               {"value_template", "{{ value_json.relay if value_json.relay else 'None' }}"},
                               {"state_on", "on"},
                               {"state_off", "off"}}));
    return messages;
}

} // namespace ostrid::mqtt
