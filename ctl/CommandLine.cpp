// The arguments are parsed with getopt_long, which glibc and mingw-w64 both
// carry: the command first, then the command's own options and arguments.
// getopt prints nothing (opterr 0), since it would echo an argument as it was
// typed, control characters and all; every outcome leaves through Run with
// its documented exit code, every argument a message shows is quoted the one
// way (OutputText's Quoted), and the help is laid out as argp laid it out
// (HelpLayout).
#include "CommandLine.h"

#include "Commands.h"
#include "CtlBuild.h"
#include "HelpLayout.h"
#include "ModeProgram.h"
#include "OutputText.h"
#include "Platform.h"
#include "StopRequests.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrid::ctl {

namespace {

enum Key : int {
    kHelpKey = 'h',
    kVersionKey = 'V',
    kUsageKey = 256,
    kAllKey,
    kJsonKey,
    kT1Key,
    kT2Key,
    kDeviceKey,
    kSerialKey,
    kPortKey,
    kDryRunKey,
    kHexKey,
};

// --help and --usage, in every command.
constexpr Option kHelpOption{"help", kHelpKey, nullptr, "Print this help and exit", -1};
constexpr Option kUsageOption{"usage", kUsageKey, nullptr, "Print a short usage message and exit", -1};
constexpr Option kDeviceOption{
    "device", kDeviceKey, "PATH",
    "The timer's interface to use: its path as 'ostridctl list' shows it, or its system path", 0};
constexpr Option kSerialOption{"serial", kSerialKey, "TEXT",
                               "The timer to use, by its serial text as 'ostridctl list' shows it", 0};
constexpr Option kPortOption{
    "port", kPortKey, "PORT",
    "The timer to use, by the USB port it is plugged into, as 'ostridctl list' shows it; with --serial, "
    "both must be the timer's",
    0};

// How a parser's step went: done, not a key it knows, or refused (the reason
// is in the input).
enum class Step { Done, Unknown, Refused };

// The parsed options of a command, whether --help or --usage answered it,
// and why the arguments were refused.
template <typename Options> struct Input {
    Options options;
    bool answered = false;
    std::string refusal;
};

template <typename Options> Step Refuse(Input<Options> &input, std::string message)
{
    input.refusal = std::move(message);
    return Step::Refused;
}

// What a command's parser sees: its options and the doc of its help.
struct Command {
    std::vector<Option> options;
    const char *args;
    const char *doc;                  // before "\v" the text above the options, after it the text below
    std::string (*after)() = nullptr; // the text below the options, when made at run time
};

HelpDoc DocOf(const Command &command)
{
    const std::string_view doc = command.doc;
    const std::size_t split = doc.find('\v');
    HelpDoc help{command.args, std::string(doc.substr(0, split)), {}};
    if (split != std::string_view::npos)
        help.after = doc.substr(split + 1);
    if (command.after != nullptr)
        help.after = command.after();
    return help;
}

// Handles --help and --usage; true when `key` was one of them.
template <typename Options>
bool Answer(int key, const Command &command, const std::string &program, Input<Options> &input)
{
    if (key == kHelpKey)
        Write(stdout, HelpText(program, command.options, DocOf(command)));
    else if (key == kUsageKey)
        Write(stdout, UsageText(program, command.options, command.args));
    else
        return false;
    input.answered = true;
    return true;
}

// A command's own options, arguments (numbered from 0) and end: one overload
// per command, below.
Step ParseKey(int key, const char *arg, ListOptions &options);
Step ParseArg(int, const char *, Input<ListOptions> &) { return Step::Unknown; }
Step ParseEnd(int, Input<ListOptions> &) { return Step::Done; }
Step ParseKey(int key, const char *arg, ModeOptions &options);
Step ParseArg(int number, const char *arg, Input<ModeOptions> &input);
Step ParseEnd(int count, Input<ModeOptions> &input);
Step ParseKey(int key, const char *arg, SequenceOptions &options);
Step ParseArg(int number, const char *arg, Input<SequenceOptions> &input);
Step ParseEnd(int count, Input<SequenceOptions> &input);
Step ParseKey(int key, const char *arg, RelayOptions &options);
Step ParseArg(int number, const char *arg, Input<RelayOptions> &input);
Step ParseEnd(int count, Input<RelayOptions> &input);
Step ParseKey(int key, const char *arg, ReadOptions &options);
Step ParseArg(int, const char *, Input<ReadOptions> &) { return Step::Unknown; }
Step ParseEnd(int count, Input<ReadOptions> &input);

// getopt's description of the options: the short keys, then the long ones.
class GetoptTable {
  public:
    GetoptTable(const std::vector<Option> &options, const char *prefix) : shorts_(prefix)
    {
        for (const Option &entry : options) {
            if (entry.key < 256) {
                shorts_ += static_cast<char>(entry.key);
                if (entry.arg != nullptr)
                    shorts_ += ':';
            }
            longs_.push_back(
                {entry.name, entry.arg != nullptr ? required_argument : no_argument, nullptr, entry.key});
        }
        longs_.push_back({nullptr, 0, nullptr, 0});
    }
    // The next option's key, -1 after the last, '?' for one getopt refused.
    int Next(int argc, char **argv)
    {
        return getopt_long(argc, argv, shorts_.c_str(), longs_.data(), nullptr);
    }

