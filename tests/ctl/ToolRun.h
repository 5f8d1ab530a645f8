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
    int code = -1;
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

// Runs `tool` with `args` over the bus the scenario lines set up (see
// VirtualScenario.h), inside `folder`.
ToolResult RunTool(const std::string &tool, const ScratchFolder &folder,
                   const std::vector<std::string> &scenario, const std::vector<std::string> &args);

// The lines of a text, each without its line break.
std::vector<std::string> Lines(const std::string &text);

} // namespace ctltest
