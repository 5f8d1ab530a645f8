// The device's side of program_test.sh, which drives Ostrid_Timer.exe under
// Wine against the emulated timer: the sequence file the test opens in the
// sequencer window, and the check of what the program put on the wire, read
// from the emulator's record file and compared byte for byte with the device
// tests' tables (TimerPrograms.h).
//
//   program_check sequence FILE    writes the sequence file: the device tests'
//                                  24-step sequence with "Auto Start && Repeat"
//   program_check reports RECORDS  the device took the mode 3 program (t1 1 h,
//                                  t2 100 ms), then that sequence, and nothing else
#include "DeviceRecords.h"
#include "ExpectedReports.h"
#include "SequenceFormat.h"
#include "TestReport.h"
#include "TimerPrograms.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using devtest::CommandAfter;
using devtest::Hex;
using devtest::Report;

// The sequence as the window sends it: its option rules leave one option.
devtest::SequenceProgram WindowSequence() { return devtest::FullSequence(0, 0, 1); }

const devtest::ProgramCase &ModeThree()
{
    for (const devtest::ProgramCase &c : devtest::kPrograms)
        if (std::string_view(c.name) == "Mode3")
            return c;
    std::abort();
}

// Through the program's own writer of the format; every time in the
// milliseconds cell.
int WriteSequence(const char *path)
{
    const devtest::SequenceProgram sequence = WindowSequence();
    ostrid::core::Table table{{"Timing", "Relay", "h", "min", "sec", "ms"}};
    for (std::size_t k = 0; k < 24; ++k) {
        // Appended, not "t" + text: GCC 12 takes that for an overlapping copy.
        std::string label = "t";
        label += std::to_string(k + 1);
        table.push_back(
            {label, sequence.states[k] ? "On" : "Off", "0", "0", "0", std::to_string(sequence.durations[k])});
    }
    table.push_back({});
    const ostrid::core::SequenceOptions options{sequence.repeat != 0, sequence.sustain != 0,
                                                sequence.autoStart != 0};
    const std::string bytes = ostrid::core::FormatSequenceFile(options, table);
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    CHECK(file.good(), "could not write %s", path);
    return Finish("sequence file");
}

int CheckReports(const char *records)
{
    const emuhid::DeviceRecords device(records);
    const devtest::ProgramCase &mode3 = ModeThree();
    const devtest::SequenceProgram sequence = WindowSequence();
    const Report mode3Report2 = devtest::ReportWith(mode3.report2);
    // A fresh library's first prologue carries zeros behind command 1; the
    // next carries the report before it.
    const std::vector<Report> expected{CommandAfter(Report{}, 1),
                                       devtest::HeadReport(mode3.report1Head),
                                       mode3Report2,
                                       CommandAfter(mode3Report2, 1),
                                       sequence.report1,
                                       sequence.report2};
    const char *const names[] = {"mode 3 prologue",   "mode 3 report 1",   "mode 3 report 2",
                                 "sequence prologue", "sequence report 1", "sequence report 2"};

    const std::string trace = device.Trace(0);
    CHECK(trace == "W W W W W W", "the device's writes: '%s', expected six that succeeded", trace.c_str());
    const std::vector<emuhid::Payload> writes = device.Payloads("W", 0);
    CHECK(writes.size() == expected.size(), "the device took %zu reports, expected %zu", writes.size(),
          expected.size());
    for (std::size_t i = 0; i < writes.size() && i < expected.size(); ++i) {
        const std::string got = Hex(devtest::ReportOf(writes[i].data()));
        CHECK(got == Hex(expected[i]), "%s\n  got      %s\n  expected %s", names[i], got.c_str(),
              Hex(expected[i]).c_str());
    }
    return Finish("program's reports");
}

} // namespace

int main(int argc, char **argv)
{
    const std::string_view command = argc == 3 ? argv[1] : "";
    if (command == "sequence")
        return WriteSequence(argv[2]);
    if (command == "reports")
        return CheckReports(argv[2]);
    std::fprintf(stderr, "usage: program_check sequence FILE | reports RECORDS\n");
    return 2;
}