  private:
    std::string shorts_;
    std::vector<option> longs_;
};

// Starts getopt afresh: 0 makes glibc's and mingw-w64's getopt both forget
// the arguments they saw before.
void ResetGetopt()
{
    optind = 0;
    opterr = 0;
}

// Parses a command's arguments: its options in the order given (getopt
// moves the other arguments behind them), then the other arguments in
// order. Once --help or --usage has answered, nothing more is checked; like
// argp, the rest of a cluster of short options after it is still read.
template <typename Options>
bool ParseCommand(const Command &command, const std::string &program, int argc, char **argv,
                  Input<Options> &input)
{
    ResetGetopt();
    GetoptTable table(command.options, "");
    for (int key = table.Next(argc, argv); key != -1; key = table.Next(argc, argv)) {
        if (key == '?')
            return false;
        if (Answer(key, command, program, input)) {
            optind = argc; // nothing more to parse
            continue;
        }
        if constexpr (requires { input.options.timer; }) {
            if (key == kDeviceKey || key == kSerialKey || key == kPortKey) {
                TimerSelection &timer = input.options.timer;
                (key == kDeviceKey ? timer.device : key == kSerialKey ? timer.serial : timer.port) = optarg;
                continue;
            }
        }
        if (ParseKey(key, optarg, input.options) != Step::Done)
            return false;
    }
    if (input.answered)
        return true;
    if constexpr (requires { input.options.timer; }) {
        const TimerSelection &timer = input.options.timer;
        if (timer.device && (timer.serial || timer.port)) {
            Refuse(input, "--device names one interface, so it takes no --serial or --port");
            return false;
        }
    }
    const int first = optind;
    for (int i = first; i < argc; ++i) {
        const Step step = ParseArg(i - first, argv[i], input);
        if (step == Step::Unknown)
            Refuse(input, "one argument too many: " + Quoted(argv[i]));
        if (step != Step::Done)
            return false;
    }
    return ParseEnd(argc - first, input) == Step::Done;
}

// The top level: --version, --help, --usage, then the command. -------------

// The exit codes, those of the stop requests in the system's words.
std::string TopHelpAfter()
{
    return "Exit codes, the same for every command:\n"
           "  0  done\n"
           "  2  usage error: a message and the command's usage on stderr; also when more\n"
           "     than one timer is present and none was chosen (nothing is sent)\n"
           "  3  no HID interface carries the timer's identity, or none is the one chosen\n"
           "  4  the timer was found but cannot be opened (reason and remedy on stderr)\n"
           "  5  the connection failed during the transfer; the library closed it\n"
           "  6  a sequence file was refused\n"
           "  7  the timer is busy: the programs ahead kept it for longer than 3 s; nothing was sent\n"
           "  8  the output could not be written (full disk, closed pipe or descriptor)\n" +
           std::string(stops::ExitCodesHelp()) +
           "Nothing is reported as done that the timer did not receive, as far as the library can tell.\n\n"
           "Without --serial, --port or --device, OSTRID_TIMER_SERIAL and OSTRID_TIMER_PORT in the "
           "environment choose the timer, as they do for the library's OpenDevice.";
}

const Command kTop{
    {{"version", kVersionKey, nullptr, "Print the version and exit", -1}, kHelpOption, kUsageOption},
    "COMMAND [ARG...]",
    "Programs the Ostrid USB relay-timer: lists the timer's HID interfaces and why one cannot be used, "
    "programs "
    "the modes 1 to 9 and sequences, switches the relay and reads the memory.\n\n"
    "Commands:\n"
    "  list [--all] [--json]            the timer's interfaces, whether each opens\n"
    "  mode N [--t1 TIME] [--t2 TIME]   program mode N, 1 to 9, with its times\n"
    "  sequence FILE [--dry-run]        send a sequencer's file as mode 10\n"
    "  relay on|off                     switch the relay\n"
    "  read [--hex | --json]            read the timer's 128 memory bytes\n"
    "  help [COMMAND]                   this help, or the command's\n"
    "Each command takes --help; those that talk to the timer take --serial TEXT, --port PORT or --device "
    "PATH to choose it. Without them the one timer present is used, through the first of its interfaces "
    "that opens; with more than one present nothing is sent until one is chosen.",
    TopHelpAfter};

struct Top {
    int commandAt = 0; // index in argv of the command
    bool version = false;
};

// The top level's options end at the command, which with what follows it
// is the command's to parse.
bool ParseTop(int argc, char **argv, Input<Top> &input)
{
    // The answers name the tool as it was started, as argp's did.
    const std::string program = argc > 0 ? ProgramName(argv[0]) : "ostridctl";
    ResetGetopt();
    GetoptTable table(kTop.options, "+");
    for (int key = table.Next(argc, argv); key != -1; key = table.Next(argc, argv)) {
        if (key == '?')
            return false;
        if (Answer(key, kTop, program, input)) {
            optind = argc;
        } else if (key == kVersionKey) {
            input.options.version = true;
            input.answered = true;
            optind = argc;
        }
    }
    if (input.answered)
        return true;
    if (optind >= argc) {
        Refuse(input, "a command is missing");
        return false;
    }
    input.options.commandAt = optind;
    return true;
}

// list ------------------------------------------------------------------------

Step ParseKey(int key, const char *, ListOptions &options)
{
    switch (key) {
    case kAllKey:
        options.all = true;
        return Step::Done;
    case kJsonKey:
        options.json = true;
        return Step::Done;
    default:
        return Step::Unknown;
    }
}

const Command kList{
    {{"all", kAllKey, nullptr, "List every HID interface, not only the timer's", 0},
     {"json", kJsonKey, nullptr, "Print the list as JSON", 0},
     kHelpOption,
     kUsageOption},
    nullptr,
    "List the timer's HID interfaces: path, vendor and product ids, product and serial texts, the USB "
    "port, and whether each can be opened for writing and reading; where not, the system's reason and, "
    "for a permission failure, the remedy. They are listed by serial, then by port."
    "\v"
    "The exit code tells whether a usable timer was found: 0 yes, 3 no interface carries its "
    "identity, 4 none of its interfaces can be opened."};

// mode ------------------------------------------------------------------------

Step ParseKey(int key, const char *arg, ModeOptions &options)
{
    switch (key) {
    case kT1Key:
        options.t1 = arg;
        return Step::Done;
    case kT2Key:
        options.t2 = arg;
        return Step::Done;
    default:
        return Step::Unknown;
    }
}

Step ParseArg(int number, const char *arg, Input<ModeOptions> &input)
{
    if (number > 0)
        return Step::Unknown;
    const std::string_view text(arg);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), input.options.mode);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return Refuse(input, "the mode is a number, 1 to 9, not " + Quoted(arg));
    return Step::Done;
}

