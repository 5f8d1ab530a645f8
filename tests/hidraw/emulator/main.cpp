// hidraw_emulator: puts the timer and a keyboard of another vendor into the
// stage's private /sys (with --second-timer, a second timer beside the
// first; with --second-interface, a second HID interface of the first timer
// on the same USB device) and serves each timer's /dev/hidrawN node through
// FUSE (with --second-node, the first timer's again at another path, as a
// second device node made with mknod is),
// so that the real hidapi finds, opens, writes and reads it as it would a USB
// device. Runs only where /sys is the stage's private tmpfs
// (run_in_namespace.sh).
//
//   hidraw_emulator [options] [-- command ...]
//
// Prints "ready" once the device is present, then one line per event (see
// Device.cpp), on standard output or into --records. With a command, runs it
// once the device is present and exits with its status; otherwise serves
// until SIGTERM. Either way it removes what it added before it exits.
#define FUSE_USE_VERSION 35

#include "Device.h"
#include "Recorder.h"
#include "SysfsTree.h"

#include <fcntl.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char **environ;

namespace {

using emuhid::Device;

enum class Node { Served, Missing, RefusesOpen, NotHidraw };

struct Options {
    emuhid::Behaviour behaviour;
    Node node = Node::Served;
    // The keyboard's node is an empty file nobody serves: enough for hidapi,
    // which only lists it, but a program that opens every node (Wine's HID
    // bus) would poll it for ever, so it can be left out.
    bool keyboardNode = true;
    std::string records;
    std::string product; // the timer's product text, when not its own
    // A second timer at the next port and node, with this serial (none when
    // empty), served beside the first; its record lines start with "2:".
    std::optional<std::string> secondSerial;
    // The first timer also through a second HID interface of its USB device
    // (1-2:1.1, /dev/hidraw3): the same device, the same records.
    bool secondInterface = false;
    // The first timer's node served once more at this path: another inode
    // for the same device, the same records.
    std::string secondNode;
    // The node's mode bits, enforced for every user, when given; otherwise
    // only the user who started the emulator may open it, as FUSE has it.
    unsigned mode = 0;
    std::vector<char *> command;
};

void Usage()
{
    std::fputs("usage: hidraw_emulator [--memory HEX256] [--silent] [--fail-write N] [--fail-read N]\n"
               "                       [--unplug-at N] [--write-delay-us N]\n"
               "                       [--node served|missing|refuses-open|not-hidraw]\n"
               "                       [--no-keyboard-node] [--product TEXT] [--node-mode OCTAL]\n"
               "                       [--second-timer SERIAL] [--second-interface] [--second-node PATH]\n"
               "                       [--records FILE]\n"
               "                       [-- command ...]\n",
               stderr);
}

bool ParseMemory(std::string_view hex, std::array<std::uint8_t, 128> &memory)
{
    if (hex.size() != 2 * memory.size())
        return false;
    for (std::size_t i = 0; i < memory.size(); ++i) {
        unsigned value = 0;
        if (std::sscanf(std::string(hex.substr(2 * i, 2)).c_str(), "%2x", &value) != 1)
            return false;
        memory[i] = static_cast<std::uint8_t>(value);
    }
    return true;
}

std::optional<Options> Parse(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--") {
            options.command.assign(argv + i + 1, argv + argc);
            if (options.command.empty())
                return std::nullopt;
            options.command.push_back(nullptr);
            break;
        }
        if (arg == "--silent") {
            options.behaviour.silent = true;
        } else if (arg == "--no-keyboard-node") {
            options.keyboardNode = false;
        } else if (arg == "--second-interface") {
            options.secondInterface = true;
        } else if (!hasValue) {
            return std::nullopt;
        } else if (arg == "--memory") {
            if (!ParseMemory(argv[++i], options.behaviour.memory))
                return std::nullopt;
        } else if (arg == "--fail-write") {
            options.behaviour.failWrite = std::atoi(argv[++i]);
        } else if (arg == "--fail-read") {
            options.behaviour.failRead = std::atoi(argv[++i]);
        } else if (arg == "--unplug-at") {
            options.behaviour.unplugAt = std::atoi(argv[++i]);
        } else if (arg == "--write-delay-us") {
            options.behaviour.writeDelayUs = std::atoi(argv[++i]);
        } else if (arg == "--records") {
            options.records = argv[++i];
        } else if (arg == "--node-mode") {
            options.mode = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 8)) & 07777u;
        } else if (arg == "--product") {
            options.product = argv[++i];
        } else if (arg == "--second-timer") {
            options.secondSerial = argv[++i];
        } else if (arg == "--second-node") {
            options.secondNode = argv[++i];
        } else if (arg == "--node") {
            const std::string_view node = argv[++i];
            if (node == "served")
                options.node = Node::Served;
            else if (node == "missing")
                options.node = Node::Missing;
            else if (node == "refuses-open")
                options.node = Node::RefusesOpen;
            else if (node == "not-hidraw")
                options.node = Node::NotHidraw;
            else
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    options.behaviour.refuseOpen = options.node == Node::RefusesOpen;
    options.behaviour.notHidraw = options.node == Node::NotHidraw;
    return options;
}

