// No command allocates heap memory, on success or failure, and each costs an
// exact number of reports. Every allocation in this binary is counted: the
// global operator new family is replaced here, and the build wraps the C
// allocator entry points (malloc, calloc, realloc, aligned_alloc,
// posix_memalign) of everything linked in statically, the library's objects
// included.
#include "DeviceTestSupport.h"
#include "ostrid.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace {
// Constant-initialized, so allocations made by other static initializers before main can already
// count here. Tests compare two readings of it and never reset it.
std::atomic<long> gAllocations{0};
} // namespace

extern "C" {
// With the linker's wrap option, a call to malloc lands in __wrap_malloc, and __real_malloc names
// the allocator's own function. The linker matches these names literally, hence the C linkage. The
// free function is not wrapped, as only obtaining memory is counted.
void *__real_malloc(std::size_t size);
void *__real_calloc(std::size_t count, std::size_t size);
void *__real_realloc(void *block, std::size_t size);
void *__real_aligned_alloc(std::size_t alignment, std::size_t size);
int __real_posix_memalign(void **block, std::size_t alignment, std::size_t size);

void *__wrap_malloc(std::size_t size)
{
    // Counted before the call is passed on, so an attempt that returns null counts as well.
    ++gAllocations;
    return __real_malloc(size);
}
void *__wrap_calloc(std::size_t count, std::size_t size)
{
    ++gAllocations;
    return __real_calloc(count, size);
}
void *__wrap_realloc(void *block, std::size_t size)
{
    // Each call counts as one, even where the block shrinks or stays in place.
    ++gAllocations;
    return __real_realloc(block, size);
}
void *__wrap_aligned_alloc(std::size_t alignment, std::size_t size)
{
    ++gAllocations;
    return __real_aligned_alloc(alignment, size);
}
int __wrap_posix_memalign(void **block, std::size_t alignment, std::size_t size)
{
    ++gAllocations;
    return __real_posix_memalign(block, alignment, size);
}
}

// The replacements go through malloc and aligned_alloc above, which count.
namespace {
// Does not touch the counter itself: the call to malloc reaches the wrapper, and a second
// increment here would count each operator new twice.
void *Allocate(std::size_t size)
{
    // malloc(0) may return null, which would look like exhausted memory, while operator new must
    // return a non-null pointer even for size 0. One byte is requested instead.
    if (void *block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}
void *AllocateAligned(std::size_t size, std::align_val_t alignment)
{
    const auto align = static_cast<std::size_t>(alignment);
    // Rounds up to a multiple of the alignment, as aligned_alloc traditionally requires. For 20
    // bytes aligned to 16, (20 + 15) / 16 * 16 gives 32; size 0 stays 0 and is replaced by one
    // full alignment unit below.
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void *block = std::aligned_alloc(align, rounded == 0 ? align : rounded))
        return block;
    throw std::bad_alloc();
}
} // namespace

void *operator new(std::size_t size) { return Allocate(size); }
void *operator new[](std::size_t size) { return Allocate(size); }
// The nothrow forms report failure by returning null, so they call malloc directly and bypass
// Allocate, which throws.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return std::malloc(size == 0 ? 1 : size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return std::malloc(size == 0 ? 1 : size);
}
void *operator new(std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void *operator new[](std::size_t size, std::align_val_t alignment)
{
    return AllocateAligned(size, alignment);
}
// Every form of delete can end in free, because all the operator new forms above take their blocks
// from malloc or aligned_alloc. Size and alignment are not needed for that.
void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t) noexcept { std::free(block); }
void operator delete(void *block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void *block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void *block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t, std::align_val_t) noexcept { std::free(block); }