Step ParseEnd(int count, Input<ModeOptions> &input)
{
    return count < 1 ? Refuse(input, "the mode number N is missing") : Step::Done;
}

std::string ModeHelp()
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
           " takes no time. Mode 10, the programmable sequence, is sent with 'ostridctl "
           "sequence'. An omitted time "
           "is the main window's initial one (t1 2s, t2 1s); a time below 100 ms is raised "
           "to 100 ms, as the main "
           "window raises it.\n\n"
           "TIME is milliseconds (250) or hours, minutes, seconds and milliseconds, largest "
           "first: 250ms, 7.25s, "
           "90s, 1h2m3s, 1.5h, 2min. It is at most 4294967295 ms and never negative.";
}

const Command kMode{{{"t1", kT1Key, "TIME", "The time t1", 0},
                     {"t2", kT2Key, "TIME", "The time t2", 0},
                     kDeviceOption,
                     kSerialOption,
                     kPortOption,
                     kHelpOption,
                     kUsageOption},
                    "N",
                    "Program mode N, 1 to 9, with its times.",
                    ModeHelp};

// sequence --------------------------------------------------------------------

Step ParseKey(int key, const char *, SequenceOptions &options)
{
    if (key != kDryRunKey)
        return Step::Unknown;
    options.dryRun = true;
    return Step::Done;
}

