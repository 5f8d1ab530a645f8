// The arguments are parsed with glibc's argp: the command first, then the
// command's own options and arguments with a parser of its own. argp's
// --help, --usage, exits and error messages are replaced by the tool's own,
// so that every outcome leaves through Run with its documented exit code and
// every argument a message shows is quoted the one way (OutputText's Quoted).
#include "CommandLine.h"

#include "Commands.h"
#include "CtlBuild.h"
#include "ModeProgram.h"
#include "OutputText.h"
#include "StopRequests.h"

#include <argp.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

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
    kDryRunKey,
    kHexKey,
};

// ARGP_NO_ERRS: getopt and argp print no message of their own, since they
// would echo an argument as it was typed, control characters and all.
constexpr unsigned kParseFlags = ARGP_NO_EXIT | ARGP_NO_HELP | ARGP_NO_ERRS;

// --help and --usage, in every command.
constexpr argp_option kHelpOption{"help", kHelpKey, nullptr, 0, "Print this help and exit", -1};
constexpr argp_option kUsageOption{"usage", kUsageKey, nullptr, 0, "Print a short usage message and exit",
                                   -1};
constexpr argp_option kDeviceOption{
    "device",
    kDeviceKey,
    "PATH",
    0,
    "The timer's interface to use: its path as 'ostridctl list' shows it, or its system path. Default: the "
    "first of the timer's interfaces that opens",
    0};
constexpr argp_option kEnd{};

// The parsed options of a command, whether --help or --usage answered it,
// and why the arguments were refused.
template <typename Options> struct Input {
    Options options;
    bool answered = false;
    std::string refusal;
};

// Handles --help and --usage; true when `key` was one of them.
template <typename Options> bool Answer(int key, argp_state *state, Input<Options> &input)
{
    // argp_help rather than argp_state_help, which ARGP_NO_ERRS silences.
    if (key == kHelpKey)
        argp_help(state->root_argp, state->out_stream, ARGP_HELP_STD_HELP, state->name);
    else if (key == kUsageKey)
        argp_help(state->root_argp, state->out_stream, ARGP_HELP_USAGE, state->name);
    else
        return false;
    input.answered = true;
    state->next = state->argc; // nothing more to parse
    return true;
}

template <typename Options> error_t Refuse(argp_state *state, std::string message)
{
    static_cast<Input<Options> *>(state->input)->refusal = std::move(message);
    return EINVAL;
}

// A command's own keys: one overload per command, below.
error_t ParseKey(int key, char *arg, argp_state *state, ListOptions &options);
error_t ParseKey(int key, char *arg, argp_state *state, ModeOptions &options);
error_t ParseKey(int key, char *arg, argp_state *state, SequenceOptions &options);
error_t ParseKey(int key, char *arg, argp_state *state, RelayOptions &options);
error_t ParseKey(int key, char *arg, argp_state *state, ReadOptions &options);

// Every command's parser: --help, --usage and --device are the same for all,
// and once --help or --usage has answered, nothing more is checked.
template <typename Options> error_t ParseCommand(int key, char *arg, argp_state *state)
{
    auto &input = *static_cast<Input<Options> *>(state->input);
    if (Answer(key, state, input))
        return 0;
    if constexpr (requires { input.options.device; }) {
        if (key == kDeviceKey) {
            input.options.device = arg;
            return 0;
        }
    }
    if (key == ARGP_KEY_END && input.answered)
        return 0;
    const error_t result = ParseKey(key, arg, state, input.options);
    if (result == ARGP_ERR_UNKNOWN && key == ARGP_KEY_ARG)
        return Refuse<Options>(state, "one argument too many: " + Quoted(arg));
    return result;
}

// The top level: --version, --help, --usage, then the command. -------------

struct Top {
    int commandAt = 0; // index in argv of the command
    bool version = false;
};

error_t ParseTop(int key, char *, argp_state *state)
{
    auto &input = *static_cast<Input<Top> *>(state->input);
    if (Answer(key, state, input))
        return 0;
    switch (key) {
    case kVersionKey:
        input.options.version = true;
        input.answered = true;
        state->next = state->argc;
        return 0;
    case ARGP_KEY_ARG:
        // The command: what follows is the command's to parse.
        input.options.commandAt = state->next - 1;
        state->next = state->argc;
        return 0;
    case ARGP_KEY_END:
        if (!input.answered && input.options.commandAt == 0)
            return Refuse<Top>(state, "a command is missing");
        return 0;
    default:
        return ARGP_ERR_UNKNOWN;
    }
}

