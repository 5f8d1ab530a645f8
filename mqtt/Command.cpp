/*
 * Turns the payload of one command into a checked command or a refusal, and turns commands back
 * into JSON. ParseCommand checks the size, parses the text, takes the id and hands the object to
 * Read, which picks the kind of command by its keys and passes modes on to ReadMode. A rule broken
 * on the way down throws Refused, which ParseCommand catches and returns as part of its result.
 * Times are floored while a mode or a step is read and the given value is kept beside the floored
 * one, so ProgramJson can show what is sent and RaisedJson what was changed.
 */
#include "Command.h"

#include "CoreError.h"
#include "ModeProgram.h"
#include "TimeText.h"

#include <algorithm>
#include <initializer_list>
#include <limits>

namespace ostrid::mqtt {

namespace {

using nlohmann::json;

// Raised inside the parser, turned into the result's refusal at its edge.
struct Refused {
    // Not derived from std::exception, so it needs its own catch clause: a handler for
    // std::exception alone would let it through.
    Refusal refusal;
};

// Being noreturn, it lets functions that must give a value end in a refusal with no return after
// it.
[[noreturn]] void Refuse(std::string error, std::string message)
{
    throw Refused{{std::move(error), std::move(message)}};
}

const char *TypeName(const json &value)
{
    switch (value.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return "a boolean";
    case json::value_t::string:
        return "a string";
    case json::value_t::array:
        return "an array";
    case json::value_t::object:
        return "an object";
    case json::value_t::number_float:
        return "a fraction";
    default:
        return value.is_number() && value.get<double>() < 0 ? "a negative number" : "a number";
    }
}

[[noreturn]] void WrongType(const std::string &name, const char *wanted, const json &value)
{
    Refuse("wrong_type",
           name + " must be " + wanted + ", not " + TypeName(value) + " (" + JsonText(value) + ")");
}

// Only the keys named may be there.
void OnlyKeys(const json &object, const std::string &where, std::initializer_list<std::string_view> keys)
{
    // The library keeps an object's keys sorted, so of several unknown keys the first in that
    // order is the one named.
    for (const auto &[key, value] : object.items()) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
            std::string known;
            for (const std::string_view name : keys)
                known += (known.empty() ? "" : ", ") + std::string(name);
            Refuse("unknown_key", "unknown key " + JsonText(key) + where + " (the keys here: " + known + ")");
        }
    }
}