Step ParseArg(int number, const char *arg, Input<SequenceOptions> &input)
{
    if (number > 0)
        return Step::Unknown;
    input.options.file = arg;
    return Step::Done;
}

Step ParseEnd(int count, Input<SequenceOptions> &input)
{
    if (count < 1)
        return Refuse(input, "the sequence FILE is missing");
    const TimerSelection &timer = input.options.timer;
    if (input.options.dryRun && (timer.device || timer.serial || timer.port))
        return Refuse(input, "--dry-run touches no device, so it takes no --device, --serial or --port");
    return Step::Done;
}

const Command kSequence{
    {{"dry-run", kDryRunKey, nullptr, "Print the listing and the three reports as hex; touch no device", 0},
     kDeviceOption,
     kSerialOption,
     kPortOption,
     kHelpOption,
     kUsageOption},
    "FILE",
    "Send a sequence file of the timing sequencer as mode 10."
    "\v"
    "FILE is read as the sequencer opens it, with the same refusals. The tool prints the "
    "sequencer's listing of the steps (relay state, TAB, duration in ms), then sends the sequence "
    "with the one option the sequencer keeps of those the file sets."};

// relay -----------------------------------------------------------------------

Step ParseKey(int, const char *, RelayOptions &) { return Step::Unknown; }

Step ParseArg(int number, const char *arg, Input<RelayOptions> &input)
{
    if (number > 0)
        return Step::Unknown;
    if (std::strcmp(arg, "on") != 0 && std::strcmp(arg, "off") != 0)
        return Refuse(input, "the relay goes on or off, not " + Quoted(arg));
    input.options.on = std::strcmp(arg, "on") == 0;
    return Step::Done;
}

Step ParseEnd(int count, Input<RelayOptions> &input)
{
    return count < 1 ? Refuse(input, "on or off is missing") : Step::Done;
}

const Command kRelay{{kDeviceOption, kSerialOption, kPortOption, kHelpOption, kUsageOption},
                     "on|off",
                     "Switch the relay on or off with the library's direct relay command."};

// read ------------------------------------------------------------------------

Step ParseKey(int key, const char *, ReadOptions &options)
{
    switch (key) {
    case kHexKey:
        options.hex = true;
        return Step::Done;
    case kJsonKey:
        options.json = true;
        return Step::Done;
    default:
        return Step::Unknown;
    }
}

Step ParseEnd(int, Input<ReadOptions> &input)
{
    return input.options.hex && input.options.json ? Refuse(input, "--hex and --json exclude each other")
                                                   : Step::Done;
}

