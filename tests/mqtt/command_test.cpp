// ostrid-mqtt's own conversions: commands read from JSON with the floors and
// defaults of ostridctl, the timers' ids, the broker's address.
#include "Command.h"
#include "Discovery.h"
#include "Options.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace ostrid::mqtt {
namespace {

TEST(MqttCommand, ModesTakeTheirTimesWithOstridctlsFloorsAndDefaults)
{
    struct Case {
        const char *payload;
        int mode;
        std::uint32_t t1;
        std::uint32_t t2;
    };
    // In order: plain milliseconds; a text time, where 1h2m3s is 3600 + 120 + 3 seconds, so
    // 3723000 ms; the defaults when no time is given; 0 and 99 ms both raised to the floor of 100;
    // a mode without times, which sends zeros; and the largest value 32 bits hold.
    const Case cases[] = {
        {R"({"mode": 3, "t1_ms": 2000, "t2_ms": 500})", 3, 2000, 500},
        {R"({"mode": 1, "t1": "1h2m3s"})", 1, 3723000, 0},
        {R"({"mode": 4})", 4, 2000, 1000},
        {R"({"mode": 5, "t1_ms": 0, "t2": "99ms"})", 5, 100, 100},
        {R"({"mode": 6})", 6, 0, 0},
        {R"({"mode": 9, "t1_ms": 4294967295})", 9, 4294967295u, 0},
    };
    for (const Case &c : cases) {
        const Parsed parsed = ParseCommand(c.payload);
        ASSERT_TRUE(parsed.command) << c.payload << ": " << parsed.refusal.message;
        EXPECT_EQ(parsed.command->kind, Kind::Mode);
        EXPECT_EQ(parsed.command->mode, c.mode);
        EXPECT_EQ(parsed.command->t1.sent, c.t1) << c.payload;
        EXPECT_EQ(parsed.command->t2.sent, c.t2) << c.payload;
    }
}

TEST(MqttCommand, SequenceStepsKeepZeroAndRaiseTheShortOnes)
{
    const Parsed parsed = ParseCommand(R"({"mode": 10, "id": 7, "repeat": true, "steps": [
        {"relay": "On", "ms": 1000}, {"relay": "off", "time": "0.5s"}, {"relay": "ON", "ms": 1}, {"relay": "Off", "ms": 0}]})");
    ASSERT_TRUE(parsed.command) << parsed.refusal.message;
    const Command &command = *parsed.command;
    EXPECT_EQ(parsed.id, 7);
    ASSERT_EQ(command.stepCount, 4u);
    EXPECT_EQ(command.options, OSTRID_REPEAT);
    // "0.5s" becomes 500 and 1 ms is raised to 100, but 0 stays 0: the floor does not apply to a
    // step of no length. The relay's state is read without regard to case.
    const ostrid_step expected[] = {{1, 1000}, {0, 500}, {1, 100}, {0, 0}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(command.steps[i].on, expected[i].on) << i;
        EXPECT_EQ(command.steps[i].ms, expected[i].ms) << i;
    }
    // A raised step is reported under its 1-based number with the time that was asked for, 1, not
    // the 100 that is sent.
    EXPECT_EQ(RaisedJson(command), nlohmann::json({{"step 3", 1}}));
}

