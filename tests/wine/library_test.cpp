// OstridProgrammer.dll under Wine against the timer emulated as a hidraw node:
// Wine's own HID stack (winebus over hidraw) carries every report to the
// emulator, which records it. The expected reports are the device tests' own
// (TimerPrograms.h); the emulator's record file tells what reached the device,
// and the DLL's import log tells which file calls it made.
//
//   library_test programs RECORDS   modes 1 to 9, a sequence, the relay commands
//   library_test readback RECORDS   Read128 returns the memory; its two requests
//   library_test silent RECORDS     a device that never answers
//   library_test chosen RECORDS     two timers: OSTRID_TIMER_SERIAL chooses
//   library_test squatted RECORDS   the lock's global name held by objects the
//                                   DLL must not wait for: programs go out whole
//                                   at once, or after the session's holder
//   library_test failure RECORDS mode3|read128 TRACE HALVES REOPENED
//                                   a write, a read or the device fails during a
//                                   command: TRACE is the device's record of it
//                                   ("W W!", "W U"), HALVES the halves of the
//                                   memory Read128 still returns, REOPENED what
//                                   OpenDevice gives afterwards
//
// Started by run_wine_in_namespace.sh once the timer's interface is present.
#include "DeviceIdentity.h"
#include "DeviceRecords.h"
#include "ExpectedReports.h"
#include "HidInterfaces.h"
#include "ImportLog.h"
#include "LockHolder.h"
#include "OstridProgrammer.h"
#include "TestReport.h"
#include "TimerPrograms.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using devtest::CommandAfter;
using devtest::Hex;
using devtest::Report;

using Memory = std::array<std::uint8_t, 128>;

constexpr char kLibraryName[] = "OstridProgrammer.dll";

// Unplugs reach Wine's HID stack a moment after the node goes.
constexpr DWORD kUnplugNoticeMs = 10000;

// The reports the device took or answered with, as hex text of the whole
// report.
std::vector<std::string> HexReports(const std::vector<emuhid::Payload> &payloads)
{
    std::vector<std::string> texts;
    for (const emuhid::Payload &payload : payloads)
        texts.push_back(Hex(devtest::ReportOf(payload.data())));
    return texts;
}

// Compares the reports the device took with the expected ones, one by one.
void CheckReports(const char *what, const std::vector<std::string> &got, const std::vector<Report> &expected)
{
    CHECK(got.size() == expected.size(), "%s: the device took %zu reports, expected %zu", what, got.size(),
          expected.size());
    for (std::size_t i = 0; i < got.size() && i < expected.size(); ++i)
        CHECK(got[i] == Hex(expected[i]), "%s: report %zu\n  got      %s\n  expected %s", what, i + 1,
              got[i].c_str(), Hex(expected[i]).c_str());
}

// The memory as Read128 should return it when only `halves` of it arrived.
Memory ExpectedImage(int halves)
{
    const Memory memory = devtest::PatternMemory();
    Memory image{};
    std::memcpy(image.data(), memory.data(), static_cast<std::size_t>(64 * halves));
    return image;
}

const devtest::ProgramCase &ModeThree()
{
    for (const devtest::ProgramCase &c : devtest::kPrograms)
        if (std::string_view(c.name) == "Mode3")
            return c;
    std::abort();
}

// The three reports of a program: the prologue carries the report before it.
std::vector<Report> ProgramReports(const devtest::ProgramCase &c, const Report &before)
{
    return {CommandAfter(before, 1), devtest::HeadReport(c.report1Head), devtest::ReportWith(c.report2)};
}

// The connection through the DLL, watched from both ends.
class Session {
  public:
    explicit Session(const char *records) : records_(records) {}

    bool Attach()
    {
        const HMODULE module = GetModuleHandleA(kLibraryName);
        CHECK(module != nullptr, "%s is not loaded", kLibraryName);
        return module != nullptr && ImportLogAttach(module);
    }

    // OpenDevice, which must find the timer and open it twice.
    bool Connect()
    {
        ImportLogClear();
        const int result = OpenDevice();
        CHECK(result == 1, "OpenDevice gave %d", result);
        writer_ = reader_ = nullptr;
        std::string path;
        for (int i = 0; i < ImportLogCount(); ++i) {
            const ImportCall *call = ImportLogAt(i);
            if (call->kind != kCreateFile || !call->succeeded)
                continue;
            (call->access == GENERIC_WRITE ? writer_ : reader_) = call->handle;
            path = call->path;
        }
        std::printf("OpenDevice opened %s\n", path.c_str());
        CHECK(writer_ != nullptr && reader_ != nullptr &&
                  path.find(ostrid::DeviceIdText) != std::string::npos,
              "OpenDevice did not open the timer both ways");
        Mark();
        return result == 1 && writer_ != nullptr && reader_ != nullptr;
    }