const Command kRead{{{"hex", kHexKey, nullptr, "Print a plain hex dump, 16 bytes a line", 0},
                     {"json", kJsonKey, nullptr, "Print the bytes as JSON", 0},
                     kDeviceOption,
                     kSerialOption,
                     kPortOption,
                     kHelpOption,
                     kUsageOption},
                    nullptr,
                    "Read the timer's 128 memory bytes."
                    "\v"
                    "Without --hex or --json, prints the sequencer's 18-line memory listing."};

// Running a command ------------------------------------------------------------

// One command's arguments: its name in messages, then what follows it.
class CommandArguments {
  public:
    CommandArguments(char **argv, int argc, int commandAt)
        : program_(std::string("ostridctl ") + argv[commandAt])
    {
        pointers_.push_back(program_.data());
        for (int i = commandAt + 1; i < argc; ++i)
            pointers_.push_back(argv[i]);
        pointers_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(pointers_.size()) - 1; }
    char **argv() { return pointers_.data(); }
    char *program() { return program_.data(); }

  private:
    std::string program_;
    std::vector<char *> pointers_;
};

// What getopt refused in the arguments, found again the way getopt parses
// them and worded the way glibc's getopt words it, with the typed text
// quoted. With `inOrder` the options end at the first argument that is none.
std::string OptionProblem(const std::vector<Option> &options, int argc, char **argv, bool inOrder)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--")
            break;
        if (arg.size() < 2 || arg[0] != '-') {
            if (inOrder)
                break;
            continue;
        }
        if (arg[1] != '-') {
            for (std::size_t j = 1; j < arg.size(); ++j) {
                const auto found = std::find_if(options.begin(), options.end(), [&](const Option &option) {
                    return option.key == static_cast<unsigned char>(arg[j]);
                });
                if (found == options.end())
                    return "invalid option -- " + Quoted(arg.substr(j, 1));
                if (found->arg != nullptr) {
                    if (j + 1 == arg.size() && ++i == argc)
                        return "option requires an argument -- " + Quoted(arg.substr(j, 1));
                    break;
                }
            }
            continue;
        }
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(2, equals == std::string_view::npos ? arg.npos : equals - 2);
        const Option *found = nullptr;
        std::vector<const Option *> candidates;
        for (const Option &option : options) {
            const std::string_view known = option.name;
            if (known == name) {
                found = &option;
                break;
            }
            if (known.substr(0, name.size()) == name)
                candidates.push_back(&option);
        }
        if (found == nullptr && candidates.size() == 1)
            found = candidates.front();
        if (found == nullptr && candidates.size() > 1) {
            std::string message =
                "option " + Quoted(arg.substr(0, name.size() + 2)) + " is ambiguous; possibilities:";
            for (const Option *candidate : candidates)
                message += std::string(" '--") + candidate->name + "'";
            return message;
        }
        if (found == nullptr)
            return "unrecognized option " + Quoted(arg);
        const std::string option = std::string("'--") + found->name + "'";
        if (found->arg == nullptr && equals != std::string_view::npos)
            return "option " + option + " doesn't allow an argument";
        if (found->arg != nullptr && equals == std::string_view::npos && ++i == argc)
            return "option " + option + " requires an argument";
    }
    return "the arguments are not understood";
}

// A usage error: the message, where to find help, and the usage.
ExitCode UsageError(const Command &command, const std::string &program, const std::string &message,
                    bool seeHelp = false)
{
    std::fflush(stdout);
    std::string text;
    if (!message.empty())
        text += program + ": " + message + '\n';
    if (seeHelp)
        text += SeeHelpText(program);
    Write(stderr, text + UsageText(program, command.options, command.args));
    return kUsageError;
}

// The usage error of arguments the parser refused: its own reason, or what
// getopt found wrong.
template <typename Options>
ExitCode ParseError(const Command &command, const Input<Options> &input, int argc, char **argv,
                    const std::string &program, bool inOrder)
{
    const std::string message =
        !input.refusal.empty() ? input.refusal : OptionProblem(command.options, argc, argv, inOrder);
    return UsageError(command, program, message, true);
}

