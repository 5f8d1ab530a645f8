// The handle-based interface of ostrid.h: one connection per open timer, over
// the same commands (Commands.h) as the fourteen functions. Every entry point
// catches: no exception crosses into the caller's C.
#include "ostrid.h"

#include "Commands.h"
#include "DeviceIdentity.h"
#include "DeviceSearch.h"
#include "LibraryBuild.h"
#include "Remedy.h"
#include "ReportChannel.h"
#include "ThreadError.h"
#include "TimerList.h"
#include "UniqueInterface.h"

#include "CoreError.h"
#include "Durations.h"
#include "FileAccess.h"
#include "MessageText.h"
#include "SequenceFormat.h"
#include "SequenceUpload.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// Turns plain C arguments into calls on the shared search, transfer and sequence-file code, and
// turns each outcome into a status with a sentence to go with it. The handle wraps one Connection:
// opening fills in its names, and the mode, sequence, relay and read commands check their
// arguments, then run through Command, which holds the connection, makes the transfers and words
// the result from the record they leave. A command on a handle leaves its text in that connection;
// functions without one use a buffer per thread, and ostrid_last_error picks between the two. The
// encoding functions run the same transfer code on a connection that was never opened and collect
// the reports.
struct ostrid_timer {
    ostrid::Connection connection;
};

namespace ostrid {

namespace {
// The calling thread's last failure of a function without a connection.
thread_local char tThreadError[kErrorTextBytes];
} // namespace

namespace {

// Appends to a fixed buffer, cutting what does not fit: the words of a
// command's failure are made without allocating.
class TextOut {
  public:
    // Empties the buffer at once, so making a TextOut already discards the earlier text. The
    // buffer needs at least one byte, and text appended later must not come from the same buffer.
    TextOut(char *buffer, std::size_t size) : buffer_(buffer), size_(size) { buffer_[0] = '\0'; }
    TextOut &operator<<(const char *text)
    {
        // One byte stays reserved for the terminator: a buffer of 8 takes 7 characters and drops
        // the rest. A null text appends nothing.
        while (text != nullptr && *text != '\0' && used_ + 1 < size_)
            buffer_[used_++] = *text++;
        buffer_[used_] = '\0';
        return *this;
    }
    TextOut &operator<<(long long number)
    {
        // The longest 64-bit value, -9223372036854775808, takes 20 characters and a terminator, so
        // 24 bytes hold any of them.
        char digits[24];
        std::snprintf(digits, sizeof digits, "%lld", number);
        return *this << digits;
    }

