// Requests from outside to stop the tool: SIGINT, SIGTERM, SIGHUP and
// SIGQUIT on Linux; Ctrl-C, Ctrl-Break and the closing of the console on
// Windows. Each is named by a number N, the tool's exit code for it being
// 128 + N.
//
// While the tool waits for the timer, a request ends it at once, nothing
// sent. From the moment it has the timer until the program's last report has
// gone, requests are held, so that the timer never keeps half a program. A
// request the tool was started to ignore stays ignored throughout. SIGTSTP
// (Ctrl-Z) is held the same way, and stops the tool once the program is out
// unless a request held with it ends the run.
//
// One file per platform behind this header, chosen by the build.
#pragma once

namespace ostrid::ctl::stops {

// Once, before anything else runs: notes which requests the tool was started
// to ignore, so that nothing here ever turns one of them back on.
void Start();

// From now until Hold() or Release(): a request ends the process at once,
// after printing "ostridctl: stopped by <name> while waiting for the timer;
// nothing was sent" on stderr, with exit status 128 + N (by the signal's
// default action where there are signals).
void EndAtOnce();

// From now until Release(): requests are held. Safe to call from the
// library's watcher, on the thread that runs the command.
void Hold();

// Ends EndAtOnce or Hold, whichever is in force, and restores the defaults.
// Returns the first request that was held meanwhile (N), 0 when none was;
// the others held with it are dropped, so that none ends the process later.
// A stop held alone stops the process here, and Release returns 0 once it
// is continued.
int Release();

// "SIGINT", "SIGTERM", "SIGHUP", "Ctrl-C", "Ctrl-Break", ...
const char *Name(int request);

// The lines of the tool's help that give the requests' exit codes and what
// each does to a wait and to a program going out, in the system's words.
const char *ExitCodesHelp();

// Ends the process as request N would have ended it unheld: exit status
// 128 + N. Flushes stdout and stderr first.
[[noreturn]] void EndBy(int request);

} // namespace ostrid::ctl::stops
