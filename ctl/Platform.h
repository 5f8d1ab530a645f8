// What differs between the systems the tool runs on, besides the device and
// the stop requests: its arguments in UTF-8, its name as started, and the
// standard streams, made safe to use before anything else runs and written
// so that the tool's UTF-8 text reaches a reader unchanged. One file per
// platform behind this header, chosen by the build.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrid::ctl {

// The arguments the tool was started with, its name first, in UTF-8 as the
// parser takes them. Windows gives main() its arguments in the 8-bit code
// page, which lacks most characters a file name may hold: there they are
// taken from the UTF-16 command line instead.
std::vector<std::string> Utf8Arguments(int argc, char **argv);

// The name the tool was started by, as its help shows it: argv[0] without
// its folder (and, on Windows, without ".exe").
std::string ProgramName(const char *argv0);

// Whether an argument is the system's own way of asking a program for its
// help: "/?" on Windows; none on Linux, where "/?" names a file.
bool IsSystemHelpSwitch(std::string_view argument);

// The value of an environment variable in UTF-8; none when it is not set.
std::optional<std::string> EnvironmentText(const char *name);

// Once, before anything is read or written.
void PrepareStandardStreams();

// Writes the text to the stream; false when not all of it got through, with
// errno telling why.
bool WriteStream(std::FILE *to, std::string_view text);

} // namespace ostrid::ctl