// The served node -----------------------------------------------------------

// The FUSE callbacks reach the device through the context's private data.
// One device may be served at several nodes, each mount on a thread of its
// own: its calls take turns.
struct Served {
    Device *device;
    unsigned mode; // the node's mode bits; 0600 when none were asked for
    // The poll each handle waits in, if any.
    std::map<int, fuse_pollhandle *> waiting;
    std::mutex turns;

    // Wakes each caller blocked in poll() that now has something to report.
    void Notify()
    {
        for (auto at = waiting.begin(); at != waiting.end();) {
            if ((device->Events(at->first) & (POLLIN | POLLERR | POLLHUP)) == 0) {
                ++at;
                continue;
            }
            fuse_notify_poll(at->second);
            fuse_pollhandle_destroy(at->second);
            at = waiting.erase(at);
        }
    }

    void Forget()
    {
        for (auto &[handle, poll] : waiting)
            fuse_pollhandle_destroy(poll);
        waiting.clear();
    }
};

Served &Context() { return *static_cast<Served *>(fuse_get_context()->private_data); }

void *Init(fuse_conn_info *, fuse_config *config)
{
    // Every read and write goes to the device as it stands, no page cache.
    config->direct_io = 1;
    return fuse_get_context()->private_data;
}

int GetAttr(const char *path, struct stat *st, fuse_file_info *)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOENT;
    *st = {};
    st->st_mode = S_IFREG | (Context().mode != 0 ? Context().mode : 0600);
    st->st_nlink = 1;
    return 0;
}

int Open(const char *, fuse_file_info *fi)
{
    const std::lock_guard turn(Context().turns);
    const int handle = Context().device->Open(fi->flags & O_ACCMODE);
    if (handle < 0)
        return handle;
    fi->fh = static_cast<std::uint64_t>(handle);
    fi->direct_io = 1;
    fi->nonseekable = 1;
    return 0;
}

int Read(const char *, char *buffer, size_t size, off_t, fuse_file_info *fi)
{
    const std::lock_guard turn(Context().turns);
    return Context().device->Read(static_cast<int>(fi->fh), reinterpret_cast<std::uint8_t *>(buffer), size);
}

int Write(const char *, const char *buffer, size_t size, off_t, fuse_file_info *fi)
{
    Served &served = Context();
    const std::lock_guard turn(served.turns);
    const int result =
        served.device->Write(static_cast<int>(fi->fh), reinterpret_cast<const std::uint8_t *>(buffer), size);
    served.Notify();
    return result;
}

// close() waits for the flush, not for the release: the record of a close is
// there when the caller's close returns.
int Flush(const char *, fuse_file_info *fi)
{
    Served &served = Context();
    const std::lock_guard turn(served.turns);
    const int handle = static_cast<int>(fi->fh);
    served.device->Close(handle);
    if (const auto poll = served.waiting.find(handle); poll != served.waiting.end()) {
        fuse_pollhandle_destroy(poll->second);
        served.waiting.erase(poll);
    }
    return 0;
}

int Ioctl(const char *, unsigned int command, void *, fuse_file_info *fi, unsigned int, void *data)
{
    const std::lock_guard turn(Context().turns);
    return Context().device->Ioctl(static_cast<int>(fi->fh), command, data);
}

int Poll(const char *, fuse_file_info *fi, fuse_pollhandle *poll, unsigned *events)
{
    Served &served = Context();
    const std::lock_guard turn(served.turns);
    const int handle = static_cast<int>(fi->fh);
    if (poll != nullptr) {
        fuse_pollhandle *&waiting = served.waiting[handle];
        if (waiting != nullptr)
            fuse_pollhandle_destroy(waiting);
        waiting = poll;
    }
    *events = served.device->Events(handle);
    return 0;
}

fuse_operations Operations()
{
    fuse_operations ops{};
    ops.init = Init;
    ops.getattr = GetAttr;
    ops.open = Open;
    ops.read = Read;
    ops.write = Write;
    ops.flush = Flush;
    ops.ioctl = Ioctl;
    ops.poll = Poll;
    return ops;
}

