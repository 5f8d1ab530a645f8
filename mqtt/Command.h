// The commands a timer takes on <base>/<id>/set, read from their JSON
// payload: every refusal is found here, before anything reaches a timer.
#pragma once

#include "ModeProgram.h"
#include "ostrid.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrid::mqtt {

// Larger payloads are refused unread.
inline constexpr std::size_t kMaxPayloadBytes = 64 * 1024;

using core::kInitialT1Ms;
using core::kInitialT2Ms;

enum class Kind {
    Mode,         // modes 1 ... 9 with their times
    Sequence,     // mode 10 with its steps
    Relay,        // the relay on or off
    Prepare,      // part of a program kept for a later "send": Home Assistant's entities
    SendPrepared, // the program prepared so far
};

struct Time {
    std::uint32_t sent = 0;  // after the floor
    std::uint32_t given = 0; // as written, or the initial time
};

struct Command {
    Kind kind = Kind::Mode;
    int mode = 0;
    Time t1;
    Time t2;
    bool takesT1 = false;
    bool takesT2 = false;
    std::array<ostrid_step, OSTRID_MAX_STEPS> steps{};
    std::array<std::uint32_t, OSTRID_MAX_STEPS> stepGiven{}; // the steps' times before the floor
    std::size_t stepCount = 0;
    int options = 0; // OSTRID_REPEAT, OSTRID_SUSTAIN or OSTRID_AUTO_START
    bool relayOn = false;
    // Prepare: the parts given.
    std::optional<int> prepareMode;
    std::optional<std::uint32_t> prepareT1;
    std::optional<std::uint32_t> prepareT2;
};

// A refusal: the short code a program can test ("bad_json", "unknown_key",
// "wrong_type", "out_of_range", "unknown_mode", "too_many_steps",
// "missing", "conflict", "too_large") and the message a person reads.
struct Refusal {
    std::string error;
    std::string message;
};

struct Parsed {
    std::optional<Command> command;
    Refusal refusal;   // when there is no command
    nlohmann::json id; // the command's "id", null when it had none
};

// Reads one payload. Never throws.
Parsed ParseCommand(std::string_view payload);

// The program a command sends, as the state and the results show it:
// {"mode": 3, "t1_ms": 2000, "t2_ms": 500} or {"mode": 10, "steps": [...],
// "option": "repeat"}.
nlohmann::json ProgramJson(const Command &command);

// The floors' raises, {"t1_ms": 50} for a t1 given as 50 ms; null when none.
nlohmann::json RaisedJson(const Command &command);

// The program prepared so far turned into a command to send, or why it
// cannot be sent yet.
struct Prepared {
    std::optional<int> mode;
    std::uint32_t t1 = kInitialT1Ms;
    std::uint32_t t2 = kInitialT2Ms;
};
std::optional<Command> PreparedCommand(const Prepared &prepared, Refusal &refusal);

// The text of a JSON value in a message: compact, and never invalid UTF-8.
std::string JsonText(const nlohmann::json &value);

} // namespace ostrid::mqtt
