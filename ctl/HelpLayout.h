// The tool's options and how its help shows them: laid out as glibc's argp
// lays out a help, so that --help, --usage and every usage error read as
// they always have on Linux, and the man page written from them stays the
// same, on every system the tool runs on.
#pragma once

#include <string>
#include <vector>

namespace ostrid::ctl {

struct Option {
    const char *name; // the long name, without "--"
    int key;          // a letter for a short option, else a number above 255
    const char *arg;  // the argument's name, nullptr when it takes none
    const char *doc;  // one line of help, filled to the width
    int group = 0;    // listed by group: 0, then 1, 2, ..., then -2, -1
};

// What a command's help says besides its options.
struct HelpDoc {
    const char *args;   // "FILE", "on|off"; nullptr when it takes none
    std::string before; // the text between the usage line and the options
    std::string after;  // the text after the options; empty when none
};

// --help: "Usage: PROGRAM [OPTION...] ARGS", the text before, the options
// with their help, the text after.
std::string HelpText(const std::string &program, const std::vector<Option> &options, const HelpDoc &doc);

// --usage: "Usage: PROGRAM [-h] [--name=ARG] ... ARGS".
std::string UsageText(const std::string &program, const std::vector<Option> &options, const char *args);

// The line after a usage error's message: where to find help.
std::string SeeHelpText(const std::string &program);

} // namespace ostrid::ctl