std::uint32_t Milliseconds(const std::string &name, const json &value)
{
    // This tests how the number was stored, not its value: 1000.0 and 1e3 are stored as floats and
    // refused, although they are whole.
    if (!value.is_number_integer())
        WrongType(name, "a whole number of milliseconds", value);
    // The comparison is made in 64 bits before narrowing, so a large value cannot wrap into a
    // short time: 4294967295 passes, 4294967296 falls through to the last refusal.
    if (value.is_number_unsigned()) {
        const auto ms = value.get<std::uint64_t>();
        if (ms <= std::numeric_limits<std::uint32_t>::max())
            return static_cast<std::uint32_t>(ms);
    } else if (value.get<std::int64_t>() >= 0) {
        // The parser stores a number with a minus sign as signed, so -0 arrives here and passes as
        // zero.
        const auto ms = value.get<std::int64_t>();
        if (ms <= static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
            return static_cast<std::uint32_t>(ms);
    } else {
        Refuse("out_of_range", name + " is " + JsonText(value) + ": a time cannot be negative");
    }
    Refuse("out_of_range", name + " is " + JsonText(value) +
                               " ms: longer than 4294967295 ms (about 49.7 days), the longest time the "
                               "timer takes");
}

std::uint32_t TimeText(const std::string &name, const json &value)
{
    if (!value.is_string())
        WrongType(name, "a time text such as \"1h2m3s\", \"7.25s\" or \"250\"", value);
    // ParseTime is given only the text; catching its error here adds the name of the field at
    // fault and the code bad_time.
    try {
        return ctl::ParseTime(value.get<std::string>());
    } catch (const core::Error &error) {
        Refuse("bad_time", name + ": " + error.message());
    }
}

// A time given as "<name>_ms" (milliseconds) or "<name>" (a TIME text), or
// neither; never both.
std::optional<std::uint32_t> TimeOf(const json &object, const std::string &name, const std::string &where)
{
    const std::string msName = name + "_ms";
    const bool asMs = object.contains(msName);
    const bool asText = object.contains(name);
    // Presence alone decides, so {"t1": "2s", "t1_ms": 2000} is refused even though both say the
    // same.
    if (asMs && asText)
        Refuse("conflict", "both " + name + " and " + msName + where + ": give the time once");
    if (asMs)
        return Milliseconds(msName, object.at(msName));
    if (asText)
        return TimeText(name, object.at(name));
    return std::nullopt;
}

int ModeNumber(const json &value)
{
    if (!value.is_number_integer())
        WrongType("mode", "a number, 1 to 10", value);
    // A negative number is stored signed and fails the first test, so -3 is refused as
    // unknown_mode just as 0 and 11 are.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() >= 1 && value.get<std::uint64_t>() <= 10)
        return value.get<int>();
    Refuse("unknown_mode",
           "there is no mode " + JsonText(value) + ": modes 1 to 9 take times, mode 10 a sequence of steps");
}

bool OnOff(const std::string &name, const json &value)
{
    if (value.is_string()) {
        std::string text = value.get<std::string>();
        // Folds ASCII letters only, whatever the locale, so "On" and "ON" both pass.
        std::transform(text.begin(), text.end(), text.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        if (text == "on")
            return true;
        if (text == "off")
            return false;
        Refuse("out_of_range", name + " is " + JsonText(value) + ": the relay goes \"on\" or \"off\"");
    }
    WrongType(name, "\"on\" or \"off\"", value);
}

Time Floored(std::uint32_t given) { return {ostrid_floor_ms(given, 0), given}; }

// The times a mode's command takes, each floored as it is sent; the others
// stay unset.
void TakeModeTimes(Command &command, std::uint32_t t1, std::uint32_t t2)
{
    // A time the mode does not take is dropped here, so callers may pass both without asking
    // first.
    const core::ModeTimes takes = core::TimesOfMode(command.mode);
    command.takesT1 = takes.t1;
    command.takesT2 = takes.t2;
    if (takes.t1)
        command.t1 = Floored(t1);
    if (takes.t2)
        command.t2 = Floored(t2);
}

void ReadMode(const json &object, Command &command)
{
    command.mode = ModeNumber(object.at("mode"));
    const std::string mode = "mode " + std::to_string(command.mode);
    if (command.mode == core::kSequenceMode) {
        command.kind = Kind::Sequence;
        OnlyKeys(object, " for mode 10", {"id", "mode", "steps", "repeat", "sustain", "auto_start"});
        if (!object.contains("steps"))
            Refuse("missing", "mode 10 runs a sequence: give its \"steps\"");
        const json &steps = object.at("steps");
        if (!steps.is_array())
            WrongType("steps", "an array of steps", steps);
        if (steps.empty())
            Refuse("missing", "the sequence holds no step: a sequence has one step or more");
        // This must come before the loop, which writes steps and stepGiven by index without a
        // further bound.
        if (steps.size() > OSTRID_MAX_STEPS)
            Refuse("too_many_steps",
                   "the sequence has " + std::to_string(steps.size()) + " steps: the timer takes at most 24");
        for (std::size_t i = 0; i < steps.size(); ++i) {
            // Steps are counted from 1 in messages, so steps[0] is "step 1"; RaisedJson names them
            // the same way.
            const std::string name = "step " + std::to_string(i + 1);
            const json &step = steps[i];
            if (!step.is_object())
                WrongType(name, "an object such as {\"relay\": \"On\", \"ms\": 1000}", step);
            OnlyKeys(step, " in " + name, {"relay", "ms", "time"});
            if (!step.contains("relay"))
                Refuse("missing", name + " has no \"relay\" (\"On\" or \"Off\")");
            const bool on = OnOff(name + "'s relay", step.at("relay"));
            if (step.contains("ms") && step.contains("time"))
                Refuse("conflict", "both ms and time in " + name + ": give its time once");
            if (!step.contains("ms") && !step.contains("time"))
                Refuse("missing", name + " has no time (\"ms\": 1000 or \"time\": \"1s\")");
            // The two checks above leave exactly one of ms and time present, so the missing one is
            // never looked up.
            const std::uint32_t given = step.contains("ms") ? Milliseconds(name + "'s ms", step.at("ms"))
                                                            : TimeText(name + "'s time", step.at("time"));
            // A step is floored with 1 as the second argument, where Floored passes 0 for a mode's
            // time. The given value is kept apart for RaisedJson to compare.
            command.steps[i] = {on ? 1 : 0, ostrid_floor_ms(given, 1)};
            command.stepGiven[i] = given;
        }
        command.stepCount = steps.size();
        // Zero means no option chosen yet. An option set to false counts as left out: {"repeat":
        // true, "sustain": false} gives repeat, while two set to true conflict.
        int chosen = 0;
        for (const auto &[key, flag] :
             {std::pair{"repeat", OSTRID_REPEAT}, std::pair{"sustain", OSTRID_SUSTAIN},
              std::pair{"auto_start", OSTRID_AUTO_START}}) {
            if (!object.contains(key))
                continue;
            if (!object.at(key).is_boolean())
                WrongType(key, "true or false", object.at(key));
            if (!object.at(key).get<bool>())
                continue;
            if (chosen != 0)
                Refuse("conflict", "a sequence takes one option at most: repeat, sustain or auto_start");
            chosen = flag;
        }
        command.options = chosen;
        return;
    }

    command.kind = Kind::Mode;
    // The keys of both times pass here whatever the mode, so that a time it does not take is
    // refused below with a message naming the mode.
    OnlyKeys(object, " for " + mode, {"id", "mode", "t1", "t1_ms", "t2", "t2_ms"});
    const core::ModeTimes takes = core::TimesOfMode(command.mode);
    command.takesT1 = takes.t1;
    command.takesT2 = takes.t2;
    // Both times are read before they are checked against the mode, so a malformed t2 is refused
    // as malformed even where the mode takes none.
    const std::optional<std::uint32_t> t1 = TimeOf(object, "t1", "");
    const std::optional<std::uint32_t> t2 = TimeOf(object, "t2", "");
    if (t1 && !takes.t1)
        Refuse("unknown_key", mode + " takes no time, so no t1");
    if (t2 && !takes.t2)
        Refuse("unknown_key", mode + " takes no t2");
    // A time left out falls back to its initial value, not to a prepared one: for a mode that
    // takes both, "t1_ms": 2000 alone gives 2000 and kInitialT2Ms, before flooring.
    TakeModeTimes(command, t1.value_or(kInitialT1Ms), t2.value_or(kInitialT2Ms));
}

Command Read(const json &object)
{
    Command command;
    // The first key found, in the order relay, prepare, send, mode, decides the kind, and its
    // branch refuses the others: {"relay": "on", "mode": 3} fails on the unknown key "mode". Each
    // branch admits id, which ParseCommand has already checked.
    if (object.contains("relay")) {
        OnlyKeys(object, " for the relay", {"id", "relay"});
        command.kind = Kind::Relay;
        command.relayOn = OnOff("relay", object.at("relay"));
        return command;
    }
    if (object.contains("prepare")) {
        OnlyKeys(object, " beside prepare", {"id", "prepare"});
        const json &prepare = object.at("prepare");
        if (!prepare.is_object())
            WrongType("prepare", "an object such as {\"mode\": 3} or {\"t1\": \"2s\"}", prepare);
        OnlyKeys(prepare, " in prepare", {"mode", "t1", "t1_ms", "t2", "t2_ms"});
        if (prepare.empty())
            Refuse("missing", "prepare holds nothing: give a mode, t1 or t2");
        command.kind = Kind::Prepare;
        if (prepare.contains("mode")) {
            command.prepareMode = ModeNumber(prepare.at("mode"));
            if (*command.prepareMode == core::kSequenceMode)
                Refuse("unknown_mode", "mode 10 runs a sequence: send it whole with its \"steps\"");
        }
        // Prepared times stay as given, and may come without a mode. PreparedCommand later floors
        // those its mode takes and drops the rest.
        command.prepareT1 = TimeOf(prepare, "t1", " in prepare");
        command.prepareT2 = TimeOf(prepare, "t2", " in prepare");
        return command;
    }
    if (object.contains("send")) {
        OnlyKeys(object, " beside send", {"id", "send"});
        // The whole JSON value is compared, so case matters and a value that is no string gets
        // this same refusal.
        if (object.at("send") != "prepared")
            Refuse("out_of_range", "send takes \"prepared\", not " + JsonText(object.at("send")));
        command.kind = Kind::SendPrepared;
        return command;
    }
    if (object.contains("mode")) {
        ReadMode(object, command);
        return command;
    }
    // None of the four command keys is present by now, so any key but id is refused as unknown,
    // and {} or {"id": 7} goes on to the refusal below.
    OnlyKeys(object, "", {"id", "mode", "relay", "prepare", "send"});
    Refuse("missing", "the command names nothing to do: give a mode, relay, prepare or send");
}

} // namespace

std::string JsonText(const json &value)
{
    // Invalid UTF-8 is replaced, because the library's default is to throw, which would upset the
    // building of a refusal's message.
    std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    constexpr std::size_t kLimit = 80;
    if (text.size() > kLimit) {
        std::size_t cut = kLimit;
        // A byte of the form 10xxxxxx continues a character. If a two-byte character fills bytes
        // 79 and 80, text[80] is such a byte, so the cut moves back to 79 and drops the character
        // whole.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut; // not inside a character
        text = text.substr(0, cut) + "…";
    }
    return text;
}

Parsed ParseCommand(std::string_view payload)
{
    Parsed parsed;
    // Checked before parsing, so an oversized payload costs no parsing work.
    if (payload.size() > kMaxPayloadBytes) {
        parsed.refusal = {"too_large", "the payload has " + std::to_string(payload.size()) +
                                           " bytes: a command has at most 65536"};
        return parsed;
    }
    json object;
    try {
        object = json::parse(payload);
    } catch (const json::parse_error &error) {
        parsed.refusal = {"bad_json", "the payload is not JSON: byte " + std::to_string(error.byte) +
                                          (payload.empty() ? " (it is empty)" : "")};
        return parsed;
    } catch (const std::exception &) {
        // Reached by errors other than bad syntax, such as 1e999, a number too large for a double;
        // these carry no byte position to report.
        parsed.refusal = {"bad_json", "the payload is not JSON"};
        return parsed;
    }
    if (!object.is_object()) {
        parsed.refusal = {"wrong_type", std::string("a command is a JSON object, not ") + TypeName(object)};
        return parsed;
    }
    // The id is taken before the command is read, so a refusal from Read still returns with it.
    // The refusals above return without one.
    if (object.contains("id")) {
        parsed.id = object.at("id");
        if (!parsed.id.is_string() && !parsed.id.is_number_integer()) {
            parsed.refusal = {"wrong_type", std::string("id must be a string or a whole number, not ") +
                                                TypeName(parsed.id)};
            return parsed;
        }
    }
    // The command is assigned only once Read has returned, so a refusal halfway leaves no partly
    // read command in the result.
    try {
        parsed.command = Read(object);
    } catch (const Refused &refused) {
        parsed.refusal = refused.refusal;
    } catch (const std::exception &error) {
        parsed.refusal = {"bad_json", std::string("the command could not be read: ") + error.what()};
    }
    return parsed;
}

// Shows the floored times, not the given ones. Every kind but Relay and Sequence is written as a
// timed mode, with just the times that mode takes.
json ProgramJson(const Command &command)
{
    json program;
    if (command.kind == Kind::Relay) {
        program["relay"] = command.relayOn ? "on" : "off";
        return program;
    }
    program["mode"] = command.mode;
    if (command.kind == Kind::Sequence) {
        json steps = json::array();
        for (std::size_t i = 0; i < command.stepCount; ++i)
            steps.push_back({{"relay", command.steps[i].on ? "On" : "Off"}, {"ms", command.steps[i].ms}});
        program["steps"] = steps;
        // With no option chosen the key is still there, holding null.
        program["option"] = command.options == OSTRID_REPEAT       ? json("repeat")
                            : command.options == OSTRID_SUSTAIN    ? json("sustain")
                            : command.options == OSTRID_AUTO_START ? json("auto_start")
                                                                   : json(nullptr);
        return program;
    }
    if (command.takesT1)
        program["t1_ms"] = command.t1.sent;
    if (command.takesT2)
        program["t2_ms"] = command.t2.sent;
    return program;
}

// Holds the given value of each time that flooring changed, under the name of that time, or null
// if none changed. If only the second step was raised, the result has the single key "step 2" with
// the time asked for.
json RaisedJson(const Command &command)
{
    json raised = json::object();
    if (command.takesT1 && command.t1.sent != command.t1.given)
        raised["t1_ms"] = command.t1.given;
    if (command.takesT2 && command.t2.sent != command.t2.given)
        raised["t2_ms"] = command.t2.given;
    if (command.kind == Kind::Sequence) {
        for (std::size_t i = 0; i < command.stepCount; ++i)
            if (command.steps[i].ms != command.stepGiven[i])
                raised["step " + std::to_string(i + 1)] = command.stepGiven[i];
    }
    return raised.empty() ? json(nullptr) : raised;
}

// The refusal is written only when nothing is returned. The times are floored here for the mode
// prepared at this moment, so changing the prepared mode needs no new times.
std::optional<Command> PreparedCommand(const Prepared &prepared, Refusal &refusal)
{
    if (!prepared.mode) {
        refusal = {"missing", "no mode is prepared yet: prepare one with {\"prepare\": {\"mode\": N}}"};
        return std::nullopt;
    }
    Command command;
    command.kind = Kind::Mode;
    command.mode = *prepared.mode;
    TakeModeTimes(command, prepared.t1, prepared.t2);
    return command;
}

} // namespace ostrid::mqtt
