// sequence FILE: reads a sequence file as the sequencer opens it, lists it as
// the sequencer's side panel does, and sends it as mode 10.
#include "Commands.h"
#include "CoreError.h"
#include "DeviceAccess.h"
#include "FileAccess.h"
#include "Interruption.h"
#include "MessageText.h"
#include "OutputText.h"
#include "SequenceFormat.h"
#include "SequenceUpload.h"

#include <array>
#include <optional>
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

// A step whose cells come to a time below zero or past 32 bits would go out
// wrapped, as the sequencer sends it, a time nobody wrote: the tool refuses
// it, as it refuses such a time for a mode.
std::string WrapRefusal(const std::string &name, int step, const core::EncodedStep &encoded)
{
    return "\"" + name + "\", step " + std::to_string(step) + " comes to " + std::to_string(encoded.exact) +
           " ms, " + (encoded.exact < 0 ? "below zero" : "more than 32 bits hold") +
           ": a step takes 0 to 4294967295 ms";
}

// A relay state other than exactly "On" or "Off" goes out as Off, as the
// sequencer sends it; "on" or "ON" was most likely meant as On, so the tool
// says so.
std::string StateWarning(const std::string &name, int step, const std::string &state)
{
    return "ostridctl: warning: \"" + name + "\", step " + std::to_string(step) + ": the relay state " +
           Quoted(state) + " is neither 'On' nor 'Off': sent as Off, as the sequencer sends it\n";
}

} // namespace

ExitCode ProgramSequence(const SequenceOptions &options, std::FILE *out, std::FILE *err)
{
    const std::filesystem::path path = core::PathFromUtf8(options.file);
    // Every message names the file as the windows do, and on one line.
    const std::string name = VisibleText(core::QuotedText(core::FileDisplayName(path)));
    core::SequenceFile file;
    try {
        // A file that cannot be opened is named by its whole path: the
        // name alone would not say which folder was meant.
        file = core::ReadSequenceFile(path, core::FileNaming::WholePath);
    } catch (const core::Error &error) {
        const std::string where =
            error.line() > 0 ? "\"" + name + "\", line " + std::to_string(error.line()) + ": " : "";
        throw CommandFailure(kFileRefused, where + VisibleText(error.message()));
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
    std::string warnings;
    std::string wrapped;
    try {
        core::EncodeSequence(file.table, durations, states, [&](int step, const core::EncodedStep &encoded) {
            listing.push_back(core::ListingLine(encoded));
            if (encoded.wrapped)
                wrapped += (wrapped.empty() ? "" : "\nostridctl: ") + WrapRefusal(name, step, encoded);
            const std::string &state = file.table[static_cast<std::size_t>(step)][core::kStateColumn];
            if (state != core::kOnText && state != core::kOffText)
                warnings += StateWarning(name, step, state);
        });
    } catch (const core::Error &error) {
        throw CommandFailure(kFileRefused, "\"" + name + "\", step " + std::to_string(listing.size() + 1) +
                                               ": " + VisibleText(error.message()));
    }
    if (!wrapped.empty())
        throw CommandFailure(kFileRefused, wrapped);
    Write(err, warnings);
    const core::SequenceOptions sent = core::OptionsInEffect(file.options);
    // The timer takes the first OSTRID_MAX_STEPS steps; the listing shows them all.
    std::vector<ostrid_step> program;
    for (std::size_t k = 0; k < listing.size() && k < OSTRID_MAX_STEPS; ++k)
        program.push_back({states[k], durations[k]});
    const int programOptions = sent.repeat      ? OSTRID_REPEAT
                               : sent.sustain   ? OSTRID_SUSTAIN
                               : sent.autoStart ? OSTRID_AUTO_START
                                                : 0;

    std::optional<Connection> connection;
    if (!options.dryRun)
        connection.emplace(options.timer);
    std::string printed;
    for (const std::string &line : listing)
        printed += line + '\n';
    // Before anything is sent: output that cannot be written stops the run
    // with the timer untouched.
    WriteOutput(out, printed);

    if (options.dryRun) {
        std::uint8_t reports[3][OSTRID_REPORT_BYTES];
        if (ostrid_encode_sequence(program.data(), program.size(), programOptions, reports) != OSTRID_OK)
            throw CommandFailure(kFileRefused,
                                 "\"" + name + "\": " + VisibleText(ostrid_last_error(nullptr)));
        const std::vector<std::string> &names = ProgramTransfers();
        std::string shown;
        for (std::size_t i = 0; i < names.size(); ++i)
            shown += names[i] + ": " + HexBytes(reports[i], OSTRID_REPORT_BYTES) + '\n';
        WriteOutput(out, shown);
        return kDone;
    }

    RequireDelivered(RunWhole(*connection, [&](ostrid_timer *timer) {
        ostrid_sequence(timer, program.data(), program.size(), programOptions);
    }));
    WriteOutput(out,
                "sequence of " + std::to_string(steps) + (steps == 1 ? " step" : " steps") +
                    " programmed as mode 10, " + OptionName(sent) + '\n',
                "the timer received the whole sequence");
    return kDone;
}

} // namespace ostrid::ctl
