// The tool's commands, each given its parsed options and where its output
// goes. Each returns its exit code or raises CommandFailure.
#pragma once

#include "DeviceAccess.h"
#include "ExitCode.h"

#include <cstdio>
#include <optional>
#include <string>

namespace ostrid::ctl {

struct ListOptions {
    bool all = false;
    bool json = false;
};
ExitCode ListInterfaces(const ListOptions &options, std::FILE *out, std::FILE *err);

struct ModeOptions {
    int mode = 0;
    std::optional<std::string> t1;
    std::optional<std::string> t2;
    TimerSelection timer;
};
ExitCode ProgramMode(const ModeOptions &options, std::FILE *out);

struct SequenceOptions {
    std::string file;
    bool dryRun = false;
    TimerSelection timer;
};
ExitCode ProgramSequence(const SequenceOptions &options, std::FILE *out, std::FILE *err);

struct RelayOptions {
    bool on = false;
    TimerSelection timer;
};
ExitCode SwitchRelay(const RelayOptions &options, std::FILE *out);

struct ReadOptions {
    bool hex = false;
    bool json = false;
    TimerSelection timer;
};
ExitCode ReadMemory(const ReadOptions &options, std::FILE *out);

} // namespace ostrid::ctl