  private:
    char *buffer_;
    std::size_t size_;
    // Characters written so far, without the terminator; stays below size_, so buffer_[used_] is a
    // valid place for the zero.
    std::size_t used_ = 0;
};

} // namespace

// Hands the status back so that a caller can record the text and return in one statement. It
// allocates nothing, which lets it report a lack of memory too.
int ThreadFailure(int status, const char *text) noexcept
{
    TextOut(tThreadError, kErrorTextBytes) << text;
    return status;
}

// The string is built by the caller before this noexcept function is entered, so running out of
// memory while wording a message is raised in the caller, where Guarded can still catch it.
int ThreadFailure(int status, const std::string &text) noexcept
{
    return ThreadFailure(status, text.c_str());
}

// Called before listing, opening, loading and saving, so that a success leaves no text of an
// earlier failure behind.
void ClearThreadError() noexcept { tThreadError[0] = '\0'; }

namespace {

// Catches whatever the shared code raises, for an entry point without a
// connection: no memory is its own status, anything else `otherwise`.
template <typename Body> int Guarded(int otherwise, Body body) noexcept
{
    // The order of the handlers matters: std::bad_alloc derives from std::exception, so behind
    // that handler it would come out as `otherwise` instead of OSTRID_NO_MEMORY. The function is
    // noexcept, so the handlers write into the fixed thread buffer.
    try {
        return body();
    } catch (const std::bad_alloc &) {
        tThreadError[0] = '\0';
        TextOut(tThreadError, kErrorTextBytes) << "the system had no memory for the result";
        return OSTRID_NO_MEMORY;
    } catch (const core::Error &error) {
        TextOut(tThreadError, kErrorTextBytes) << error.message().c_str();
        return otherwise;
    } catch (const std::exception &error) {
        TextOut(tThreadError, kErrorTextBytes) << error.what();
        return otherwise;
    } catch (...) {
        TextOut(tThreadError, kErrorTextBytes) << "an unexpected failure";
        return otherwise;
    }
}

// ------------------------------------------------------------------
// Messages, worded as the command-line tool words them

// Appended rather than "'" + ...: mingw-w64's GCC 12 takes that operator+
// for an overlapping copy (-Wrestrict) in the win64 build.
std::string Quoted(const std::string &text)
{
    std::string quoted = "'";
    quoted += core::QuotedText(text);
    quoted += '\'';
    return quoted;
}

// Names a timer by what is known of it: serial A1 at port 1-2 reads `serial "A1" at port 1-2`, a
// missing serial reads `no serial at port 1-2`, and a missing port is left out when there is a
// serial.
std::string TimerText(const Timer &timer)
{
    if (!timer.serial && !timer.port)
        return "no serial, port unknown";
    std::string text = timer.serial ? "serial \"" + *timer.serial + '"' : "no serial";
    if (timer.port)
        text += " at port " + *timer.port;
    return text;
}

// Two timers read "A and B", three "A, B and C": the separator goes in front of each entry but the
// first, and the last entry gets " and ". An empty list gives an empty text.
std::string ListedWithAnd(const std::vector<Timer> &timers)
{
    std::string text;
    for (std::size_t i = 0; i < timers.size(); ++i) {
        if (i > 0)
            text += i + 1 == timers.size() ? " and " : ", ";
        text += TimerText(timers[i]);
    }
    return text;
}

// One wording for both places where Open finds no timer at all, with and without names given.
std::string NoTimerText()
{
    return std::string("no HID interface carries the timer's identity ") + DeviceIdText +
           "; is the timer plugged in? ('ostridctl list --all' shows every HID interface)";
}

// Joins just the names the caller gave, so a serial with a port reads "the serial ... and the port
// ...". The lambda puts " and " in front once the text has something in it.
std::string NamesText(const std::string &serial, const std::string &port, const std::string &path)
{
    std::string text;
    const auto add = [&text](const std::string &piece) { text += (text.empty() ? "" : " and ") + piece; };
    if (!serial.empty())
        add("the serial " + Quoted(serial));
    if (!port.empty())
        add("the port " + Quoted(port));
    if (!path.empty())
        add("the interface " + Quoted(path));
    return text;
}

// One interface that would not open, with its reason; OpenFirstOf gathers these so that the
// message can list each path it tried.
struct OpenRefusal {
    std::string path;
    hid::OpenFailure failure;
};

// The refusals, each interface named as the system names it (/dev/hidraw1,
// not the path text the search reads).
int RefusedText(const std::vector<OpenRefusal> &refusals)
{
    // The message is one heading line, then one indented line for each refusal, in the order the
    // paths were tried.
    std::string message = "the timer was found but cannot be opened for writing and reading:";
    bool permission = false;
    for (const OpenRefusal &refusal : refusals) {
        message +=
            std::string("\n  ") + hid::SystemPathOf(refusal.path.c_str()) + ": " + refusal.failure.reason;
        // One refusal for lack of permission is enough to settle the status: with two paths, the
        // first failing otherwise and the second for permission, the result is OSTRID_NO_ACCESS,
        // not OSTRID_OPEN_FAILED.
        permission = permission || refusal.failure.problem == hid::OpenProblem::NoPermission;
    }
    const std::string remedy = permission ? PermissionRemedy() : std::string();
    if (!remedy.empty()) {
        // pop_back takes the last character whatever it is, so this relies on the remedy's text
        // ending in a line break. The test for an empty remedy keeps it from eating into the list
        // of refusals.
        message += "\n" + remedy;
        message.pop_back(); // the message gets its line break where it is shown
    }
    return ThreadFailure(permission ? OSTRID_NO_ACCESS : OSTRID_OPEN_FAILED, message);
}

// ------------------------------------------------------------------
// Commands

struct CommandWords {
    // The transfers' names in the order they are sent. DescribeOutcome reads entry failedAt - 1,
    // so there has to be one for each transfer the command makes.
    const char *const *transfers;
    // Closes the sentence of a failed transfer, right after a comma and a space, which is why
    // these texts begin with "so".
    const char *consequence;
};

// Mode programs and sequences both go out as a prologue and two reports, so they share these names
// and differ only in the consequence. A change in the number or order of the transfers has to be
// made here as well.
constexpr const char *kProgramNames[] = {"the prologue", "report 1", "report 2"};
constexpr const char *kRelayNames[] = {"the relay command"};
constexpr const char *kReadNames[] = {"the request for memory bytes 0 to 63",
                                      "the request for memory bytes 64 to 127"};
constexpr CommandWords kModeWords{kProgramNames, "so the timer did not receive the whole program"};
constexpr CommandWords kSequenceWords{kProgramNames, "so the timer did not receive the whole sequence"};
constexpr CommandWords kRelayWords{kRelayNames, "so the relay was not switched"};
constexpr CommandWords kReadWords{kReadNames, "so the memory could not be read"};

// What the connection's last command came to, in words; no allocation.
void DescribeOutcome(Connection &c, const CommandWords &words)
{
    // Making `text` empties the connection's last error, so the early return for OSTRID_OK leaves
    // an empty text and not the previous command's failure.
    TextOut text(c.lastError, sizeof c.lastError);
    switch (c.last.status) {
    case OSTRID_OK:
        return;
    case OSTRID_NOT_CONNECTED:
        text << "the connection is closed, as a transfer of an earlier command failed; nothing was sent "
                "(open the timer again)";
        return;
    case OSTRID_FORKED:
        text << "the connection belongs to the process that opened it, the parent of this one; nothing was "
                "sent (close it and open the timer anew in this process)";
        return;
    case OSTRID_BUSY:
        if (c.lockFailure.busy == hid::BusyCause::Overslept) {
            // Its program is stale by now: newer ones may have gone out meanwhile.
            text << "this command was stopped (Ctrl-Z, SIGSTOP, a debugger) while it waited for the timer "
                    "and went on after its "
                 << static_cast<long long>(kLockWaitMs / 1000)
                 << " s wait had run out; nothing was sent (send it again)";
            return;
        }
        // The division drops any part of a second, so a wait of 2500 ms would be shown as 2 s.
        text << "the timer is busy: the programs ahead of this one kept it for longer than "
             << static_cast<long long>(kLockWaitMs / 1000) << " s";
        if (c.lockFailure.busy == hid::BusyCause::StoppedAhead)
            text << " (one of the programs ahead was stopped while it waited)";
        text << "; nothing was sent (try again when they are done)";
        return;
    case OSTRID_LOCK_REFUSED:
        text << "the timer's lock could not be taken: " << c.lockFailure.reason << "; nothing was sent";
        return;
    // What is left is worded as a failed transfer, from the record's failedAt and loss. Unlike the
    // cases above, some of the command may have gone out by then.
    default:
        break;
    }
    // failedAt counts from 1: 2 picks entry 1, "report 1" of a program. A 0 falls back to the
    // first name, so that the index never goes below zero.
    const int at = c.last.failedAt;
    const char *failed = words.transfers[at > 0 ? at - 1 : 0];
    // Each branch ends in a comma and a space, as the consequence is appended after all three. A
    // missing or failed answer means the request itself did go out; the last branch tells instead
    // what went out before the failing transfer.
    if (c.last.loss == ConnectionLoss::NoAnswer) {
        text << "the timer did not answer " << failed << " within "
             << static_cast<long long>(kReadTimeoutMs / 1000) << " s; the library closed the connection, ";
    } else if (c.last.loss == ConnectionLoss::AnswerFailed) {
        text << "the connection failed at the answer to " << failed
             << ", which had gone out; the library closed it, ";
    } else {
        text << "the connection failed at " << failed;
        if (at > 1) {
            text << ", after ";
            // Lists the transfers ahead of the failed one. With at = 3, i runs over 0 and 1 and
            // gives "the prologue and report 1"; with at = 2 there is one name, and testing i == 0
            // first keeps " and " away from it.
            for (int i = 0; i < at - 1; ++i)
                text << (i == 0 ? "" : i + 1 == at - 1 ? " and " : ", ") << words.transfers[i];
            text << " had gone out";
        } else {
            text << ", before anything went out";
        }
        text << "; the library closed it, ";
    }
    text << words.consequence;
}

// Records refused arguments as a command of their own, so that ostrid_last_command and
// ostrid_last_error tell of this call and not the one before. `transfers` is the number the
// command would have made. Without a handle there is no record, and the text goes to the thread's
// buffer.
int Invalid(ostrid_timer *timer, int transfers, const char *why)
{
    if (timer == nullptr)
        return ThreadFailure(OSTRID_INVALID_ARGUMENT, why);
    Connection &c = timer->connection;
    // Held while the record and the text change together; ostrid_last_command takes the same hold
    // before it reads the record.
    const ConnectionHold hold(c);
    c.last = CommandRecord{};
    c.last.status = OSTRID_INVALID_ARGUMENT;
    c.last.transfers = transfers;
    TextOut(c.lastError, sizeof c.lastError) << why;
    return OSTRID_INVALID_ARGUMENT;
}

// The common path of the commands that send. The handle must not be null and the arguments must
// have been checked by then: `send` receives the bare connection and its result is taken from the
// connection's record, not from a return value.
template <typename Send> int Command(ostrid_timer *timer, int transfers, const CommandWords &words, Send send)
{
    Connection &c = timer->connection;
    const ConnectionHold hold(c);
    {
        // The inner block ends the scope before DescribeOutcome reads the record, while the hold
        // lasts until the return, so that the text and the status belong to the same command.
        const CommandScope command(c, transfers);
        // Runs without a look at the status here, so the transfer functions themselves have to
        // cope with a command that could not begin.
        send(c);
    }
    DescribeOutcome(c, words);
    return c.last.status;
}

// The sequence's arguments, checked: nullptr when they are fine, else why not.
const char *SequenceProblem(const ostrid_step *steps, std::size_t count, int options)
{
    // The count is checked first because SequenceArrays copies that many steps into arrays of
    // fixed size. No steps at all is accepted, and then the pointer may be null.
    if (count > OSTRID_MAX_STEPS)
        return "a sequence has at most 24 steps";
    if (steps == nullptr && count > 0)
        return "the steps are NULL";
    if ((options & ~(OSTRID_REPEAT | OSTRID_SUSTAIN | OSTRID_AUTO_START)) != 0)
        return "an unknown option: only OSTRID_REPEAT, OSTRID_SUSTAIN and OSTRID_AUTO_START are options";
    // options - 1 flips the lowest set bit and those under it, so the result is zero for none or
    // one bit set: 4 & 3 = 0, but 6 & 5 = 4. This relies on each option being a single bit.
    if ((options & (options - 1)) != 0)
        return "at most one option: OSTRID_REPEAT, OSTRID_SUSTAIN or OSTRID_AUTO_START";
    return nullptr;
}

// Mode 10's arrays for the steps, zeros after them.
struct SequenceArrays {
    // Both arrays start as zeros and the constructor fills the first `count` entries, so count may
    // not exceed OSTRID_MAX_STEPS; the callers make sure with SequenceProblem.
    std::uint32_t durations[OSTRID_MAX_STEPS] = {};
    std::uint8_t states[28] = {};
    // Set up from the two arrays above, so it is good only while they live: both callers keep the
    // whole object as a local until the transfers are done.
    SequenceReports reports{};

