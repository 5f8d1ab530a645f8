// The tool's commands, each given its parsed options and the two output
// streams. Each returns its exit code or raises CommandFailure.
#pragma once

#include "ExitCode.h"

#include <optional>
#include <ostream>
#include <string>

namespace ostrid::ctl {

struct ListOptions {
    bool all = false;
    bool json = false;
};
ExitCode ListInterfaces(const ListOptions &options, std::ostream &out, std::ostream &err);

struct ModeOptions {
    int mode = 0;
    std::optional<std::string> t1;
    std::optional<std::string> t2;
    std::optional<std::string> device;
};
ExitCode ProgramMode(const ModeOptions &options, std::ostream &out);

struct SequenceOptions {
    std::string file;
    bool dryRun = false;
    std::optional<std::string> device;
};
ExitCode ProgramSequence(const SequenceOptions &options, std::ostream &out);

struct RelayOptions {
    bool on = false;
    std::optional<std::string> device;
};
ExitCode SwitchRelay(const RelayOptions &options, std::ostream &out);

struct ReadOptions {
    bool hex = false;
    bool json = false;
    std::optional<std::string> device;
};
ExitCode ReadMemory(const ReadOptions &options, std::ostream &out);

} // namespace ostrid::ctl
