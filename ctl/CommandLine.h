// The command line of ostridctl: parses the arguments, runs the command and
// turns every outcome into the documented exit code. Writes to stdout and
// stderr.
#pragma once

namespace ostrid::ctl {

int Run(int argc, char **argv);

// Ends the process with Run's result. A run that SIGINT, SIGTERM or SIGHUP
// stopped once its program had gone out (result 128 + N) ends by that signal
// with its default action, so that the shell sees the signal as it would
// have without the hold; any other result is returned as the exit code.
int Finish(int code);

} // namespace ostrid::ctl
