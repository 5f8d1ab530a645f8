// Runs the tool over the virtual device as a separate process, the way a
// script runs it, and reads back its exit code, its output and what reached
// the virtual wire.
#pragma once

#include "VirtualHid.h"

#include <string>
#include <vector>

namespace ctltest {

struct WireRecord {
    int enumerations = 0;
    std::vector<vhid::Event> events;
    std::vector<int> eventInterfaces; // the interface index of each event's handle
    std::vector<vhid::Report> writes;
};

struct ToolResult {
    int code = -1;  // the exit status, or 128 + N for a death by signal N
    int signal = 0; // the signal that ended the process, 0 when it exited
    std::string out;
    std::string err;
    WireRecord wire;
};

// A scratch folder for one test, removed with the object.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const std::string &path() const { return path_; }
    // Writes `bytes` to a file of this name in the folder; returns its path.
    std::string Write(const std::string &name, const std::string &bytes) const;

  private:
    std::string path_;
};

// Where the tool's standard output goes: a file the result reads back, a
// full disk (/dev/full), nowhere (a closed descriptor), or a pipe whose
// reader has gone.
enum class Output { Captured, FullDisk, Closed, BrokenPipe };

// Runs `tool` with `args` over the bus the scenario lines set up (see
// VirtualScenario.h), inside `folder`, with the test's environment and the
// "NAME=value" entries of `environment` besides.
ToolResult RunTool(const std::string &tool, const ScratchFolder &folder,
                   const std::vector<std::string> &scenario, const std::vector<std::string> &args,
                   Output output = Output::Captured, const std::vector<std::string> &environment = {});

// The lines of a text, each without its line break.
std::vector<std::string> Lines(const std::string &text);

} // namespace ctltest
