/*
 * Runs a command-line program as a child process over a scripted bus and gathers what it left
 * behind. All data passes through files in one scratch folder: the scenario goes in, and standard
 * output, standard error and the record of the wire come back. RunTool prepares those files before
 * the spawn and reads them only after the child has been waited for, so it sees them complete.
 * ParseRecord then turns the record into events and reports. Runs that share a ScratchFolder reuse
 * the same file names, so they must follow one another.
 */
#include "ToolRun.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace ctltest {

namespace {

// A file that cannot be opened reads as empty text, with no error. RunTool relies on this for a
// child that ended before it wrote its record.
std::string ReadAll(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The text must hold exactly one report of hex bytes split by blanks. The bound is checked before
// each store, and a short text is refused rather than padded with zeros.
vhid::Report ReportFromHex(const std::string &hex)
{
    vhid::Report report{};
    std::istringstream stream(hex);
    std::string byte;
    std::size_t i = 0;
    while (stream >> byte) {
        if (i >= report.size())
            throw std::runtime_error("a recorded report is longer than 65 bytes");
        report[i++] = static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16));
    }
    if (i != report.size())
        throw std::runtime_error("a recorded report is shorter than 65 bytes");
    return report;
}

// The first word of a line decides how it is read, and lines with other words are skipped. An
// event and its interface are pushed together, so index i means the same event in both vectors.
WireRecord ParseRecord(const std::string &text)
{
    WireRecord record;
    for (const std::string &line : Lines(text)) {
        std::istringstream stream(line);
        std::string what;
        stream >> what;
        if (what == "enumerations") {
            stream >> record.enumerations;
        } else if (what == "event") {
            int kind = 0;
            int handle = 0;
            int access = 0;
            int interface = 0;
            stream >> kind >> handle >> access >> interface;
            record.events.push_back(
                {static_cast<vhid::EventKind>(kind), handle, static_cast<ostrid::hid::Access>(access)});
            record.eventInterfaces.push_back(interface);
        } else if (what == "write") {
            std::string hex;
            std::getline(stream, hex);
            record.writes.push_back(ReportFromHex(hex));
        }
    }
    return record;
}

} // namespace

ScratchFolder::ScratchFolder()
{
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string,
    // and it holds the real path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "ostridctl-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a scratch folder");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchFolder::Write(const std::string &name, const std::string &bytes) const
{
    const std::string file = path_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before a child can open it.
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
}

ToolResult RunTool(const std::string &tool, const ScratchFolder &folder,
                   const std::vector<std::string> &scenario, const std::vector<std::string> &args,
                   Output output, const std::vector<std::string> &extraEnvironment)
{
    std::string lines;
    for (const std::string &line : scenario)
        lines += line + '\n';
    const std::string scenarioFile = folder.Write("scenario", lines);
    const std::string recordFile = folder.path() + "/record";
    const std::string outFile = folder.path() + "/stdout";
    const std::string errFile = folder.path() + "/stderr";
    // A child that ends before writing its record would otherwise be judged by the record of an
    // earlier run in the same folder.
    std::filesystem::remove(recordFile);

    std::vector<std::string> environment{"OSTRIDCTL_SCENARIO=" + scenarioFile,
                                         "OSTRIDCTL_RECORD=" + recordFile};
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        if (variable.rfind("OSTRIDCTL_", 0) != 0)
            environment.push_back(variable);
    }
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    // The pointers are taken once `environment` has its final size: a later insertion could move
    // the strings and leave them dangling. The same holds for argv below.
    std::vector<char *> envp;
    for (std::string &variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    // Named as a script names the installed tool, which its help repeats.
    std::vector<std::string> argvText{"ostridctl"};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &arg : argvText)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    int pipeEnds[2] = {-1, -1};
    switch (output) {
    case Output::Captured:
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        break;
    case Output::FullDisk:
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
        break;
    case Output::Closed:
        posix_spawn_file_actions_addclose(&actions, 1);
        break;
    case Output::BrokenPipe:
        // The reader's end is closed before the tool starts: every write
        // meets a pipe nobody reads.
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot make a pipe");
        ::close(pipeEnds[0]);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        break;
    }
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A run ended by SIGQUIT leaves no core file behind.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, tool.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The write end was made only for BrokenPipe; in the other cases it is still -1.
    if (pipeEnds[1] >= 0)
        ::close(pipeEnds[1]);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + tool);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    ToolResult result;
    // A death by SIGINT, signal 2, gives 128 + 2 = 130, the number a shell reports.
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // With another target the stdout file may still hold the output of an earlier run, so it is
    // not read.
    result.out = output == Output::Captured ? ReadAll(outFile) : std::string();
    result.err = ReadAll(errFile);
    result.wire = ParseRecord(ReadAll(recordFile));
    return result;
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
        lines.push_back(line);
    return lines;
}

} // namespace ctltest