TEST(MqttCommand, RefusalsNameTheProblem)
{
    // The near misses matter here: 4294967296 is one past the 32-bit range, "1h1h" repeats a unit,
    // "t1" takes text where "t1_ms" takes a number, and mode 6 has no times, so "t1" is an unknown
    // key there. An empty step list counts as missing, and a sequence cannot be prepared.
    const std::pair<const char *, const char *> cases[] = {
        {"{", "bad_json"},
        {"3", "wrong_type"},
        {R"({"mode": 11})", "unknown_mode"},
        {R"({"mode": 3, "x": 1})", "unknown_key"},
        {R"({"mode": 3, "t1_ms": 4294967296})", "out_of_range"},
        {R"({"mode": 3, "t1": "1h1h"})", "bad_time"},
        {R"({"mode": 3, "t1": 1000})", "wrong_type"},
        {R"({"mode": 6, "t1": "1s"})", "unknown_key"},
        {R"({"mode": 10, "steps": [{"relay": "On", "ms": 1, "ms2": 3}]})", "unknown_key"},
        {R"({"mode": 10, "steps": [], "repeat": true})", "missing"},
        {R"({"relay": "on", "relay2": 1})", "unknown_key"},
        {R"({"prepare": {"mode": 10}})", "unknown_mode"},
        {R"({"prepare": {}})", "missing"},
    };
    for (const auto &[payload, error] : cases) {
        const Parsed parsed = ParseCommand(payload);
        EXPECT_FALSE(parsed.command) << payload;
        EXPECT_EQ(parsed.refusal.error, error) << payload << ": " << parsed.refusal.message;
        EXPECT_FALSE(parsed.refusal.message.empty());
    }
    // Blanks alone are no JSON either, so this answer shows that the size is judged before the
    // text is parsed.
    EXPECT_EQ(ParseCommand(std::string(kMaxPayloadBytes + 1, ' ')).refusal.error, "too_large");
}

TEST(MqttCommand, PreparedProgramNeedsAMode)
{
    Refusal refusal;
    EXPECT_FALSE(PreparedCommand({}, refusal));
    EXPECT_EQ(refusal.error, "missing");
    // The 50 ms are raised to 100; the 7000 have no effect, as mode 1 takes no second time.
    const std::optional<Command> command = PreparedCommand({1, 50, 7000}, refusal);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->t1.sent, 100u);
    EXPECT_FALSE(command->takesT2);
}

TEST(MqttIds, SafeAndDistinct)
{
    // ChooseId leaves adding the chosen id to the caller, so the test inserts by hand what later
    // calls must avoid.
    std::set<std::string> taken;
    EXPECT_EQ(ChooseId("OT-000001", "1-2", taken), "OT-000001");
    taken.insert("OT-000001");
    EXPECT_EQ(ChooseId("OT-000001", "1-3", taken), "OT-000001_1-3");
    EXPECT_EQ(ChooseId("", "1-4.2", taken), "port-1-4_2");
    // Each unsuitable byte becomes one underscore; the accented letter is two bytes in UTF-8 and
    // gives two.
    EXPECT_EQ(ChooseId("a/b+#c é", "1-5", taken), "a_b__c___");
    // "bridge" is not in the set, yet it gets the port added: the name is reserved.
    EXPECT_EQ(ChooseId("bridge", "1-6", taken), "bridge_1-6");
    taken.insert("OT_1");
    // The clash is found after cleaning: "OT.1" turns into the taken "OT_1". With no port to add,
    // "unknown" stands in.
    EXPECT_EQ(ChooseId("OT.1", "", taken), "OT_1_unknown");
    // The prefix "ostrid" adds nothing to the name, while another one is cleaned and appended.
    EXPECT_EQ(NodeName("plant.local", "ostrid"), "plant_local");
    EXPECT_EQ(NodeName("plant", "hall/2"), "plant_hall_2");
}

TEST(MqttOptions, BrokerAddresses)
{
    const Broker plain = ParseBroker("mqtt://localhost");
    EXPECT_EQ(plain.host, "localhost");
    EXPECT_EQ(plain.port, 1883);
    EXPECT_FALSE(plain.tls);
    const Broker tls = ParseBroker("mqtts://[::1]:9883");
    EXPECT_EQ(tls.host, "::1");
    EXPECT_EQ(tls.port, 9883);
    EXPECT_TRUE(tls.tls);
    EXPECT_EQ(ParseBroker("mqtts://broker.example").port, 8883);
    for (const char *bad : {"tcp://host:1", "mqtt://", "mqtt://host:0", "mqtt://host:x", "mqtt://u@host:1"})
        EXPECT_THROW(ParseBroker(bad), std::runtime_error) << bad;
}

} // namespace
} // namespace ostrid::mqtt