    // From here on, Trace, Writes and the import log tell what happens next.
    void Mark()
    {
        mark_ = records_.Count();
        ImportLogClear();
    }

    std::string Trace() const { return records_.Trace(mark_); }
    std::vector<std::string> Writes() const { return HexReports(records_.Payloads("W", mark_)); }
    // What the second timer took, where the emulator has one.
    std::vector<std::string> SecondWrites() const { return HexReports(records_.Payloads("2:W", mark_)); }
    std::vector<std::string> Answers() const { return HexReports(records_.Payloads("R", mark_)); }

    // Whether the DLL has closed both handles of the connection since the mark
    // (the log leaves out the closes of the transfers' events).
    bool ClosedBoth() const
    {
        bool writer = false;
        bool reader = false;
        for (int i = 0; i < ImportLogCount(); ++i) {
            const ImportCall *call = ImportLogAt(i);
            if (call == nullptr || call->kind != kCloseHandle || !call->succeeded)
                continue;
            writer |= call->handle == writer_;
            reader |= call->handle == reader_;
        }
        return writer && reader;
    }

    // Every write the DLL made since the mark moved 65 bytes.
    void CheckWritesWhole(const char *what) const
    {
        for (int i = 0; i < ImportLogCount(); ++i) {
            const ImportCall *call = ImportLogAt(i);
            if (call != nullptr && call->kind == kWriteFile)
                CHECK(call->succeeded && call->transferred == 65, "%s: WriteFile moved %lu bytes", what,
                      static_cast<unsigned long>(call->transferred));
        }
    }

  private:
    emuhid::DeviceRecords records_;
    std::size_t mark_ = 0;
    HANDLE writer_ = nullptr;
    HANDLE reader_ = nullptr;
};

// Modes 1 to 9 twice each (the second prologue carries the first program's
// report 2), the sequence, then the relay commands behind it.
void TestPrograms(Session &s)
{
    Report last{};
    for (const devtest::ProgramCase &c : devtest::kPrograms) {
        s.Mark();
        c.send();
        c.send();
        std::vector<Report> expected = ProgramReports(c, last);
        const std::vector<Report> again = ProgramReports(c, expected[2]);
        expected.insert(expected.end(), again.begin(), again.end());
        CheckReports(c.name, s.Writes(), expected);
        s.CheckWritesWhole(c.name);
        std::printf("%s: %zu reports\n", c.name, s.Writes().size());
        last = expected.back();
    }

    const devtest::SequenceProgram sequence = devtest::FullSequence();
    s.Mark();
    sequence.Send();
    CheckReports("Mode_10", s.Writes(), {CommandAfter(last, 1), sequence.report1, sequence.report2});
    s.CheckWritesWhole("Mode_10");
    std::printf("Mode_10: %zu reports\n", s.Writes().size());

    s.Mark();
    RelayOnOff(1);
    RelayOnOff(0);
    const Report on = CommandAfter(sequence.report2, 11);
    CheckReports("RelayOnOff", s.Writes(), {on, CommandAfter(on, 10)});
    s.CheckWritesWhole("RelayOnOff");

    s.Mark();
    CloseDevice();
    CHECK(s.ClosedBoth(), "CloseDevice did not close both handles");
    CHECK(s.Trace().empty(), "CloseDevice reached the device: %s", s.Trace().c_str());
}

// Read128 after a program: its requests carry that program's report 2 behind
// the command bytes 2 and 3, and the answers come back in order.
void TestReadback(Session &s)
{
    const devtest::ProgramCase &mode3 = ModeThree();
    mode3.send();
    const Report last = devtest::ReportWith(mode3.report2);
    const std::string memory = Hex(ExpectedImage(2).data(), 128);

    for (int round = 1; round <= 2; ++round) {
        s.Mark();
        Memory image;
        image.fill(0xEE);
        Read128(image.data());
        CHECK(Hex(image.data(), 128) == memory, "Read128 %d returned\n  %s\n  expected\n  %s", round,
              Hex(image.data(), 128).c_str(), memory.c_str());
        CheckReports("Read128's requests", s.Writes(), {CommandAfter(last, 2), CommandAfter(last, 3)});
        const std::vector<std::string> answers = s.Answers();
        CHECK(answers.size() == 2 && Hex(image.data(), 64) == answers[0].substr(3) &&
                  Hex(image.data() + 64, 64) == answers[1].substr(3),
              "Read128 %d did not return the device's %zu answers", round, answers.size());
        CHECK(!s.ClosedBoth(), "Read128 %d closed the connection", round);
        std::printf("Read128 %d: %zu requests, %zu answers\n", round, s.Writes().size(), answers.size());
    }

    // After a readback the outgoing half holds command 3's payload.
    s.Mark();
    RelayOnOff(1);
    CheckReports("RelayOnOff after Read128", s.Writes(), {CommandAfter(last, 11)});
}