// One node served through a FUSE mount of its own.
fuse *Mount(const std::string &node, Served &context, unsigned mode)
{
    // With modes of its own the node is open to every user, as far as its
    // mode bits allow, and the kernel checks them.
    const char *arguments[] = {"hidraw_emulator", "-o",
                               mode != 0 ? "fsname=hidraw-emulator,allow_other,default_permissions"
                                         : "fsname=hidraw-emulator"};
    fuse_args args = FUSE_ARGS_INIT(3, const_cast<char **>(arguments));
    const fuse_operations ops = Operations();
    fuse *fs = fuse_new(&args, &ops, sizeof ops, &context);
    fuse_opt_free_args(&args);
    if (fs != nullptr && fuse_mount(fs, node.c_str()) != 0) {
        fuse_destroy(fs);
        return nullptr;
    }
    return fs;
}

// The run -------------------------------------------------------------------

fuse_session *gSession = nullptr;
volatile sig_atomic_t gStop = 0;

void Wake(int) {}

// A node served on a thread of its own, so that no node waits for another.
// The run's signals go to the main thread; SIGUSR1 only cuts this thread's
// wait short once its session is told to end.
class ExtraMount {
  public:
    ExtraMount(const std::string &node, Served &context, unsigned mode)
    {
        fs_ = Mount(node, context, mode);
        if (fs_ == nullptr)
            return;
        struct sigaction action {};
        action.sa_handler = Wake;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, nullptr);
        thread_ = std::thread([this] {
            sigset_t others;
            sigfillset(&others);
            sigdelset(&others, SIGUSR1);
            pthread_sigmask(SIG_SETMASK, &others, nullptr);
            fuse_loop(fs_);
            done_ = true;
        });
    }
    ~ExtraMount()
    {
        if (fs_ == nullptr)
            return;
        fuse_session_exit(fuse_get_session(fs_));
        while (!done_) {
            pthread_kill(thread_.native_handle(), SIGUSR1);
            usleep(1000);
        }
        thread_.join();
        fuse_unmount(fs_);
        fuse_destroy(fs_);
    }
    ExtraMount(const ExtraMount &) = delete;
    ExtraMount &operator=(const ExtraMount &) = delete;

    bool Served() const { return fs_ != nullptr; }

  private:
    fuse *fs_ = nullptr;
    std::thread thread_;
    std::atomic<bool> done_{false};
};

// The second timer: a device of its own at a node of its own.
class SecondNode {
  public:
    SecondNode(const emuhid::Interface &timer, const emuhid::Behaviour &behaviour, int out, unsigned mode)
        : node_(emuhid::NodePath(timer)), recorder_(out, "2:"),
          device_(timer, behaviour, recorder_,
                  [this, timer] {
                      umount2(node_.c_str(), MNT_DETACH);
                      emuhid::RemoveInterface(timer);
                  }),
          context_{&device_, mode, {}, {}}
    {
        emuhid::AddInterface(timer, true);
        mount_.emplace(node_, context_, mode);
    }
    ~SecondNode()
    {
        mount_.reset();
        context_.Forget();
    }
    SecondNode(const SecondNode &) = delete;
    SecondNode &operator=(const SecondNode &) = delete;

    bool Served() const { return mount_ && mount_->Served(); }
    const std::string &Node() const { return node_; }

  private:
    std::string node_;
    emuhid::Recorder recorder_;
    Device device_;
    ::Served context_;
    std::optional<ExtraMount> mount_;
};

void OnChildOrStop(int)
{
    gStop = 1;
    if (gSession != nullptr)
        fuse_session_exit(gSession);
}

