// The command line of ostridctl: parses the arguments, runs the command and
// turns every outcome into the documented exit code.
#pragma once

#include <ostream>

namespace ostrid::ctl {

int Run(int argc, const char *const *argv, std::ostream &out, std::ostream &err);

} // namespace ostrid::ctl