    SequenceArrays(const ostrid_step *steps, std::size_t count, int options)
    {
        for (std::size_t k = 0; k < count; ++k) {
            durations[k] = steps[k].ms;
            // Any non-zero `on` counts as on: 5 is stored as 1. The options below are likewise
            // reduced to 0 or 1, so their bit values do not reach the reports.
            states[k] = steps[k].on != 0 ? 1 : 0;
        }
        reports = {durations, states, static_cast<std::uint8_t>((options & OSTRID_REPEAT) != 0),
                   static_cast<std::uint8_t>((options & OSTRID_SUSTAIN) != 0),
                   static_cast<std::uint8_t>((options & OSTRID_AUTO_START) != 0)};
    }
};

// Leaves the range to ProgramOfMode. A nullptr from here is what allows the callers to dereference
// ProgramOfMode(mode) without another test.
const char *ModeProblem(int mode)
{
    return ProgramOfMode(mode) == nullptr ? "the mode must be 1 to 9 (mode 10 is ostrid_sequence)" : nullptr;
}

// A program's reports without a device: a connection that is not open sends
// nothing and shows each framed report to its capture.
template <typename Transfers> void Encode(std::uint8_t (*reports)[OSTRID_REPORT_BYTES], Transfers transfers)
{
    struct Capture {
        std::uint8_t (*reports)[OSTRID_REPORT_BYTES];
        int next = 0;
    } capture{reports};
    Connection scratch;
    scratch.captureContext = &capture;
    // The lambda captures nothing and finds the caller's rows through the context pointer.
    // `capture` and `scratch` are both locals of this call, so that pointer is good for as long as
    // the transfers run.
    scratch.captureReport = [](void *context, const std::uint8_t *report) {
        auto &into = *static_cast<Capture *>(context);
        // The caller provides three rows; `next` goes from 0 to 3 and a further report would be
        // dropped rather than written past the end.
        if (into.next < 3)
            std::memcpy(into.reports[into.next++], report, OSTRID_REPORT_BYTES);
    };
    transfers(scratch);
}

// ------------------------------------------------------------------
// The timers present

void Copy(char *into, std::size_t size, const std::string &text)
{
    // Cuts the text to size - 1 characters and terminates it. Passing it through "%s" keeps a
    // percent sign in a device's name from being read as a format.
    std::snprintf(into, size, "%s", text.c_str());
}

// Whether the timer opens both ways on one of its interfaces; otherwise the
// first refusal.
bool Probe(const Timer &timer, hid::OpenFailure &refusal)
{
    bool refused = false;
    for (const std::string &path : timer.paths) {
        hid::OpenFailure failure;
        UniqueInterface writer(hid::OpenInterface(path.c_str(), hid::Access::Write, &failure));
        // Reading is tried only once writing has worked, so `failure` still holds the write's
        // reason when the writer did not open.
        UniqueInterface reader(writer ? hid::OpenInterface(path.c_str(), hid::Access::Read, &failure)
                                      : nullptr);
        if (writer && reader)
            return true;
        // `refusal` may be set even when the result is true, if the first path fails and the
        // second opens. It has a meaning only with a false result, and List reads it only then.
        if (!refused)
            refusal = failure;
        refused = true;
    }
    return false;
}

int List(ostrid_timer_info **timers, std::size_t *count)
{
    const std::vector<InterfaceEntry> entries = DescribeTimerInterfaces();
    const std::vector<Timer> present = TimersAmong(entries);
    // No timer is a success: ostrid_list has already set the pointer to null and the count to 0,
    // and they stay so.
    if (present.empty())
        return OSTRID_OK;

    // The texts are gathered here first, so that the size of the whole result is known before its
    // one allocation.
    struct Found {
        std::string serial, port, product, path;
        int status;
        std::string reason;
    };
    std::vector<Found> found;
    std::size_t bytes = present.size() * sizeof(ostrid_timer_info);
    for (const Timer &timer : present) {
        hid::OpenFailure refusal;
        // Listing really opens each timer's interfaces, so the status shows what an open came to
        // at this moment, not what it will be later.
        const bool usable = Probe(timer, refusal);
        // The timer's first path stands for it in the list, even where a later one was the one
        // that opened. This needs at least one path in each timer.
        Found f{timer.serial.value_or(""),
                timer.port.value_or(""),
                timer.product.value_or(""),
                hid::SystemPathOf(timer.paths.front().c_str()),
                usable                                              ? OSTRID_OK
                : refusal.problem == hid::OpenProblem::NoPermission ? OSTRID_NO_ACCESS
                                                                    : OSTRID_OPEN_FAILED,
                usable ? std::string() : std::string(refusal.reason)};
        // The 5 are the terminators of the five texts: lengths 2, 3, 5, 12 and 0 need 22 + 5 = 27
        // bytes. A text added to the entries has to be counted here too. The sizes are read before
        // f is moved from.
        bytes += f.serial.size() + f.port.size() + f.product.size() + f.path.size() + f.reason.size() + 5;
        found.push_back(std::move(f));
    }

    // One block: the entries, then their texts.
    auto *block = static_cast<ostrid_timer_info *>(std::malloc(bytes));
    // Allocated with malloc because ostrid_list_free gives it back with free. On failure the
    // caller's pointer and count are still null and 0.
    if (block == nullptr)
        return ThreadFailure(OSTRID_NO_MEMORY, "the system had no memory for the list of timers");
    // The texts start right behind the last entry. They are plain characters and need no
    // alignment, so nothing has to be added between the two parts.
    char *text = reinterpret_cast<char *>(block + found.size());
    const auto put = [&text](const std::string &value) {
        const char *at = text;
        // Copies the terminator along and moves on by the same amount, so that the texts lie end
        // to end and use up exactly what was counted above.
        std::memcpy(text, value.c_str(), value.size() + 1);
        text += value.size() + 1;
        return at;
    };
    for (std::size_t i = 0; i < found.size(); ++i) {
        const Found &f = found[i];
        block[i].serial = put(f.serial);
        block[i].port = put(f.port);
        block[i].product = put(f.product);
        block[i].path = put(f.path);
        block[i].usable = f.status == OSTRID_OK ? 1 : 0;
        block[i].status = f.status;
        block[i].reason = put(f.reason);
    }
    *timers = block;
    *count = found.size();
    return OSTRID_OK;
}

// ------------------------------------------------------------------
// Opening one

std::string SeveralPresentText(const std::vector<Timer> &present)
{
    return "more than one timer is present: " + ListedWithAnd(present) +
           "; choose one by its serial or port (or the path of its interface); nothing was sent";
}

// A connection on the first of `paths` that opens both ways, named after
// `timer`; with no timer, its names are left to be asked (TimerNames::known).
// The refusals of every path where none opens.
int OpenFirstOf(const std::vector<std::string> &paths, const Timer *timer, ostrid_timer **out)
{
    // The caller's pointer is set only once a path has opened. Until then the new handle belongs
    // to this function, which deletes it when no path opens.
    auto *opened = new (std::nothrow) ostrid_timer;
    if (opened == nullptr)
        return ThreadFailure(OSTRID_NO_MEMORY, "the system had no memory for the connection");
    std::vector<OpenRefusal> refusals;
    for (const std::string &candidate : paths) {
        hid::OpenFailure failure;
        if (OpenConnection(opened->connection, candidate.c_str(), &failure)) {
            TimerNames &names = opened->connection.names;
            if (timer != nullptr) {
                Copy(names.serial, sizeof names.serial, timer->serial.value_or(""));
                Copy(names.port, sizeof names.port, timer->port.value_or(""));
                Copy(names.product, sizeof names.product, timer->product.value_or(""));
                Copy(names.path, sizeof names.path, hid::SystemPathOf(candidate.c_str()));
            } else {
                // Kept in the search's own form, not the system's, because LearnNames looks for
                // exactly this text among the timers' paths.
                Copy(names.path, sizeof names.path, candidate);
                // Makes the first ostrid_timer_about on this handle ask for the names.
                names.known = false;
            }
            *out = opened;
            return OSTRID_OK;
        }
        // The loop goes on after a refusal, so one interface that opens is enough however many
        // before it did not.
        refusals.push_back({candidate, failure});
    }
    delete opened;
    return RefusedText(refusals);
}

// A lone timer that no name chose, opened without asking it anything: on
// Windows every question (its product, its serial) is I/O on the device,
// which waits there behind another program's transfer, so that the command
// would wait past the lock's bound instead of finding the timer busy. Its
// names are asked when ostrid_timer_about wants them.
int OpenUnnamed(const Timer &timer, ostrid_timer **out) { return OpenFirstOf(timer.paths, nullptr, out); }

// The names of an unnamed connection's timer, asked now.
void LearnNames(TimerNames &names)
{
    // Works on the path as the search writes it and puts it into the system's form last. The match
    // has to come before that change, and the change goes through a std::string because it reads
    // the very buffer it overwrites.
    const std::vector<InterfaceEntry> entries = DescribeTimerInterfaces();
    for (const Timer &timer : TimersAmong(entries)) {
        // A timer is recognised by one of its paths being the one this connection opened.
        if (std::find(timer.paths.begin(), timer.paths.end(), names.path) == timer.paths.end())
            continue;
        Copy(names.serial, sizeof names.serial, timer.serial.value_or(""));
        Copy(names.port, sizeof names.port, timer.port.value_or(""));
        Copy(names.product, sizeof names.product, timer.product.value_or(""));
        break;
    }
    // As the system names it, whether or not the timer is still there.
    Copy(names.path, sizeof names.path, std::string(hid::SystemPathOf(names.path)));
    // Set even if no timer matched: one unplugged since leaves serial, port and product as they
    // were, and they are not asked again. An exception before this point leaves it false, so that
    // the next call tries once more.
    names.known = true;
}

int Open(const std::string &serial, const std::string &port, const std::string &path, ostrid_timer **out)
{
    // Without a name, a lone timer is opened unasked, and several are an error instead of a guess.
    // Null arguments arrive here as empty strings, so they mean the same.
    if (serial.empty() && port.empty() && path.empty()) {
        // One enumeration here too; names only where there is more than one.
        const std::vector<Timer> present = PresentTimers(true);
        if (present.empty())
            return ThreadFailure(OSTRID_NOT_FOUND, NoTimerText());
        if (present.size() > 1)
            return ThreadFailure(OSTRID_AMBIGUOUS, SeveralPresentText(present));
        return OpenUnnamed(present.front(), out);
    }
    // One enumeration for the choice and the open alike.
    const std::vector<InterfaceEntry> entries = DescribeTimerInterfaces();
    const std::vector<Timer> present = TimersAmong(entries);

    // Points into `entries`, which therefore has to stay alive and unchanged until the paths are
    // chosen at the end.
    const InterfaceEntry *named = nullptr;
    if (!path.empty()) {
        // Accepts the path in either form, the search's own or the system's, so a path copied from
        // ostrid_list fits.
        const auto at = std::find_if(entries.begin(), entries.end(), [&](const InterfaceEntry &entry) {
            return entry.path == path || entry.systemPath == path;
        });
        if (at == entries.end()) {
            return ThreadFailure(OSTRID_NOT_FOUND, "no timer's HID interface has the path " + Quoted(path) +
                                                       " (ostrid_list shows the timers' paths)");
        }
        named = &*at;
    }
    // Comes after the check of the path, so a path that fits nothing is reported as such even when
    // no timer is present.
    if (present.empty())
        return ThreadFailure(OSTRID_NOT_FOUND, NoTimerText());

    const TimerChoice choice = MakeChoice(serial, port);
    std::vector<Timer> admitted;
    // The names narrow one another: a timer has to fit the serial and port given and also own the
    // named interface. The serial of one timer with the path of another therefore admits none, and
    // the message lists those present.
    for (const Timer &timer : present) {
        if (choice.Any() && !Admits(choice, timer))
            continue;
        if (named != nullptr &&
            std::find(timer.paths.begin(), timer.paths.end(), named->path) == timer.paths.end())
            continue;
        admitted.push_back(timer);
    }
    const bool anyName = choice.Any() || named != nullptr;
    if (admitted.empty()) {
        return ThreadFailure(OSTRID_NOT_FOUND, "no timer present has " + NamesText(serial, port, path) +
                                                   "; the timers present: " + ListedWithAnd(present));
    }
    // Names can fit more than one timer, for example a serial that two of them share. Nothing is
    // opened then, and the text lists each with its port.
    if (admitted.size() > 1) {
        if (!anyName) {
            return ThreadFailure(OSTRID_AMBIGUOUS, SeveralPresentText(admitted));
        }
        return ThreadFailure(OSTRID_AMBIGUOUS, "more than one timer has " + NamesText(serial, port, path) +
                                                   ": " + ListedWithAnd(admitted) +
                                                   "; choose one by its port (or the path of its interface); "
                                                   "nothing was sent");
    }

    const Timer &timer = admitted.front();
    // A named interface is the only one tried, even if the timer has others; without one, the
    // timer's paths are tried in their order.
    const std::vector<std::string> paths =
        named != nullptr ? std::vector<std::string>{named->path} : timer.paths;
    return OpenFirstOf(paths, &timer, out);
}

// ------------------------------------------------------------------
// Sequence files

std::uint32_t Bit(int step) { return std::uint32_t{1} << (step - 1); }

// Builds the result in a local and assigns it to `into` at the very end, so a file that is refused
// leaves the caller's data as it was.
int LoadSequence(const char *path, ostrid_sequence_data &into)
{
    const std::filesystem::path file = core::PathFromUtf8(path);
    const std::string name = core::QuotedText(core::FileDisplayName(file));
    core::SequenceFile sequence;
    try {
        sequence = core::ReadSequenceFile(file);
    } catch (const core::Error &error) {
        const std::string where =
            error.line() > 0 ? "\"" + name + "\", line " + std::to_string(error.line()) + ": " : "";
        return ThreadFailure(OSTRID_FILE_ERROR, where + error.message());
    }

    ostrid_sequence_data data{};
    std::array<std::uint32_t, core::kSequenceEntries> durations{};
    std::array<std::uint8_t, core::kSequenceEntries> states{};
    // The last step the callback was given. If EncodeSequence throws, the step after it is the one
    // that failed: with steps 1 and 2 done, the message names step 3.
    int stepsDone = 0;
    std::string problem;
    try {
        core::EncodeSequence(sequence.table, durations, states, [&](int k, const core::EncodedStep &encoded) {
            stepsDone = k;
            // Returning does not stop EncodeSequence, so after a first problem the later steps
            // pass through here unused, and the first is the one reported. Steps beyond
            // OSTRID_MAX_STEPS are passed over, as data.steps has no room for them.
            if (!problem.empty() || k > OSTRID_MAX_STEPS)
                return;
            // A duration that does not fit 32 bits is refused with its exact value, not loaded as
            // the wrapped one.
            if (encoded.wrapped) {
                problem = "\"" + name + "\", step " + std::to_string(k) + " comes to " +
                          std::to_string(encoded.exact) + " ms, " +
                          (encoded.exact < 0 ? "below zero" : "more than 32 bits hold");
                return;
            }
            // The table is read at k and data.steps written at k - 1: step 1 is row 1 of the table
            // and entry 0 of the result.
            const std::string &relay = sequence.table[static_cast<std::size_t>(k)][core::kStateColumn];
            data.steps[k - 1] = {encoded.state, encoded.duration};
            // A relay text other than the two known ones does not refuse the file: the step keeps
            // the encoded state and is marked in the mask, where step 1 is bit 0, so that step 3
            // adds 4.
            if (relay != core::kOnText && relay != core::kOffText)
                data.not_on_off |= Bit(k);
            if (encoded.floored)
                data.floored |= Bit(k);
            // Relies on the steps arriving in rising order, so that the last one taken is also
            // their number.
            data.count = static_cast<std::size_t>(k);
        });
    } catch (const core::Error &error) {
        return ThreadFailure(OSTRID_INVALID_ARGUMENT, "\"" + name + "\", step " +
                                                          std::to_string(stepsDone + 1) + ": " +
                                                          error.message());
    }
    // Reported out here because the callback can only remember a problem, not end the encoding.
    if (!problem.empty())
        return ThreadFailure(OSTRID_INVALID_ARGUMENT, problem);
    const core::SequenceOptions options = core::OptionsInEffect(sequence.options);
    // The first that is set wins, in this order, so at most one option comes out, as
    // SequenceProblem demands when the data is saved or sent later.
    data.options = options.repeat      ? OSTRID_REPEAT
                   : options.sustain   ? OSTRID_SUSTAIN
                   : options.autoStart ? OSTRID_AUTO_START
                                       : 0;
    into = data;
    return OSTRID_OK;
}

int SaveSequence(const char *path, const ostrid_sequence_data &sequence)
{
    // The same test as for sending, so a sequence that ostrid_sequence would refuse is not written
    // either. It also bounds the loop below.
    if (const char *problem = SequenceProblem(sequence.steps, sequence.count, sequence.options))
        return ThreadFailure(OSTRID_INVALID_ARGUMENT, problem);
    std::vector<core::StepValue> steps;
    for (std::size_t k = 0; k < sequence.count; ++k)
        steps.push_back({sequence.steps[k].on != 0, sequence.steps[k].ms});
    const core::SequenceOptions options{(sequence.options & OSTRID_REPEAT) != 0,
                                        (sequence.options & OSTRID_SUSTAIN) != 0,
                                        (sequence.options & OSTRID_AUTO_START) != 0};
    // The whole text is made before the file is touched, so a failure while formatting leaves an
    // existing file alone.
    const std::string bytes = core::FormatSequenceFile(options, core::TableOfSteps(steps));
    try {
        core::SaveWholeFile(core::PathFromUtf8(path), bytes);
    } catch (const core::Error &error) {
        return ThreadFailure(OSTRID_FILE_ERROR, error.message());
    }
    return OSTRID_OK;
}

// Translates the internal reason into the public constant, so that the enumeration's own values
// can change without touching the C interface. Anything not listed comes out as OSTRID_LOSS_NONE.
int LossCode(ConnectionLoss loss)
{
    switch (loss) {
    case ConnectionLoss::RequestFailed:
        return OSTRID_LOSS_REQUEST;
    case ConnectionLoss::NoAnswer:
        return OSTRID_LOSS_NO_ANSWER;
    case ConnectionLoss::AnswerFailed:
        return OSTRID_LOSS_ANSWER;
    case ConnectionLoss::None:
        break;
    }
    return OSTRID_LOSS_NONE;
}

} // namespace

} // namespace ostrid

