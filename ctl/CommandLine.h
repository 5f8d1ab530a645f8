// The command line of ostridctl: parses the arguments, runs the command and
// turns every outcome into the documented exit code. Writes to stdout and
// stderr.
#pragma once

namespace ostrid::ctl {

int Run(int argc, char **argv);

} // namespace ostrid::ctl
