#include "CommandLine.h"

#include "Commands.h"
#include "CtlBuild.h"
#include "DeviceAccess.h"
#include "ModeProgram.h"

#include <CLI/CLI.hpp>

namespace ostrid::ctl {

namespace {

constexpr char kExitCodes[] = R"(Exit codes, the same for every command:
  0  done
  2  usage error: a message and the command's usage on stderr
  3  no HID interface carries the timer's identity
  4  the timer was found but cannot be opened (the reason and remedy on stderr)
  5  the connection failed during the transfer; the library closed it
  6  a sequence file was refused
Nothing is reported as done that the timer did not receive, as far as the
library can tell.)";

// Which times each mode takes, from the same table the main window uses.
std::string ModeTable()
{
    std::string both;
    std::string t1Only;
    std::string none;
    for (int mode = 1; mode < core::kSequenceMode; ++mode) {
        const core::ModeTimes takes = core::TimesOfMode(mode);
        std::string &list = takes.t2 ? both : takes.t1 ? t1Only : none;
        list += (list.empty() ? "" : ", ") + std::to_string(mode);
    }
    return "Modes " + t1Only + " take t1; modes " + both + " take t1 and t2; mode " + none +
           " takes no time.\nMode 10, the programmable sequence, is sent with 'ostridctl sequence'.\n"
           "An omitted time is the main window's initial one (t1 2s, t2 1s); a time below 100 ms\n"
           "is raised to 100 ms, as the main window raises it.\n\n"
           "TIME is milliseconds (250) or hours, minutes, seconds and milliseconds, largest first:\n"
           "250ms, 7.25s, 90s, 1h2m3s, 1.5h, 2min. It is at most 4294967295 ms and never negative.";
}

// Adds --device to a command that talks to the timer.
CLI::Option *AddDeviceOption(CLI::App &command, std::string &path)
{
    return command
        .add_option("--device", path,
                    "The timer's interface to use, by its path as 'list' shows it or its system path "
                    "(default: the first that opens)")
        ->type_name("PATH");
}

std::optional<std::string> Given(const CLI::Option *option, const std::string &text)
{
    if (option == nullptr || option->count() == 0)
        return std::nullopt;
    return text;
}

} // namespace

int Run(int argc, const char *const *argv, std::ostream &out, std::ostream &err)
{
    CLI::App app("Programs the Ostrid USB relay-timer: lists the timer's HID interfaces and why one cannot\n"
                 "be used, programs modes 1 to 9 and sequences, switches the relay and reads the memory.",
                 "ostridctl");
    app.set_version_flag("--version", std::string("ostridctl ") + kVersion, "Print the version and exit");
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.require_subcommand(1);
    app.footer(kExitCodes);

    ListOptions list;
    CLI::App *listCommand =
        app.add_subcommand("list", "List the timer's HID interfaces and whether each can be opened");
    listCommand->add_flag("--all", list.all, "List every HID interface, not only the timer's");
    listCommand->add_flag("--json", list.json, "Print the list as JSON");
    listCommand->footer("The exit code tells whether a usable timer was found: 0 yes, 3 no interface carries "
                        "its identity,\n4 none of its interfaces can be opened.");

    ModeOptions mode;
    std::string t1;
    std::string t2;
    std::string modeDevice;
    CLI::App *modeCommand = app.add_subcommand("mode", "Program mode N, 1 to 9, with its times");
    modeCommand->add_option("N", mode.mode, "The mode, 1 to 9")->required();
    CLI::Option *t1Option = modeCommand->add_option("--t1", t1, "The time t1")->type_name("TIME");
    CLI::Option *t2Option = modeCommand->add_option("--t2", t2, "The time t2")->type_name("TIME");
    CLI::Option *modeDeviceOption = AddDeviceOption(*modeCommand, modeDevice);
    modeCommand->footer(ModeTable());

    SequenceOptions sequence;
    std::string sequenceDevice;
    CLI::App *sequenceCommand =
        app.add_subcommand("sequence", "Send a sequence file of the timing sequencer as mode 10");
    sequenceCommand->add_option("FILE", sequence.file, "The sequence file, as the sequencer saves it")
        ->required();
    CLI::Option *dryRun = sequenceCommand->add_flag(
        "--dry-run", sequence.dryRun, "Print the listing and the three reports as hex; touch no device");
    CLI::Option *sequenceDeviceOption = AddDeviceOption(*sequenceCommand, sequenceDevice);
    dryRun->excludes(sequenceDeviceOption);
    sequenceCommand->footer("Prints the sequencer's listing of the steps (relay state, TAB, duration in ms), "
                            "then sends\nthe sequence with the one option the sequencer keeps of those the "
                            "file sets.");

    RelayOptions relay;
    std::string state;
    std::string relayDevice;
    CLI::App *relayCommand = app.add_subcommand("relay", "Switch the relay on or off");
    relayCommand->add_option("STATE", state, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
    CLI::Option *relayDeviceOption = AddDeviceOption(*relayCommand, relayDevice);

    ReadOptions read;
    std::string readDevice;
    CLI::App *readCommand = app.add_subcommand("read", "Read the timer's 128 memory bytes");
    CLI::Option *hex = readCommand->add_flag("--hex", read.hex, "Print a plain hex dump, 16 bytes a line");
    CLI::Option *json = readCommand->add_flag("--json", read.json, "Print the bytes as JSON");
    hex->excludes(json);
    CLI::Option *readDeviceOption = AddDeviceOption(*readCommand, readDevice);
    readCommand->footer("Without --hex or --json, prints the sequencer's 18-line memory listing.");

    const auto usageError = [&](const std::string &message) {
        err << "ostridctl: " << message << "\n\n" << app.help();
        return kUsageError;
    };

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success &success) {
        // --help and --version
        if (dynamic_cast<const CLI::CallForVersion *>(&success) != nullptr)
            out << success.what() << '\n';
        else
            out << app.help();
        return kDone;
    } catch (const CLI::ParseError &error) {
        return usageError(error.what());
    }

    try {
        if (listCommand->parsed())
            return ListInterfaces(list, out, err);
        if (modeCommand->parsed()) {
            mode.t1 = Given(t1Option, t1);
            mode.t2 = Given(t2Option, t2);
            mode.device = Given(modeDeviceOption, modeDevice);
            return ProgramMode(mode, out);
        }
        if (sequenceCommand->parsed()) {
            sequence.device = Given(sequenceDeviceOption, sequenceDevice);
            return ProgramSequence(sequence, out);
        }
        if (relayCommand->parsed()) {
            relay.on = state == "on";
            relay.device = Given(relayDeviceOption, relayDevice);
            return SwitchRelay(relay, out);
        }
        read.device = Given(readDeviceOption, readDevice);
        return ReadMemory(read, out);
    } catch (const CommandFailure &failure) {
        if (failure.code() == kUsageError)
            return usageError(failure.what());
        out.flush();
        err << "ostridctl: " << failure.what() << '\n';
        return failure.code();
    }
}

} // namespace ostrid::ctl