using namespace ostrid;

extern "C" {

// Returns string literals, which the caller neither frees nor loses when a handle closes. The
// words are general; ostrid_last_error has the details of the case.
const char *ostrid_status_text(int status)
{
    switch (status) {
    case OSTRID_OK:
        return "success";
    case OSTRID_NOT_FOUND:
        return "no timer present fits the names given";
    case OSTRID_AMBIGUOUS:
        return "more than one timer fits the names given";
    case OSTRID_NO_ACCESS:
        return "this user may not open the timer";
    case OSTRID_BUSY:
        return "the timer is busy";
    case OSTRID_DISCONNECTED:
        return "a transfer failed and the connection was closed";
    case OSTRID_LOCK_REFUSED:
        return "the system refused the timer's lock";
    case OSTRID_INVALID_ARGUMENT:
        return "an argument is out of range or missing";
    case OSTRID_NOT_CONNECTED:
        return "the connection is closed";
    case OSTRID_OPEN_FAILED:
        return "the timer would not open";
    case OSTRID_FORKED:
        return "the connection belongs to the parent process";
    case OSTRID_FILE_ERROR:
        return "the file could not be read or written, or was refused";
    case OSTRID_TIMEOUT:
        return "nothing changed within the time given";
    case OSTRID_NO_MEMORY:
        return "the system had no memory for the result";
    default:
        return "an unknown status";
    }
}

const char *ostrid_version(void) { return kLibraryVersion; }

// Returns the live buffer, not a copy: a later command on the handle rewrites it, and closing the
// handle ends it. With a null handle it is the calling thread's own buffer, so a failure has to be
// read on the thread it happened on.
const char *ostrid_last_error(const ostrid_timer *timer)
{
    return timer != nullptr ? timer->connection.lastError : tThreadError;
}

int ostrid_list(ostrid_timer_info **timers, size_t *count)
{
    if (timers == nullptr || count == nullptr)
        return ThreadFailure(OSTRID_INVALID_ARGUMENT, "ostrid_list: timers and count may not be NULL");
    *timers = nullptr;
    *count = 0;
    // The outputs are emptied before any work, so after a failure the caller holds a null pointer,
    // which ostrid_list_free accepts.
    ClearThreadError();
    return Guarded(OSTRID_OPEN_FAILED, [&] { return List(timers, count); });
}

// The entries and their texts are one block, so a single free releases both and the count is not
// needed. Strings taken from an entry end with it.
void ostrid_list_free(ostrid_timer_info *timers, size_t /*count*/) { std::free(timers); }

int ostrid_open(const char *serial, const char *port, const char *path, ostrid_timer **timer)
{
    if (timer == nullptr)
        return ThreadFailure(OSTRID_INVALID_ARGUMENT, "ostrid_open: timer may not be NULL");
    *timer = nullptr;
    ClearThreadError();
    return Guarded(OSTRID_OPEN_FAILED, [&] {
        // A null name becomes an empty string, which Open treats as not given.
        return Open(serial != nullptr ? serial : "", port != nullptr ? port : "", path != nullptr ? path : "",
                    timer);
    });
}

// A null handle is accepted and does nothing. Afterwards the handle and the strings that
// ostrid_timer_about pointed to are gone.
void ostrid_close(ostrid_timer *timer)
{
    if (timer == nullptr)
        return;
    {
        // The block ends the hold before the connection it refers to is deleted. A connection that
        // a failed transfer has already closed is not closed a second time.
        Connection &c = timer->connection;
        const ConnectionHold hold(c);
        if (c.open)
            CloseConnection(c, ConnectionLoss::None);
    }
    timer->connection.owner.Drop();
    delete timer;
}

int ostrid_timer_about(const ostrid_timer *timer, ostrid_timer_info *info)
{
    if (timer == nullptr || info == nullptr)
        return ThreadFailure(OSTRID_INVALID_ARGUMENT, "ostrid_timer_about: timer and info may not be NULL");
    // The handle is const for the caller, but taking the hold and learning the names both change
    // the connection. OpenFirstOf made it as a non-const object, so casting const away is allowed.
    auto &c = const_cast<Connection &>(timer->connection);
    const ConnectionHold hold(c);
    if (!c.names.known) {
        // A failure here leaves its text in the thread's buffer, so it is read with
        // ostrid_last_error(NULL), and `info` is not filled in.
        const int learnt = Guarded(OSTRID_OPEN_FAILED, [&c] {
            LearnNames(c.names);
            return OSTRID_OK;
        });
        if (learnt != OSTRID_OK)
            return learnt;
    }
    // These point into the connection, so the caller frees nothing and has to copy what it needs
    // beyond ostrid_close.
    info->serial = c.names.serial;
    info->port = c.names.port;
    info->product = c.names.product;
    info->path = c.names.path;
    // Tells whether this connection is open, without trying the device; in ostrid_list the same
    // field comes from opening the interfaces.
    info->usable = c.open ? 1 : 0;
    info->status = c.open ? OSTRID_OK : OSTRID_NOT_CONNECTED;
    info->reason = c.open ? "" : "the connection is closed";
    return OSTRID_OK;
}

int ostrid_mode(ostrid_timer *timer, int mode, uint32_t t1_ms, uint32_t t2_ms)
{
    if (timer == nullptr)
        return Invalid(nullptr, kProgramTransfers, "ostrid_mode: timer may not be NULL");
    if (const char *problem = ModeProblem(mode))
        return Invalid(timer, kProgramTransfers, problem);
    // Not null, as ModeProblem has just accepted this mode.
    const Program &program = *ProgramOfMode(mode);
    return Command(timer, kProgramTransfers, kModeWords,
                   [&](Connection &c) { ProgramTransfers(c, program, t1_ms, t2_ms); });
}

int ostrid_sequence(ostrid_timer *timer, const ostrid_step *steps, size_t count, int options)
{
    if (timer == nullptr)
        return Invalid(nullptr, kProgramTransfers, "ostrid_sequence: timer may not be NULL");
    if (const char *problem = SequenceProblem(steps, count, options))
        return Invalid(timer, kProgramTransfers, problem);
    // A local that lives until Command has returned, since the reports made from its arrays are
    // used inside.
    const SequenceArrays arrays(steps, count, options);
    return Command(timer, kProgramTransfers, kSequenceWords,
                   [&](Connection &c) { SequenceTransfers(c, arrays.reports); });
}

int ostrid_relay(ostrid_timer *timer, int on)
{
    if (timer == nullptr)
        return Invalid(nullptr, kRelayTransfers, "ostrid_relay: timer may not be NULL");
    // Any non-zero `on` switches the relay on; the transfer is given exactly 1 or 0.
    return Command(timer, kRelayTransfers, kRelayWords,
                   [&](Connection &c) { RelayTransfer(c, on != 0 ? 1 : 0); });
}

int ostrid_read(ostrid_timer *timer, uint8_t memory[128])
{
    if (timer == nullptr)
        return Invalid(nullptr, kReadbackTransfers, "ostrid_read: timer may not be NULL");
    // Checked before the command begins, so a missing buffer costs no transfer, yet it is recorded
    // on the handle like any refused argument.
    if (memory == nullptr)
        return Invalid(timer, kReadbackTransfers, "ostrid_read: memory may not be NULL");
    return Command(timer, kReadbackTransfers, kReadWords,
                   [&](Connection &c) { ReadbackTransfers(c, memory); });
}

int ostrid_last_command(const ostrid_timer *timer, ostrid_command_report *report)
{
    if (timer == nullptr || report == nullptr)
        return ThreadFailure(OSTRID_INVALID_ARGUMENT,
                             "ostrid_last_command: timer and report may not be NULL");
    // Copied under one hold, so that the fields belong to the same command. The status returned
    // tells of this call; that of the command is in the report.
    auto &c = const_cast<Connection &>(timer->connection);
    const ConnectionHold hold(c);
    *report = {c.last.status,   c.last.transfers,      c.last.done,
               c.last.failedAt, LossCode(c.last.loss), c.last.systemError};
    return OSTRID_OK;
}

int ostrid_on_command_start(ostrid_timer *timer, ostrid_start_callback callback, void *context)
{
    if (timer == nullptr)
        return ThreadFailure(OSTRID_INVALID_ARGUMENT, "ostrid_on_command_start: timer may not be NULL");
    Connection &c = timer->connection;
    const ConnectionHold hold(c);
    c.startCallback = callback;
    // A null callback removes the earlier one, and its context is dropped along with it.
    c.startContext = callback != nullptr ? context : nullptr;
    return OSTRID_OK;
}

int ostrid_encode_mode(int mode, uint32_t t1_ms, uint32_t t2_ms, uint8_t reports[3][65])
{
    if (reports == nullptr)
        return ThreadFailure(OSTRID_INVALID_ARGUMENT, "ostrid_encode_mode: reports may not be NULL");
    if (const char *problem = ModeProblem(mode))
        return ThreadFailure(OSTRID_INVALID_ARGUMENT, problem);
    // Needs no handle and no timer. The 65 in the signature has to equal OSTRID_REPORT_BYTES, or
    // this call would not compile.
    Encode(reports, [&](Connection &c) { ProgramTransfers(c, *ProgramOfMode(mode), t1_ms, t2_ms); });
    return OSTRID_OK;
}

int ostrid_encode_sequence(const ostrid_step *steps, size_t count, int options, uint8_t reports[3][65])
{
    if (reports == nullptr)
        return ThreadFailure(OSTRID_INVALID_ARGUMENT, "ostrid_encode_sequence: reports may not be NULL");
    // The test ostrid_sequence makes, so the two refuse the same arguments. On a refusal the
    // caller's reports are left untouched.
    if (const char *problem = SequenceProblem(steps, count, options))
        return ThreadFailure(OSTRID_INVALID_ARGUMENT, problem);
    const SequenceArrays arrays(steps, count, options);
    Encode(reports, [&](Connection &c) { SequenceTransfers(c, arrays.reports); });
    return OSTRID_OK;
}

uint32_t ostrid_floor_ms(uint32_t ms, int step)
{
    // `step` is a yes or no, not a step's number: non-zero applies the floor of sequence steps,
    // zero that of the timer's durations.
    return step != 0 ? core::FloorStepDuration(ms) : core::FloorTimerDuration(ms);
}

int ostrid_sequence_load(const char *path, ostrid_sequence_data *sequence)
{
    if (path == nullptr || sequence == nullptr)
        return ThreadFailure(OSTRID_INVALID_ARGUMENT,
                             "ostrid_sequence_load: path and sequence may not be NULL");
    ClearThreadError();
    // An exception that LoadSequence does not turn into a status itself comes out as
    // OSTRID_FILE_ERROR, or OSTRID_NO_MEMORY for a lack of memory.
    return Guarded(OSTRID_FILE_ERROR, [&] { return LoadSequence(path, *sequence); });
}

int ostrid_sequence_save(const char *path, const ostrid_sequence_data *sequence)
{
    if (path == nullptr || sequence == nullptr)
        return ThreadFailure(OSTRID_INVALID_ARGUMENT,
                             "ostrid_sequence_save: path and sequence may not be NULL");
    ClearThreadError();
    return Guarded(OSTRID_FILE_ERROR, [&] { return SaveSequence(path, *sequence); });
}

} // extern "C"
