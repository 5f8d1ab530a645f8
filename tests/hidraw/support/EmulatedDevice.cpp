/*
 * Runs the emulator as a child process and turns the lines it prints into records a test can
 * query. The constructor spawns it with its standard output on a pipe and calls Drain until the
 * line "ready" has come. Drain alone reads the pipe and fills records_, which Trace, Ioctls and
 * Writes filter after draining what is there. An out_ of -1 means the output has ended, a pid_ of
 * -1 that there is no child to signal or reap.
 */
#include "EmulatedDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

extern char **environ;

namespace emuhid {

namespace {

// Starting includes laying out sysfs and mounting the node: seconds are
// plenty even under the sanitizers.
constexpr int kStartTimeoutMs = 20000;

const char *NodeOption(NodeKind kind)
{
    switch (kind) {
    case NodeKind::Missing:
        return "missing";
    case NodeKind::RefusesOpen:
        return "refuses-open";
    case NodeKind::NotHidraw:
        return "not-hidraw";
    case NodeKind::Served:
        break;
    }
    return "served";
}

std::vector<std::string> Arguments(const Scenario &s)
{
    // The emulator's path comes first: posix_spawn runs argv[0] as it stands, without searching
    // PATH.
    std::vector<std::string> args{OSTRID_HIDRAW_EMULATOR, "--memory", HexText(s.memory), "--node",
                                  NodeOption(s.node)};
    if (s.silent)
        args.emplace_back("--silent");
    const auto add = [&args](const char *option, int value) {
        if (value > 0) {
            args.emplace_back(option);
            args.push_back(std::to_string(value));
        }
    };
    add("--fail-write", s.failWrite);
    add("--fail-read", s.failRead);
    add("--unplug-at", s.unplugAt);
    add("--write-delay-us", s.writeDelayUs);
    add("--replug-sysfs-delay-ms", s.replugSysfsDelayMs);
    if (s.nodeMode) {
        args.emplace_back("--node-mode");
        args.push_back(*s.nodeMode);
    }
    if (s.secondTimer) {
        args.emplace_back("--second-timer");
        args.push_back(*s.secondTimer);
    }
    return args;
}

} // namespace

std::string HexText(const std::array<std::uint8_t, 128> &memory)
{
    std::string text;
    // Two digits and the terminating null. The padding keeps each byte two characters wide, so 10
    // becomes "0A" and the whole memory 256 characters.
    char byte[3];
    for (std::uint8_t value : memory) {
        std::snprintf(byte, sizeof byte, "%02X", value);
        text += byte;
    }
    return text;
}

EmulatedDevice::EmulatedDevice(const Scenario &scenario)
{
    int pipe[2];
    // Both ends close on exec, so the child keeps just the copy dup2 makes as its standard output.
    if (pipe2(pipe, O_CLOEXEC) != 0) {
        startError_ = "no pipe";
        return;
    }
    std::vector<std::string> args = Arguments(scenario);
    std::vector<char *> argv;
    // argv points into these strings, so args must stay alive and unchanged until the spawn
    // returns.
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the write end still open here, the pipe would not report its end when the emulator
    // exits, and Drain could not set out_ to -1.
    close(pipe[1]);
    out_ = pipe[0];
    if (spawned != 0) {
        pid_ = -1;
        startError_ = std::string("cannot start ") + argv[0];
        return;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    while (!ready_ && out_ >= 0 && std::chrono::steady_clock::now() < deadline)
        Drain(100);
    if (!ready_)
        startError_ = out_ < 0 ? "the emulator ended before the device was present"
                               : "the device did not appear in time";
}

EmulatedDevice::~EmulatedDevice()
{
    Stop();
    if (out_ >= 0)
        close(out_);
}

int EmulatedDevice::Stop()
{
    if (pid_ > 0) {
        // After an unplug it may have ended already; it waits to be reaped.
        kill(pid_, SIGTERM);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        // A child ended by a signal gives 128 plus its number: SIGTERM, 15, gives 143. The result
        // is kept, so a later Stop, the destructor's included, returns it without signalling
        // again.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return status_;
}

bool EmulatedDevice::Unplug() { return Signal(SIGUSR1, "U"); }

bool EmulatedDevice::Replug(bool wait) { return Signal(SIGUSR2, "P", wait); }

bool EmulatedDevice::Signal(int signal, const char *token, bool wait)
{
    if (pid_ <= 0 || kill(pid_, signal) != 0)
        return false;
    if (!wait)
        return true;
    // The 1-based position of the newest record with this token, 0 when there is none: O1 U P
    // gives 2 for "U", and another U raises it to 4.
    const auto seen = [&] {
        for (std::size_t i = records_.size(); i > 0; --i)
            if (records_[i - 1].token == token)
                return i;
        return std::size_t{0};
    };
    // Taking this after the kill is no race: records_ grows in Drain alone, which has not run
    // since.
    const std::size_t before = seen();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    while (out_ >= 0 && std::chrono::steady_clock::now() < deadline) {
        Drain(100);
        if (seen() > before)
            return true;
    }
    return false;
}

void EmulatedDevice::Drain(int timeoutMs)
{
    pollfd fd{out_, POLLIN, 0};
    while (out_ >= 0 && poll(&fd, 1, timeoutMs) > 0) {
        char buffer[4096];
        const ssize_t count = read(out_, buffer, sizeof buffer);
        if (count <= 0) {
            close(out_);
            out_ = -1;
            break;
        }
        pending_.append(buffer, static_cast<std::size_t>(count));
        std::size_t end;
        // A read may stop in the middle of a line; the rest stays in pending_ until a later read
        // completes it.
        while ((end = pending_.find('\n')) != std::string::npos) {
            const std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (line == "ready") {
                ready_ = true;
                continue;
            }
            records_.push_back(ParseRecord(line));
        }
        // The caller's timeout covers the wait for the first data; after that the loop takes what
        // is already there and returns.
        timeoutMs = 0;
    }
}

const std::vector<Record> &EmulatedDevice::Records()
{
    // Each line is written before the event is answered: what the caller's
    // finished calls caused is in the pipe already.
    Drain(0);
    return records_;
}

std::string EmulatedDevice::Trace(std::size_t from)
{
    std::string text;
    const std::vector<Record> &records = Records();
    for (std::size_t i = from; i < records.size(); ++i) {
        if (records[i].token[0] == 'I')
            continue;
        if (!text.empty())
            text += ' ';
        text += records[i].token;
    }
    return text;
}

std::string EmulatedDevice::Ioctls(std::size_t from)
{
    std::string text;
    const std::vector<Record> &records = Records();
    for (std::size_t i = from; i < records.size(); ++i) {
        if (records[i].token[0] != 'I')
            continue;
        if (!text.empty())
            text += ' ';
        text += records[i].token + ' ' + records[i].detail;
    }
    return text;
}

std::vector<Payload> EmulatedDevice::Writes(std::size_t from, bool second)
{
    std::vector<Payload> writes;
    const std::vector<Record> &records = Records();
    // The second timer's tokens look like "2:W1", so a leading "W" matches the first timer alone.
    // Failed writes, marked "!", are left out below.
    const std::string kind = second ? "2:W" : "W";
    for (std::size_t i = from; i < records.size(); ++i)
        if (records[i].token.starts_with(kind) && records[i].token.back() != '!')
            writes.push_back(PayloadOf(records[i].detail));
    return writes;
}

} // namespace emuhid