// A device that never answers: Read128 waits for the read's bound, cancels
// the read, returns zeros and closes the connection.
void TestSilent(Session &s)
{
    Memory image;
    image.fill(0xEE);
    const DWORD start = GetTickCount();
    Read128(image.data());
    const DWORD waited = GetTickCount() - start;
    std::printf("Read128 on a silent device returned after %lu ms\n", static_cast<unsigned long>(waited));

    CHECK(waited >= 900, "Read128 gave up after %lu ms instead of waiting for the answer",
          static_cast<unsigned long>(waited));
    CHECK(Hex(image.data(), 128) == Hex(ExpectedImage(0).data(), 128), "Read128 returned %s",
          Hex(image.data(), 128).c_str());
    CHECK(s.Trace() == "W", "the device saw \"%s\", expected the first request alone", s.Trace().c_str());
    CheckReports("Read128's first request", s.Writes(), {CommandAfter(Report{}, 2)});
    CHECK(s.ClosedBoth(), "the silence did not close the connection");

    s.Mark();
    Mode_1(2000);
    CHECK(ImportLogCount() == 0 && s.Trace().empty(),
          "Mode_1 after the silence made %d file calls, device saw \"%s\"", ImportLogCount(),
          s.Trace().c_str());
}

void TestFailure(Session &s, std::string_view action, const char *trace, int halves, int reopened)
{
    const Report none{};
    std::vector<Report> reports;
    Memory image;
    image.fill(0xEE);
    if (action == "mode3") {
        reports = ProgramReports(ModeThree(), none);
        ModeThree().send();
    } else {
        reports = {CommandAfter(none, 2), CommandAfter(none, 3)};
        Read128(image.data());
    }

    CHECK(s.Trace() == trace, "the device saw \"%s\", expected \"%s\"", s.Trace().c_str(), trace);
    const std::vector<std::string> writes = s.Writes();
    reports.resize(std::min(reports.size(), writes.size()));
    CheckReports("the reports before the failure", writes, reports);
    if (action == "read128")
        CHECK(Hex(image.data(), 128) == Hex(ExpectedImage(halves).data(), 128), "Read128 returned %s",
              Hex(image.data(), 128).c_str());
    CHECK(s.ClosedBoth(), "the failure did not close the connection");

    // Closed: nothing more goes out.
    s.Mark();
    RelayOnOff(1);
    CHECK(ImportLogCount() == 0 && s.Trace().empty(),
          "RelayOnOff after the failure made %d file calls, device saw \"%s\"", ImportLogCount(),
          s.Trace().c_str());

    if (reopened < 0) {
        const long waited = WaitForHidInterface(ostrid::DeviceIdText, 0, kUnplugNoticeMs);
        CHECK(waited >= 0, "the unplugged timer was still listed after %lu ms",
              static_cast<unsigned long>(kUnplugNoticeMs));
        if (waited >= 0)
            std::printf("the timer's interface went %ld ms after the command\n", waited);
    }
    const int result = OpenDevice();
    CHECK(result == reopened, "OpenDevice afterwards gave %d, expected %d", result, reopened);
    CloseDevice();
}

// Two timers, OT-000001 and OT-000002 (the emulator's --second-timer):
// OSTRID_TIMER_SERIAL, which the DLL reads from the process's environment at
// every OpenDevice, points it at one of them, and an absent serial finds none.
void TestChosen(Session &s)
{
    struct Case {
        const wchar_t *serial;
        int result;
        std::size_t first;  // reports the first timer takes
        std::size_t second; // and the second
    };
    const Case cases[] = {{L"OT-000002", 1, 0, 3}, {L"OT-000001", 1, 3, 0}, {L"OT-000009", -1, 0, 0}};
    for (const Case &c : cases) {
        SetEnvironmentVariableW(L"OSTRID_TIMER_SERIAL", c.serial);
        s.Mark();
        const int result = OpenDevice();
        ModeThree().send();
        CHECK(result == c.result, "OSTRID_TIMER_SERIAL=%ls: OpenDevice gave %d, expected %d", c.serial, result,
              c.result);
        CHECK(s.Writes().size() == c.first && s.SecondWrites().size() == c.second,
              "OSTRID_TIMER_SERIAL=%ls: the timers took %zu and %zu reports, expected %zu and %zu", c.serial,
              s.Writes().size(), s.SecondWrites().size(), c.first, c.second);
        std::printf("OSTRID_TIMER_SERIAL=%ls: OpenDevice %d, reports %zu and %zu\n", c.serial, result,
                    s.Writes().size(), s.SecondWrites().size());
    }
    SetEnvironmentVariableW(L"OSTRID_TIMER_SERIAL", nullptr);
}