// Parses the command's arguments, then runs it; turns every failure into its
// exit code.
template <typename Options, typename Run>
int RunCommand(const Command &command, CommandArguments &arguments, Run run)
{
    Input<Options> input;
    const std::string program = arguments.program();
    if (!ParseCommand(command, program, arguments.argc(), arguments.argv(), input))
        return ParseError(command, input, arguments.argc(), arguments.argv(), program, false);
    if (input.answered)
        return kDone;
    try {
        return run(input.options);
    } catch (const CommandFailure &failure) {
        if (failure.code() == kUsageError && failure.withUsage())
            return UsageError(command, program, failure.what());
        std::fflush(stdout);
        Write(stderr, std::string("ostridctl: ") + failure.what() + '\n');
        return failure.code();
    }
}

// The output of a run that has otherwise succeeded must have arrived whole:
// what stdio still holds is flushed and stdout closed, and a failure of any
// of that, or of an earlier write, is the run's failure.
int FinishOutput(int code)
{
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    int error = errno;
    const bool closed = std::fclose(stdout) == 0;
    if (flushed && !closed)
        error = errno;
    if ((flushed && closed) || code != kDone)
        return code;
    Write(stderr, "ostridctl: " + OutputFailureMessage(error) + '\n');
    return kOutputFailed;
}

int RunArguments(int argc, char **argv);

// help [COMMAND]: the tool's help, or the command's, as --help gives them.
int Help(int argc, char **argv, int helpAt)
{
    if (argc - helpAt > 2) {
        return UsageError(kTop, "ostridctl", "help takes one command, not also " + Quoted(argv[helpAt + 2]));
    }
    std::string first = argv[0];
    std::string help = "--help";
    std::vector<char *> asked{first.data()};
    std::string command;
    if (argc - helpAt == 2) {
        command = argv[helpAt + 1];
        asked.push_back(command.data());
    }
    asked.push_back(help.data());
    asked.push_back(nullptr);
    return RunArguments(static_cast<int>(asked.size()) - 1, asked.data());
}

int RunArguments(int argc, char **argv)
{
    Input<Top> top;
    const std::string name = "ostridctl";
    if (!ParseTop(argc, argv, top))
        return ParseError(kTop, top, argc, argv, name, true);
    if (top.options.version) {
        Write(stdout, std::string("ostridctl ") + kVersion + '\n');
        return kDone;
    }
    if (top.answered)
        return kDone;

    const std::string_view command = argv[top.options.commandAt];
    if (command == "help")
        return Help(argc, argv, top.options.commandAt);
    CommandArguments arguments(argv, argc, top.options.commandAt);
    if (command == "list") {
        return RunCommand<ListOptions>(kList, arguments, [](const ListOptions &options) {
            return ListInterfaces(options, stdout, stderr);
        });
    }
    if (command == "mode")
        return RunCommand<ModeOptions>(kMode, arguments,
                                       [](const ModeOptions &o) { return ProgramMode(o, stdout); });
    if (command == "sequence") {
        return RunCommand<SequenceOptions>(kSequence, arguments, [](const SequenceOptions &o) {
            return ProgramSequence(o, stdout, stderr);
        });
    }
    if (command == "relay")
        return RunCommand<RelayOptions>(kRelay, arguments,
                                        [](const RelayOptions &o) { return SwitchRelay(o, stdout); });
    if (command == "read")
        return RunCommand<ReadOptions>(kRead, arguments,
                                       [](const ReadOptions &o) { return ReadMemory(o, stdout); });
    return UsageError(kTop, name, "there is no command " + Quoted(argv[top.options.commandAt]));
}

} // namespace

int Run(int argc, char **argv)
{
    stops::Start();
    PrepareStandardStreams();
    std::vector<std::string> arguments = Utf8Arguments(argc, argv);
    std::vector<char *> pointers;
    for (std::string &argument : arguments) {
        // Windows' "/?" asks for the help, as --help does, wherever it stands.
        if (&argument != &arguments.front() && IsSystemHelpSwitch(argument))
            argument = "--help";
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr); // as argv ends, which getopt expects
    return FinishOutput(RunArguments(static_cast<int>(arguments.size()), pointers.data()));
}

} // namespace ostrid::ctl