namespace {

using devtest::DeviceTest;

// Kept in a volatile place so the compiler cannot drop the allocations.
void *volatile gSink;

// Proves that the counter works before a count of zero is relied on: without the wrapping or the
// replaced operators, the cost tests below could pass while seeing nothing. The four allocations
// must count once each, which also rules out double counting.
TEST(AllocationCounter, SeesOperatorNewAndTheCAllocator)
{
    const long before = gAllocations;
    gSink = ::operator new(16);
    ::operator delete(gSink);
    gSink = new int[4];
    delete[] static_cast<int *>(gSink);
    gSink = std::malloc(16);
    std::free(gSink);
    gSink = std::calloc(2, 8);
    std::free(gSink);
    EXPECT_EQ(gAllocations - before, 4);
}

// 96 bytes are the 24 four-byte durations of a sequence, low byte first: D0 07 00 00 is 0x07D0, or
// 2000, and the others are zero.
const std::uint8_t kDurations[96] = {0xD0, 0x07};
const std::uint8_t kStates[32] = {1};

// Plain function pointers keep the table free of captures and of wrappers that might allocate.
// What a case needs must therefore be reachable globally, as gImage is.
struct CostCase {
    const char *name;
    void (*arrange)(); // before counting starts
    void (*run)();
    int writes; // write attempts, failed ones included
    int reads;
};

// DeviceTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class CommandCost : public DeviceTest, public ::testing::WithParamInterface<CostCase> {};

TEST_P(CommandCost, AllocatesNothingAndSendsAnExactNumberOfReports)
{
    const CostCase &c = GetParam();
    vhid::SetMemory(devtest::PatternMemory());
    ASSERT_EQ(Connect(), 1);
    // Taken after connecting, so the traffic of opening the device is not charged to the command.
    const std::size_t mark = vhid::Events().size();
    // Runs before the counter is read, so its allocations are free. Bus events it causes do lie
    // after the mark, but only writes and reads are tallied, so closing a handle here does not
    // disturb the result.
    if (c.arrange != nullptr)
        c.arrange();

    const long before = gAllocations;
    c.run();
    // Read before any assertion and before the events are fetched, since both may allocate on
    // their own account.
    const long allocations = gAllocations - before;

    EXPECT_EQ(allocations, 0);
    int writes = 0;
    int reads = 0;
    const auto events = vhid::Events();
    for (std::size_t i = mark; i < events.size(); ++i) {
        writes += events[i].kind == vhid::EventKind::Write;
        // Looks for queued input are events of kind Poll and are not included in the reads.
        reads += events[i].kind == vhid::EventKind::Read;
    }
    EXPECT_EQ(writes, c.writes);
    EXPECT_EQ(reads, c.reads);
}

std::uint8_t gImage[128];

// A mode program costs three writes: the prologue and two reports. A full memory read costs two
// writes and two reads. Failures must stop at once: with FailWrite(2) the third report is never
// tried, and a silent device ends the read after one write and one read.
const CostCase kCosts[] = {
    {"Mode1", nullptr, [] { Mode_1(2000); }, 3, 0},
    {"Mode2", nullptr, [] { Mode_2(2000); }, 3, 0},
    {"Mode3", nullptr, [] { Mode_3(2000, 500); }, 3, 0},
    {"Mode4", nullptr, [] { Mode_4(2000, 500); }, 3, 0},
    {"Mode5", nullptr, [] { Mode_5(2000, 500); }, 3, 0},
    {"Mode6", nullptr, [] { Mode_6(); }, 3, 0},
    {"Mode7", nullptr, [] { Mode_7(2000); }, 3, 0},
    {"Mode8", nullptr, [] { Mode_8(2000); }, 3, 0},
    {"Mode9", nullptr, [] { Mode_9(2000); }, 3, 0},
    {"Mode10", nullptr, [] { Mode_10(kDurations, kStates, 1, 0, 0); }, 3, 0},
    {"RelayOnOff", nullptr, [] { RelayOnOff(1); }, 1, 0},
    {"Read128", nullptr, [] { Read128(gImage); }, 2, 2},
    // Closing the connection on a failure allocates nothing either.
    {"Mode3FailingReport1", [] { vhid::FailWrite(2); }, [] { Mode_3(2000, 500); }, 2, 0},
    {"Read128FailingSecondRead", [] { vhid::FailRead(2); }, [] { Read128(gImage); }, 2, 2},
    {"Read128Silent", [] { vhid::SetSilent(true); }, [] { Read128(gImage); }, 1, 1},
    {"Read128WhileClosed", [] { CloseDevice(); }, [] { Read128(gImage); }, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Commands, CommandCost, ::testing::ValuesIn(kCosts),
                         [](const auto &info) { return std::string(info.param.name); });

// The same for the commands of ostrid.h on a connection of their own, their
// refusals and the encoders: opening may allocate, a command may not.
struct ApiCostCase {
    const char *name;
    void (*arrange)();
    int (*run)(ostrid_timer *timer);
    int status;
    int writes;
    int reads;
};

// Opens its own ostrid_timer instead of using Connect, so the process-wide connection stays closed
// during these tests.
class ApiCommandCost : public DeviceTest, public ::testing::WithParamInterface<ApiCostCase> {
  protected:
    // GoogleTest runs this even when an ASSERT has left the test body early, so the timer is
    // closed here and not at the end of the body. It goes before the base class closes the
    // process-wide connection.
    void TearDown() override
    {
        ostrid_close(timer_);
        DeviceTest::TearDown();
    }
    ostrid_timer *timer_ = nullptr;
};

TEST_P(ApiCommandCost, AllocatesNothingAndSendsAnExactNumberOfReports)
{
    const ApiCostCase &c = GetParam();
    vhid::SetMemory(devtest::PatternMemory());
    vhid::Plug();
    ASSERT_EQ(ostrid_open(nullptr, nullptr, nullptr, &timer_), OSTRID_OK);
    const std::size_t mark = vhid::Events().size();
    if (c.arrange != nullptr)
        c.arrange();

    const long before = gAllocations;
    // The check sits inside the counted span, since a passing comparison of two ints allocates
    // nothing. If the status differs, building the failure message may raise the allocation count
    // too, so look at the status first.
    EXPECT_EQ(c.run(timer_), c.status);
    ostrid_command_report report{};
    // Asking for the last command and the last error is part of the measured span, so both must be
    // free of allocations too, after a refusal as well as after success.
    ostrid_last_command(timer_, &report);
    gSink = const_cast<char *>(ostrid_last_error(timer_));
    const long allocations = gAllocations - before;

    EXPECT_EQ(allocations, 0);
    int writes = 0;
    int reads = 0;
    const auto events = vhid::Events();
    for (std::size_t i = mark; i < events.size(); ++i) {
        writes += events[i].kind == vhid::EventKind::Write;
        reads += events[i].kind == vhid::EventKind::Read;
    }
    EXPECT_EQ(writes, c.writes);
    EXPECT_EQ(reads, c.reads);
}

const ostrid_step kSteps[24] = {{1, 2000}, {0, 500}};
// Room for the three reports of a program, each a report id followed by 64 payload bytes.
std::uint8_t gReports[3][65];

// A busy or refused lock and the invalid mode 11 must be turned down before anything is sent,
// hence no writes and no reads. A failing third write still counts as an attempt. The encoders
// ignore the timer and fill gReports without bus traffic.
const ApiCostCase kApiCosts[] = {
    {"Mode", nullptr, [](ostrid_timer *t) { return ostrid_mode(t, 3, 2000, 500); }, OSTRID_OK, 3, 0},
    {"Sequence", nullptr, [](ostrid_timer *t) { return ostrid_sequence(t, kSteps, 24, OSTRID_REPEAT); },
     OSTRID_OK, 3, 0},
    {"Relay", nullptr, [](ostrid_timer *t) { return ostrid_relay(t, 1); }, OSTRID_OK, 1, 0},
    {"Read", nullptr, [](ostrid_timer *t) { return ostrid_read(t, gImage); }, OSTRID_OK, 2, 2},
    {"ModeFailingReport2", [] { vhid::FailWrite(3); },
     [](ostrid_timer *t) { return ostrid_mode(t, 1, 1, 0); }, OSTRID_DISCONNECTED, 3, 0},
    {"ReadSilent", [] { vhid::SetSilent(true); }, [](ostrid_timer *t) { return ostrid_read(t, gImage); },
     OSTRID_DISCONNECTED, 1, 1},
    {"RelayBusy", [] { vhid::HoldLockElsewhere(true); }, [](ostrid_timer *t) { return ostrid_relay(t, 1); },
     OSTRID_BUSY, 0, 0},
    {"ModeLockRefused", [] { vhid::FailLock(EACCES); },
     [](ostrid_timer *t) { return ostrid_mode(t, 2, 1, 0); }, OSTRID_LOCK_REFUSED, 0, 0},
    {"ModeInvalid", nullptr, [](ostrid_timer *t) { return ostrid_mode(t, 11, 1, 0); },
     OSTRID_INVALID_ARGUMENT, 0, 0},
    {"EncodeMode", nullptr, [](ostrid_timer *) { return ostrid_encode_mode(4, 1, 2, gReports); }, OSTRID_OK,
     0, 0},
    {"EncodeSequence", nullptr,
     [](ostrid_timer *) { return ostrid_encode_sequence(kSteps, 24, OSTRID_SUSTAIN, gReports); }, OSTRID_OK,
     0, 0},
};

// The prefix Commands is used twice in this program, but the fixture name is part of the full test
// name and keeps the two suites apart.
INSTANTIATE_TEST_SUITE_P(Commands, ApiCommandCost, ::testing::ValuesIn(kApiCosts),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