// Squatters on the lock's global name, which may not write the timer (Wine
// lets every account write it, so they are told by the security of what they
// hold): mode 3 goes out whole and at once under each, and while one squats,
// after another program's command under the session's name has let go.
void TestSquatted(Session &s)
{
    char path[1024];
    CHECK(HidInterfacePath(ostrid::DeviceIdText, 0, path, sizeof path),
          "the timer's interface is not listed");
    char global[64];
    char local[64];
    LockNameOf(path, "Global", global, sizeof global);
    LockNameOf(path, "Local", local, sizeof local);
    const devtest::ProgramCase &mode3 = ModeThree();
    Report last{};

    static const struct {
        HoldKind kind;
        const char *what;
    } kSquatters[] = {
        {kSquatRefusingAll, "a mutex that refuses everyone"},
        {kSquatNoOwner, "a mutex without an owner"},
        {kSquatEvent, "an event"},
    };
    for (const auto &squatter : kSquatters) {
        Holder holder{};
        holder.name = global;
        holder.kind = squatter.kind;
        holder.releaseAfterMs = INFINITE;
        CHECK(StartHolder(&holder), "%s could not have %s", squatter.what, global);
        s.Mark();
        const ULONGLONG start = GetTickCount64();
        mode3.send();
        const ULONGLONG took = GetTickCount64() - start;
        const DWORD error = GetLastError();
        StopHolder(&holder);
        const std::vector<Report> expected = ProgramReports(mode3, last);
        CheckReports(squatter.what, s.Writes(), expected);
        CHECK(error == ERROR_SUCCESS, "under %s Mode_3 left error %lu", squatter.what,
              static_cast<unsigned long>(error));
        CHECK(took < 1500, "under %s Mode_3 took %llu ms", squatter.what, took);
        std::printf("under %s: %zu reports in %llu ms\n", squatter.what, s.Writes().size(), took);
        last = expected.back();
    }

    Holder squatter{};
    squatter.name = global;
    squatter.kind = kSquatRefusingAll;
    squatter.releaseAfterMs = INFINITE;
    Holder command{};
    command.name = local;
    command.kind = kHoldCommand;
    command.releaseAfterMs = 500;
    CHECK(StartHolder(&squatter) && StartHolder(&command),
          "the squatter or the session's holder did not start");
    s.Mark();
    const ULONGLONG start = GetTickCount64();
    mode3.send();
    const ULONGLONG took = GetTickCount64() - start;
    StopHolder(&command);
    StopHolder(&squatter);
    CheckReports("behind the session's holder", s.Writes(), ProgramReports(mode3, last));
    CHECK(took >= 450 && took < 2500, "behind the session's holder Mode_3 took %llu ms", took);
    std::printf("behind the session's holder: %zu reports after %llu ms\n", s.Writes().size(), took);
}

int Usage()
{
    std::fprintf(stderr, "usage: library_test programs|readback|silent|chosen|squatted RECORDS\n"
                         "       library_test failure RECORDS mode3|read128 TRACE HALVES REOPENED\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 3)
        return Usage();
    const std::string_view suite = argv[1];
    const bool failure = suite == "failure";
    if (failure &&
        (argc != 7 || (std::string_view(argv[3]) != "mode3" && std::string_view(argv[3]) != "read128")))
        return Usage();
    if (!failure && (argc != 3 || (suite != "programs" && suite != "readback" && suite != "silent" &&
                                   suite != "chosen" && suite != "squatted")))
        return Usage();

    Session session(argv[2]);
    if (!session.Attach() || !session.Connect())
        return Finish(argv[1]);

    if (suite == "programs")
        TestPrograms(session);
    else if (suite == "readback")
        TestReadback(session);
    else if (suite == "silent")
        TestSilent(session);
    else if (suite == "chosen")
        TestChosen(session);
    else if (suite == "squatted")
        TestSquatted(session);
    else
        TestFailure(session, argv[3], argv[4], std::atoi(argv[5]), std::atoi(argv[6]));
    CloseDevice();
    return Finish(argv[1]);
}
