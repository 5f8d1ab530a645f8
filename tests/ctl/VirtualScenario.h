// The virtual device as an end-to-end test scripts it for one run of the
// tool: a scenario file read at start, a record of the wire written at exit.
//
// Scenario lines, fields separated by TABs, '#' starts a comment line:
//   device                                  plug in the timer
//   interface  PATH  VID  PID  PRODUCT  SERIAL [PORT]   another interface; '-' for no text
//   timer      SERIAL  PORT     another timer: the device's identity at a path of its own
//   fail-open  INDEX  write|read  permission|gone|busy|other  REASON
//   fail-write N        the n-th write (1-based) moves no bytes
//   fail-read  N        the n-th read fails, as when the device goes away at the answer
//   silent              the device answers no read
//   busy                another program holds the device's lock throughout
//   memory     HEX      the 128 memory bytes, 256 hex digits
//   signal-at-write N INT|TERM|HUP|QUIT   the signal is raised in the tool during
//                       its n-th write, as one from outside would arrive
//
// Record lines:
//   enumerations N                          how often the interfaces were listed
//   event KIND HANDLE ACCESS INTERFACE      per open, write, read, close (numbers
//                                           of vhid::EventKind and hid::Access; the
//                                           index of the handle's interface)
//   write HEX                               per written report, 65 bytes
#pragma once

#include <string>

namespace ctltest {

// Sets up the virtual bus from the scenario file; raises std::runtime_error
// on a line it does not understand.
void LoadScenario(const std::string &path);

// Writes what happened on the virtual bus.
void WriteRecord(const std::string &path);

} // namespace ctltest
