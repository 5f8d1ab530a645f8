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
//
// SIGUSR1 unplugs the first timer as a real unplug does (every transfer fails
// from then on, its node and sysfs entries go; record "U"); SIGUSR2 plugs it
// back with the same serial, port and node name (record "P"), served anew.
// A second timer (--second-timer) is left alone by both.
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
    // A replug puts the node in /dev this long before the sysfs entries, as
    // a slow kernel could: a watcher of /dev must look again.
    int replugSysfsDelayMs = 0;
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
               "                       [--replug-sysfs-delay-ms N]\n"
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
        } else if (arg == "--replug-sysfs-delay-ms") {
            options.replugSysfsDelayMs = std::atoi(argv[++i]);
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
struct Served {
    Device *device;
    unsigned mode; // the node's mode bits; 0600 when none were asked for
    // The poll each handle waits in, if any.
    std::map<int, fuse_pollhandle *> waiting;
    // The callbacks run on the node's own thread, an unplug on command on the
    // main one.
    std::mutex lock;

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
    Served &served = Context();
    const std::lock_guard hold(served.lock);
    const int handle = served.device->Open(fi->flags & O_ACCMODE);
    if (handle < 0)
        return handle;
    fi->fh = static_cast<std::uint64_t>(handle);
    fi->direct_io = 1;
    fi->nonseekable = 1;
    return 0;
}

int Read(const char *, char *buffer, size_t size, off_t, fuse_file_info *fi)
{
    Served &served = Context();
    const std::lock_guard hold(served.lock);
    return served.device->Read(static_cast<int>(fi->fh), reinterpret_cast<std::uint8_t *>(buffer), size);
}

int Write(const char *, const char *buffer, size_t size, off_t, fuse_file_info *fi)
{
    Served &served = Context();
    const std::lock_guard hold(served.lock);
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
    const std::lock_guard hold(served.lock);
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
    Served &served = Context();
    const std::lock_guard hold(served.lock);
    return served.device->Ioctl(static_cast<int>(fi->fh), command, data);
}

int Poll(const char *, fuse_file_info *fi, fuse_pollhandle *poll, unsigned *events)
{
    Served &served = Context();
    const std::lock_guard hold(served.lock);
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

// Cuts a node thread's wait for the next FUSE request short once its session
// is told to end. Not SIGUSR1 or SIGUSR2: those unplug and replug the timer.
constexpr int kWakeSignal = SIGURG;

void Wake(int) {}

// Where a replugged timer's node is served before it appears under /dev:
// the node turns up whole, already served, as the kernel's does, rather
// than as an empty file that a watcher of /dev (Wine's HID bus, the
// library's monitor) could open before the mount is in place.
const char kStagingFolder[] = "/dev/.hidraw-emulator";

// A node served through a FUSE mount of its own, on a thread of its own: a
// plugged-in timer's node, and its other nodes (its second interface's, a
// second node of the same device), all served by the same device.
class ServedMount {
  public:
    ServedMount(const std::string &node, Served &context, unsigned mode)
    {
        fs_ = Mount(node, context, mode);
        if (fs_ == nullptr)
            return;
        thread_ = std::thread([this] {
            sigset_t others;
            sigfillset(&others);
            sigdelset(&others, kWakeSignal);
            pthread_sigmask(SIG_SETMASK, &others, nullptr);
            fuse_loop(fs_);
            done_ = true;
        });
    }
    ~ServedMount()
    {
        if (fs_ == nullptr)
            return;
        fuse_session_exit(fuse_get_session(fs_));
        while (!done_) {
            pthread_kill(thread_.native_handle(), kWakeSignal);
            usleep(1000);
        }
        thread_.join();
        fuse_unmount(fs_);
        fuse_destroy(fs_);
    }
    ServedMount(const ServedMount &) = delete;
    ServedMount &operator=(const ServedMount &) = delete;

    bool Served() const { return fs_ != nullptr; }

  private:
    fuse *fs_ = nullptr;
    std::thread thread_;
    std::atomic<bool> done_{false};
};

// One timer plugged in: its sysfs entries, its device and its node, served
// by a FUSE loop on a thread of its own so that no timer waits for another.
// The device goes away on its own (--unplug-at) or on command; the loop
// ends once the last handle on the node is closed.
class Plug {
  public:
    // Serves the node at its /dev path, or with `staged` (the n-th replug)
    // at a path of its own that the /dev path then links to.
    Plug(const emuhid::Interface &timer, const emuhid::Behaviour &behaviour, emuhid::Recorder &recorder,
         unsigned mode, int staged, int sysfsDelayMs = 0)
        : node_(emuhid::NodePath(timer)),
          mountPoint_(staged == 0 ? node_
                                  : std::string(kStagingFolder) + "/hidraw" + std::to_string(timer.hidraw) +
                                        "." + std::to_string(staged)),
          device_(timer, behaviour, recorder,
                  [this, timer] {
                      // The node leaves /dev at once; handles still open keep
                      // talking to this server and learn that the device is gone.
                      umount2(mountPoint_.c_str(), MNT_DETACH);
                      for (const std::string &extra : extraNodes_)
                          umount2(extra.c_str(), MNT_DETACH);
                      emuhid::RemoveInterface(timer);
                      if (mountPoint_ != node_)
                          unlink(mountPoint_.c_str());
                  }),
          context_{&device_, mode, {}, {}}
    {
        if (staged == 0 || sysfsDelayMs == 0)
            emuhid::AddInterface(timer, staged == 0);
        if (staged != 0) {
            mkdir(kStagingFolder, 0755);
            const int file = open(mountPoint_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (file < 0)
                return;
            close(file);
        }
        mount_ = std::make_unique<ServedMount>(mountPoint_, context_, mode);
        if (!mount_->Served())
            return;
        if (staged != 0 && symlink(mountPoint_.c_str(), node_.c_str()) != 0)
            std::fprintf(stderr, "hidraw_emulator: cannot link %s: %s\n", node_.c_str(),
                         std::strerror(errno));
        if (staged != 0 && sysfsDelayMs > 0) {
            usleep(static_cast<useconds_t>(sysfsDelayMs) * 1000);
            emuhid::AddInterface(timer, false);
        }
    }
    ~Plug()
    {
        // Unmounts only nodes still mounted: one whose device went away was
        // detached then, and its path may be another plug's by now.
        extras_.clear();
        mount_.reset();
        context_.Forget();
    }
    Plug(const Plug &) = delete;
    Plug &operator=(const Plug &) = delete;

    bool Served() const { return mount_ && mount_->Served(); }
    const std::string &Node() const { return node_; }

    // Serves the same device at `node` as well; false when it cannot.
    bool ServeAlsoAt(const std::string &node, unsigned mode)
    {
        extraNodes_.push_back(node);
        extras_.push_back(std::make_unique<ServedMount>(node, context_, mode));
        return extras_.back()->Served();
    }

    bool Gone()
    {
        const std::lock_guard hold(context_.lock);
        return device_.Gone();
    }

    // An unplug on command, as the timer's own unplug mid-transfer: every
    // transfer fails from now on, pollers learn it, node and sysfs go.
    void PullOut()
    {
        const std::lock_guard hold(context_.lock);
        device_.PullOut();
        context_.Notify();
    }

  private:
    std::string node_;
    std::string mountPoint_;
    std::vector<std::string> extraNodes_;
    std::vector<std::unique_ptr<ServedMount>> extras_;
    Device device_;
    ::Served context_;
    std::unique_ptr<ServedMount> mount_;
};

pid_t StartCommand(std::vector<char *> &command)
{
    // The emulator keeps its signals blocked for sigwait; the command starts
    // with none blocked.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, command[0], nullptr, &attributes, command.data(), environ);
    posix_spawnattr_destroy(&attributes);
    return failed != 0 ? -1 : pid;
}

int ExitCode(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

// The signals the main thread waits for: the stops, the command's end, and
// the unplug (SIGUSR1) and replug (SIGUSR2) of the first timer.
sigset_t RunSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2})
        sigaddset(&signals, signal);
    return signals;
}

int Run(const Options &options, emuhid::Recorder &recorder, int out)
{
    using emuhid::kKeyboard;
    emuhid::Interface timer = emuhid::kTimer;
    if (!options.product.empty())
        timer.productName = options.product.c_str();

    // Blocked before any thread starts, so every thread inherits the mask and
    // only the main thread's sigwait takes them.
    const sigset_t signals = RunSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    struct sigaction wake {};
    wake.sa_handler = Wake;
    sigemptyset(&wake.sa_mask);
    // No SA_RESTART: the wait for the next FUSE request must end.
    sigaction(kWakeSignal, &wake, nullptr);

    emuhid::ClearTree();
    emuhid::AddInterface(kKeyboard, options.keyboardNode);
    const bool served = options.node != Node::Missing;
    // A replugged timer is a new device with the same names: the memory,
    // pace and node of the first, none of its failures.
    emuhid::Behaviour replugged = options.behaviour;
    replugged.failWrite = replugged.failRead = replugged.unplugAt = 0;

    // Every plug of the first timer, the one in /dev last; unplugged ones stay
    // until the end, as handles may still be open on them.
    std::vector<std::unique_ptr<Plug>> plugs;
    if (served) {
        plugs.push_back(std::make_unique<Plug>(timer, options.behaviour, recorder, options.mode, 0));
        // The first timer's other nodes, served by its first plug only.
        bool extrasServed = true;
        if (plugs.back()->Served() && options.secondInterface) {
            emuhid::AddInterface(emuhid::kTimerSecondInterface, true);
            extrasServed =
                plugs.back()->ServeAlsoAt(emuhid::NodePath(emuhid::kTimerSecondInterface), options.mode);
        }
        if (plugs.back()->Served() && extrasServed && !options.secondNode.empty()) {
            std::filesystem::create_directories(std::filesystem::path(options.secondNode).parent_path());
            std::ofstream(options.secondNode).flush();
            extrasServed = plugs.back()->ServeAlsoAt(options.secondNode, options.mode);
        }
        if (!plugs.back()->Served() || !extrasServed) {
            std::fprintf(stderr, "hidraw_emulator: cannot serve %s through FUSE\n",
                         plugs.back()->Node().c_str());
            plugs.clear();
            emuhid::ClearTree();
            return 1;
        }
    } else {
        emuhid::AddInterface(timer, false);
    }
    // The second timer takes the memory and the pace of the first, none of
    // its failures; the signals leave it alone.
    std::optional<emuhid::Interface> secondTimer;
    std::optional<emuhid::Recorder> secondRecorder;
    std::unique_ptr<Plug> second;
    if (options.secondSerial) {
        secondTimer = emuhid::kSecondTimer;
        secondTimer->serial = options.secondSerial->c_str();
        secondTimer->productName = timer.productName;
        emuhid::Behaviour behaviour;
        behaviour.memory = options.behaviour.memory;
        behaviour.writeDelayUs = options.behaviour.writeDelayUs;
        secondRecorder.emplace(out, "2:");
        second = std::make_unique<Plug>(*secondTimer, behaviour, *secondRecorder, options.mode, 0);
        if (!second->Served()) {
            std::fprintf(stderr, "hidraw_emulator: cannot serve %s through FUSE\n", second->Node().c_str());
            second.reset();
            plugs.clear();
            emuhid::ClearTree();
            return 1;
        }
    }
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
    for (bool running = result == 0; running;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0)
            continue;
        switch (signal) {
        case SIGUSR1:
            if (!plugs.empty())
                plugs.back()->PullOut();
            break;
        case SIGUSR2:
            if (!plugs.empty() && plugs.back()->Gone()) {
                plugs.push_back(std::make_unique<Plug>(timer, replugged, recorder, options.mode,
                                                       static_cast<int>(plugs.size()),
                                                       options.replugSysfsDelayMs));
                if (plugs.back()->Served())
                    recorder.Line("P");
                else
                    std::fprintf(stderr, "hidraw_emulator: cannot serve %s again through FUSE\n",
                                 plugs.back()->Node().c_str());
            }
            break;
        case SIGCHLD:
            // Only the command's end ends the run.
            if (child > 0) {
                int status = 0;
                if (waitpid(child, &status, WNOHANG) == child) {
                    result = ExitCode(status);
                    child = -1;
                    running = false;
                }
            }
            break;
        default:
            running = false;
            break;
        }
    }
    if (child > 0) {
        // Stopped before the command ended: it ends with the emulator.
        kill(child, SIGTERM);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        result = ExitCode(status);
    }

    second.reset();
    // The newest first: an older plug's node path may lead to a newer one.
    while (!plugs.empty())
        plugs.pop_back();
    if (!options.secondNode.empty()) {
        std::error_code kept;
        std::filesystem::remove(options.secondNode, kept);
    }
    emuhid::ClearTree();
    std::error_code ignored;
    std::filesystem::remove_all(kStagingFolder, ignored);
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