constexpr argp_option kTopOptions[] = {
    {"version", kVersionKey, nullptr, 0, "Print the version and exit", -1}, kHelpOption, kUsageOption, kEnd};

constexpr char kTopDoc[] =
    "Programs the Ostrid USB relay-timer: lists the timer's HID interfaces and why one cannot be used, "
    "programs "
    "the modes 1 to 9 and sequences, switches the relay and reads the memory.\n\n"
    "Commands:\n"
    "  list [--all] [--json]            the timer's interfaces, whether each opens\n"
    "  mode N [--t1 TIME] [--t2 TIME]   program mode N, 1 to 9, with its times\n"
    "  sequence FILE [--dry-run]        send a sequencer's file as mode 10\n"
    "  relay on|off                     switch the relay\n"
    "  read [--hex | --json]            read the timer's 128 memory bytes\n"
    "Each command takes --help; those that talk to the timer take --device PATH."
    "\v"
    "Exit codes, the same for every command:\n"
    "  0  done\n"
    "  2  usage error: a message and the command's usage on stderr\n"
    "  3  no HID interface carries the timer's identity\n"
    "  4  the timer was found but cannot be opened (reason and remedy on stderr)\n"
    "  5  the connection failed during the transfer; the library closed it\n"
    "  6  a sequence file was refused\n"
    "  7  the timer is busy: the programs ahead kept it for longer than 3 s; nothing was sent\n"
    "  8  the output could not be written (full disk, closed pipe or descriptor)\n"
    "  128+N  ended by signal N; SIGINT, SIGTERM, SIGHUP end a wait for the timer at once\n"
    "         and wait for a program that is going out to go out whole\n"
    "Nothing is reported as done that the timer did not receive, as far as the library can tell.";

const argp kTop{kTopOptions, ParseTop, "COMMAND [ARG...]", kTopDoc, nullptr, nullptr, nullptr};

// list ------------------------------------------------------------------------

error_t ParseKey(int key, char *, argp_state *, ListOptions &options)
{
    switch (key) {
    case kAllKey:
        options.all = true;
        return 0;
    case kJsonKey:
        options.json = true;
        return 0;
    default:
        return ARGP_ERR_UNKNOWN;
    }
}

constexpr argp_option kListOptions[] = {
    {"all", kAllKey, nullptr, 0, "List every HID interface, not only the timer's", 0},
    {"json", kJsonKey, nullptr, 0, "Print the list as JSON", 0},
    kHelpOption,
    kUsageOption,
    kEnd};

const argp kList{
    kListOptions,
    ParseCommand<ListOptions>,
    nullptr,
    "List the timer's HID interfaces: path, vendor and product ids, product and serial texts, and "
    "whether each can be opened for writing and reading; where not, the system's reason and, for a "
    "permission failure, the remedy."
    "\v"
    "The exit code tells whether a usable timer was found: 0 yes, 3 no interface carries its "
    "identity, 4 none of its interfaces can be opened.",
    nullptr,
    nullptr,
    nullptr};

// mode ------------------------------------------------------------------------

error_t ParseKey(int key, char *arg, argp_state *state, ModeOptions &options)
{
    switch (key) {
    case kT1Key:
        options.t1 = arg;
        return 0;
    case kT2Key:
        options.t2 = arg;
        return 0;
    case ARGP_KEY_ARG: {
        if (state->arg_num > 0)
            return ARGP_ERR_UNKNOWN;
        const std::string_view text(arg);
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), options.mode);
        if (error != std::errc() || end != text.data() + text.size() || text.empty())
            return Refuse<ModeOptions>(state, "the mode is a number, 1 to 9, not " + Quoted(arg));
        return 0;
    }
    case ARGP_KEY_END:
        if (state->arg_num < 1)
            return Refuse<ModeOptions>(state, "the mode number N is missing");
        return 0;
    default:
        return ARGP_ERR_UNKNOWN;
    }
}

