// sequence FILE: reads a sequence file as the sequencer opens it, lists it as
// the sequencer's side panel does, and sends it as mode 10.
#include "Commands.h"
#include "CoreError.h"
#include "DeviceAccess.h"
#include "FileAccess.h"
#include "ModeProgram.h"
#include "OutputText.h"
#include "SequenceFormat.h"
#include "SequenceUpload.h"

#include <array>
#include <vector>

namespace ostrid::ctl {

namespace {

std::string OptionName(const core::SequenceOptions &options)
{
    if (options.repeat)
        return "option Repeat";
    if (options.sustain)
        return "option Sustain the first state until start signal OFF";
    if (options.autoStart)
        return "option Auto Start & Repeat";
    return "no option";
}

} // namespace

ExitCode ProgramSequence(const SequenceOptions &options, std::FILE *out)
{
    const std::filesystem::path path(options.file);
    const std::string name = core::FileDisplayName(path);
    core::SequenceFile file;
    try {
        file = core::ReadSequenceFile(path);
    } catch (const core::Error &error) {
        throw CommandFailure(kFileRefused, error.message());
    }
    const int steps = static_cast<int>(file.table.size()) - 2;
    if (steps < 1) {
        throw CommandFailure(kFileRefused, "\"" + name +
                                               "\" holds no step: the sequencer sends a sequence of one step "
                                               "or more");
    }

    std::array<std::uint32_t, core::kSequenceEntries> durations{};
    std::array<std::uint8_t, core::kSequenceEntries> states{};
    std::vector<std::string> listing;
    try {
        core::EncodeSequence(file.table, durations, states, [&listing](int, const core::EncodedStep &step) {
            listing.push_back(core::ListingLine(step));
        });
    } catch (const core::Error &error) {
        throw CommandFailure(kFileRefused, "\"" + name + "\", step " + std::to_string(listing.size() + 1) +
                                               ": " + error.message());
    }
    const core::SequenceOptions sent = core::OptionsInEffect(file.options);
    const core::SequenceProgram program{durations.data(), states.data(), sent.repeat ? 1 : 0,
                                        sent.sustain ? 1 : 0, sent.autoStart ? 1 : 0};
    const auto send = [&program] { core::ProgramDevice(core::kSequenceMode, 0, 0, program); };

    ConnectionScope connection;
    if (!options.dryRun)
        Connect(options.device);
    std::string printed;
    for (const std::string &line : listing)
        printed += line + '\n';
    Write(out, printed);

    if (options.dryRun) {
        // The connection is closed: the library frames the reports and sends none.
        const WatchedRun run = Watch(send);
        const std::vector<std::string> &names = ProgramTransfers();
        std::string reports;
        for (std::size_t i = 0; i < run.reports.size(); ++i)
            reports += names.at(i) + ": " + HexBytes(run.reports[i].data(), run.reports[i].size()) + '\n';
        Write(out, reports);
        return kDone;
    }

    const WatchedRun run = Watch(send);
    RequireDelivered(run, ProgramTransfers(), "so the timer did not receive the whole sequence");
    Write(out, "sequence of " + std::to_string(steps) + (steps == 1 ? " step" : " steps") +
                   " programmed as mode 10, " + OptionName(sent) + '\n');
    return kDone;
}

} // namespace ostrid::ctl