void CatchSignals()
{
    struct sigaction action {};
    action.sa_handler = OnChildOrStop;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: the wait for the next FUSE request must end.
    for (const int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

pid_t StartCommand(std::vector<char *> &command)
{
    pid_t pid = -1;
    if (posix_spawnp(&pid, command[0], nullptr, nullptr, command.data(), environ) != 0)
        return -1;
    return pid;
}

int ExitCode(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

// Waits for a signal while nothing is served. The signals stay blocked
// between the test and the wait, so none can slip in unnoticed.
void WaitForStop()
{
    sigset_t stops;
    sigset_t before;
    sigemptyset(&stops);
    for (const int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&stops, signal);
    sigprocmask(SIG_BLOCK, &stops, &before);
    while (!gStop)
        sigsuspend(&before);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

int Run(const Options &options, emuhid::Recorder &recorder, int out)
{
    using emuhid::kKeyboard;
    emuhid::Interface timer = emuhid::kTimer;
    if (!options.product.empty())
        timer.productName = options.product.c_str();

    emuhid::ClearTree();
    emuhid::AddInterface(kKeyboard, options.keyboardNode);
    const bool served = options.node != Node::Missing;
    emuhid::AddInterface(timer, served);
    const std::string node = emuhid::NodePath(timer);

    // The first timer's other nodes: its second interface's, a second node.
    std::vector<std::string> extraNodes;
    if (options.secondInterface) {
        emuhid::AddInterface(emuhid::kTimerSecondInterface, true);
        extraNodes.push_back(emuhid::NodePath(emuhid::kTimerSecondInterface));
    }
    if (!options.secondNode.empty()) {
        std::filesystem::create_directories(std::filesystem::path(options.secondNode).parent_path());
        std::ofstream(options.secondNode).flush();
        extraNodes.push_back(options.secondNode);
    }

    Device device(timer, options.behaviour, recorder, [&node, &timer, &extraNodes] {
        // The node leaves /dev at once; handles still open keep talking to
        // this server and learn that the device is gone.
        umount2(node.c_str(), MNT_DETACH);
        for (const std::string &extra : extraNodes)
            umount2(extra.c_str(), MNT_DETACH);
        emuhid::RemoveInterface(timer);
    });
    Served context{&device, options.mode, {}, {}};

    fuse *fs = nullptr;
    if (served) {
        fs = Mount(node, context, options.mode);
        if (fs == nullptr) {
            std::fprintf(stderr, "hidraw_emulator: cannot serve %s through FUSE\n", node.c_str());
            emuhid::ClearTree();
            return 1;
        }
        gSession = fuse_get_session(fs);
    }
    // The second timer takes the memory and the pace of the first, none of
    // its failures.
    std::optional<emuhid::Interface> secondTimer;
    std::optional<SecondNode> second;
    if (options.secondSerial) {
        secondTimer = emuhid::kSecondTimer;
        secondTimer->serial = options.secondSerial->c_str();
        secondTimer->productName = timer.productName;
        emuhid::Behaviour behaviour;
        behaviour.memory = options.behaviour.memory;
        behaviour.writeDelayUs = options.behaviour.writeDelayUs;
        second.emplace(*secondTimer, behaviour, out, options.mode);
        if (!second->Served()) {
            std::fprintf(stderr, "hidraw_emulator: cannot serve %s through FUSE\n", second->Node().c_str());
            second.reset();
            if (fs != nullptr) {
                fuse_unmount(fs);
                fuse_destroy(fs);
            }
            emuhid::ClearTree();
            return 1;
        }
    }
    std::vector<std::unique_ptr<ExtraMount>> extraMounts;
    for (const std::string &extra : extraNodes) {
        extraMounts.push_back(std::make_unique<ExtraMount>(extra, context, options.mode));
        if (!extraMounts.back()->Served()) {
            std::fprintf(stderr, "hidraw_emulator: cannot serve %s through FUSE\n", extra.c_str());
            extraMounts.clear();
            second.reset();
            if (fs != nullptr) {
                fuse_unmount(fs);
                fuse_destroy(fs);
            }
            emuhid::ClearTree();
            return 1;
        }
    }
    CatchSignals();
    recorder.Line("ready");

    int result = 0;
    pid_t child = -1;
    if (!options.command.empty()) {
        std::vector<char *> command = options.command;
        child = StartCommand(command);
        if (child < 0) {
            std::fprintf(stderr, "hidraw_emulator: cannot start %s\n", command[0]);
            result = 127;
        }
    }
    if (result == 0) {
        if (fs != nullptr)
            fuse_loop(fs);
        else
            WaitForStop();
    }
    if (child > 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        result = ExitCode(status);
    }

    extraMounts.clear();
    if (!options.secondNode.empty())
        std::filesystem::remove(options.secondNode);
    second.reset();
    if (fs != nullptr) {
        gSession = nullptr;
        fuse_unmount(fs);
        fuse_destroy(fs);
    }
    context.Forget();
    emuhid::ClearTree();
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    // Goes when whoever started it goes.
    prctl(PR_SET_PDEATHSIG, SIGTERM);

    const std::optional<Options> options = Parse(argc, argv);
    if (!options) {
        Usage();
        return 2;
    }
    if (!emuhid::SysfsIsPrivate()) {
        std::fputs("hidraw_emulator: /sys is not the stage's private tmpfs; start it through "
                   "run_in_namespace.sh\n",
                   stderr);
        return 2;
    }

    int out = STDOUT_FILENO;
    if (!options->records.empty()) {
        out = open(options->records.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0) {
            std::perror(options->records.c_str());
            return 2;
        }
    }
    emuhid::Recorder recorder(out);
    try {
        return Run(*options, recorder, out);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "hidraw_emulator: %s\n", error.what());
        return 1;
    }
}