char *ModeHelp(int key, const char *text, void *)
{
    if (key != ARGP_KEY_HELP_POST_DOC)
        return const_cast<char *>(text);
    std::string both;
    std::string t1Only;
    std::string none;
    for (int mode = 1; mode < core::kSequenceMode; ++mode) {
        const core::ModeTimes takes = core::TimesOfMode(mode);
        std::string &list = takes.t2 ? both : takes.t1 ? t1Only : none;
        list += (list.empty() ? "" : ", ") + std::to_string(mode);
    }
    const std::string doc = "Modes " + t1Only + " take t1; modes " + both + " take t1 and t2; mode " + none +
                            " takes no time. Mode 10, the programmable sequence, is sent with 'ostridctl "
                            "sequence'. An omitted time "
                            "is the main window's initial one (t1 2s, t2 1s); a time below 100 ms is raised "
                            "to 100 ms, as the main "
                            "window raises it.\n\n"
                            "TIME is milliseconds (250) or hours, minutes, seconds and milliseconds, largest "
                            "first: 250ms, 7.25s, "
                            "90s, 1h2m3s, 1.5h, 2min. It is at most 4294967295 ms and never negative.";
    // argp frees what a help filter returns.
    return strdup(doc.c_str());
}

constexpr argp_option kModeOptions[] = {{"t1", kT1Key, "TIME", 0, "The time t1", 0},
                                        {"t2", kT2Key, "TIME", 0, "The time t2", 0},
                                        kDeviceOption,
                                        kHelpOption,
                                        kUsageOption,
                                        kEnd};

const argp kMode{kModeOptions, ParseCommand<ModeOptions>,
                 "N",          "Program mode N, 1 to 9, with its times.\v",
                 nullptr,      ModeHelp,
                 nullptr};

// sequence --------------------------------------------------------------------

error_t ParseKey(int key, char *arg, argp_state *state, SequenceOptions &options)
{
    switch (key) {
    case kDryRunKey:
        options.dryRun = true;
        return 0;
    case ARGP_KEY_ARG:
        if (state->arg_num > 0)
            return ARGP_ERR_UNKNOWN;
        options.file = arg;
        return 0;
    case ARGP_KEY_END:
        if (state->arg_num < 1)
            return Refuse<SequenceOptions>(state, "the sequence FILE is missing");
        if (options.dryRun && options.device)
            return Refuse<SequenceOptions>(state, "--dry-run touches no device, so it takes no --device");
        return 0;
    default:
        return ARGP_ERR_UNKNOWN;
    }
}

constexpr argp_option kSequenceOptions[] = {
    {"dry-run", kDryRunKey, nullptr, 0, "Print the listing and the three reports as hex; touch no device", 0},
    kDeviceOption,
    kHelpOption,
    kUsageOption,
    kEnd};

const argp kSequence{
    kSequenceOptions,
    ParseCommand<SequenceOptions>,
    "FILE",
    "Send a sequence file of the timing sequencer as mode 10."
    "\v"
    "FILE is read as the sequencer opens it, with the same refusals. The tool prints the "
    "sequencer's listing of the steps (relay state, TAB, duration in ms), then sends the sequence "
    "with the one option the sequencer keeps of those the file sets.",
    nullptr,
    nullptr,
    nullptr};

// relay -----------------------------------------------------------------------

error_t ParseKey(int key, char *arg, argp_state *state, RelayOptions &options)
{
    switch (key) {
    case ARGP_KEY_ARG:
        if (state->arg_num > 0)
            return ARGP_ERR_UNKNOWN;
        if (std::strcmp(arg, "on") != 0 && std::strcmp(arg, "off") != 0)
            return Refuse<RelayOptions>(state, "the relay goes on or off, not " + Quoted(arg));
        options.on = std::strcmp(arg, "on") == 0;
        return 0;
    case ARGP_KEY_END:
        if (state->arg_num < 1)
            return Refuse<RelayOptions>(state, "on or off is missing");
        return 0;
    default:
        return ARGP_ERR_UNKNOWN;
    }
}

constexpr argp_option kRelayOptions[] = {kDeviceOption, kHelpOption, kUsageOption, kEnd};

const argp kRelay{kRelayOptions, ParseCommand<RelayOptions>,
                  "on|off",      "Switch the relay on or off with the library's direct relay command.",
                  nullptr,       nullptr,
                  nullptr};

// read ------------------------------------------------------------------------

error_t ParseKey(int key, char *, argp_state *state, ReadOptions &options)
{
    switch (key) {
    case kHexKey:
        options.hex = true;
        return 0;
    case kJsonKey:
        options.json = true;
        return 0;
    case ARGP_KEY_END:
        if (options.hex && options.json)
            return Refuse<ReadOptions>(state, "--hex and --json exclude each other");
        return 0;
    default:
        return ARGP_ERR_UNKNOWN;
    }
}

constexpr argp_option kReadOptions[] = {
    {"hex", kHexKey, nullptr, 0, "Print a plain hex dump, 16 bytes a line", 0},
    {"json", kJsonKey, nullptr, 0, "Print the bytes as JSON", 0},
    kDeviceOption,
    kHelpOption,
    kUsageOption,
    kEnd};

const argp kRead{kReadOptions,
                 ParseCommand<ReadOptions>,
                 nullptr,
                 "Read the timer's 128 memory bytes."
                 "\v"
                 "Without --hex or --json, prints the sequencer's 18-line memory listing.",
                 nullptr,
                 nullptr,
                 nullptr};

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

bool IsEnd(const argp_option &option)
{
    return option.name == nullptr && option.key == 0 && option.doc == nullptr && option.group == 0;
}

// What getopt refused in the arguments, found again the way getopt parses
// them and worded the way getopt words it, with the typed text quoted. With
// `inOrder` the options end at the first argument that is none.
std::string OptionProblem(const argp_option *options, int argc, char **argv, bool inOrder)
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
                const argp_option *found = options;
                while (!IsEnd(*found) && found->key != static_cast<unsigned char>(arg[j]))
                    ++found;
                if (IsEnd(*found))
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
        const argp_option *found = nullptr;
        std::vector<const argp_option *> candidates;
        for (const argp_option *option = options; !IsEnd(*option); ++option) {
            if (option->name == nullptr)
                continue;
            const std::string_view known = option->name;
            if (known == name) {
                found = option;
                break;
            }
            if (known.substr(0, name.size()) == name)
                candidates.push_back(option);
        }
        if (found == nullptr && candidates.size() == 1)
            found = candidates.front();
        if (found == nullptr && candidates.size() > 1) {
            std::string message =
                "option " + Quoted(arg.substr(0, name.size() + 2)) + " is ambiguous; possibilities:";
            for (const argp_option *candidate : candidates)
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
ExitCode UsageError(const argp &parser, char *program, const std::string &message, bool seeHelp = false)
{
    std::fflush(stdout);
    if (!message.empty())
        Write(stderr, std::string(program) + ": " + message + '\n');
    if (seeHelp)
        argp_help(&parser, stderr, ARGP_HELP_SEE, program);
    argp_help(&parser, stderr, ARGP_HELP_USAGE, program);
    return kUsageError;
}

// The usage error of arguments argp refused: the parser's own reason, or
// what getopt found wrong.
template <typename Options>
ExitCode ParseError(const argp &parser, const Input<Options> &input, int argc, char **argv, char *program,
                    bool inOrder)
{
    const std::string message =
        !input.refusal.empty() ? input.refusal : OptionProblem(parser.options, argc, argv, inOrder);
    return UsageError(parser, program, message, true);
}

// Parses the command's arguments, then runs it; turns every failure into its
// exit code.
template <typename Options, typename Command>
int RunCommand(const argp &parser, CommandArguments &arguments, Command command)
{
    Input<Options> input;
    if (argp_parse(&parser, arguments.argc(), arguments.argv(), kParseFlags, nullptr, &input) != 0)
        return ParseError(parser, input, arguments.argc(), arguments.argv(), arguments.program(), false);
    if (input.answered)
        return kDone;
    try {
        return command(input.options);
    } catch (const CommandFailure &failure) {
        if (failure.code() == kUsageError)
            return UsageError(parser, arguments.program(), failure.what());
        std::fflush(stdout);
        Write(stderr, std::string("ostridctl: ") + failure.what() + '\n');
        return failure.code();
    }
}

// Every standard descriptor open before anything else is: a closed one would
// be taken by the next file opened, the timer's device node among them, and
// the output meant for it would go there. /dev/null stands in, open the wrong
// way round (stdin for writing, stdout and stderr for reading), so that a
// write to a closed stdout still fails as it would have.
void OccupyClosedDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != fd)
            ::close(opened); // a lower one was free after all: leave it so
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

int RunArguments(int argc, char **argv)
{
    Input<Top> top;
    char name[] = "ostridctl";
    if (argp_parse(&kTop, argc, argv, ARGP_IN_ORDER | kParseFlags, nullptr, &top) != 0)
        return ParseError(kTop, top, argc, argv, name, true);
    if (top.options.version) {
        Write(stdout, std::string("ostridctl ") + kVersion + '\n');
        return kDone;
    }
    if (top.answered)
        return kDone;

    const std::string_view command = argv[top.options.commandAt];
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
    OccupyClosedDescriptors();
    // A reader that went away is an output failure like any other, told and
    // given its exit code, rather than a silent death by SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    return FinishOutput(RunArguments(argc, argv));
}

} // namespace ostrid::ctl
