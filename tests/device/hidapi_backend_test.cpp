// The hidapi glue, linked against the stand-in below instead of libhidapi:
// the path texts it makes, the paths it opens, how it frames reports and what
// it makes of hidapi's results. The last tests run the whole library over it.
#include "DeviceIdentity.h"
#include "HidPort.h"
#include "HidrawNode.h"
#include "NodeLock.h"
#include "OstridProgrammer.h"
#include "ReportChannel.h"

#include <hidapi/hidapi.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdarg>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// hidapi leaves its device type opaque; the stand-in gives it a body.
struct hid_device_ {
    int id;
};

namespace fake {

struct Device {
    // May be null, for an interface that hidapi lists without a path.
    const char *path;
    unsigned short vendor;
    unsigned short product;
    const wchar_t *productText = nullptr;
    const wchar_t *serialText = nullptr;
};

struct WriteCall {
    hid_device *device;
    // A copy of the bytes, since the caller may reuse its buffer before the test looks at them.
    std::vector<std::uint8_t> data;
};

struct ReadCall {
    hid_device *device;
    // Where the caller wanted the payload, kept only to compare the address with the test's own
    // buffer. It must not be followed after the read, when that buffer may be gone.
    unsigned char *data;
    std::size_t length;
    int timeoutMs;
};

struct State {
    std::vector<Device> present;
    // The nodes handed out by hid_enumerate, linked by pointers into this same vector. Resizing it
    // while the library walks the list would leave those pointers dangling.
    std::vector<hid_device_info> list;
    std::vector<std::string> listPaths;
    int enumerations = 0;
    // Starts at a value other than the 0 that the tests expect, so a missing call to hid_enumerate
    // cannot pass for a correct one.
    unsigned short enumeratedVendor = 0xFFFF;
    unsigned short enumeratedProduct = 0xFFFF;
    std::vector<hid_device_info *> freed;
    // Handed out in turn by hid_open_path: the first successful open after a reset gets
    // devices[0], the second devices[1]. The tests tell devices apart by these addresses.
    hid_device devices[8] = {{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}};
    int opened = 0;
    bool failOpen = false;
    int openErrno = 0; // what a failing hid_open_path leaves in errno
    // Nodes the backend's check takes for no hidraw node; every other passes.
    std::vector<std::string> notHidraw;
    std::vector<std::string> openedPaths;
    // A full report as hid_write counts it, the id byte and 64 bytes of payload. The read result
    // below is 64, because hidapi delivers an unnumbered report without its id.
    int writeResult = 65;
    std::vector<WriteCall> writes;
    int readResult = 64;
    // The first reads this many fail as a signal handler makes hidapi's
    // poll() fail: -1 with EINTR.
    int interruptedReads = 0;
    // A read with timeout 0 finds nothing queued, as on a device that answers
    // only its requests.
    bool nothingQueued = false;
    std::vector<ReadCall> reads;
    std::vector<hid_device *> closed;
    // Where set, each write tries the node's lock through an open of its own
    // and notes whether someone held it.
    std::string lockNode;
    std::vector<bool> lockedAtWrite;
    // Where set, every open file description lock fails with this errno.
    int lockError = 0;
};

State &The()
{
    // Built on first use, because the replaced fcntl further down asks it at each call, and such a
    // call could come before the globals of this file are set up.
    static State state;
    return state;
}

// Empties all the records but leaves the State object where it is, so pointers to its devices and
// references to its vectors stay valid across a reset.
void Reset() { The() = State{}; }

// Whether another open than `node` holds the write lock on byte 0, the lock
// proper; asked as a write lock would be.
bool LockHeld(const char *path)
{
    // Open file description locks belong to the open and not to the process. A fresh open
    // therefore conflicts with the library's lock even inside the same process, and closing it
    // gives up nothing that the library holds.
    const int node = open(path, O_RDWR | O_CLOEXEC);
    // The empty braces also set l_pid to 0, which the kernel demands for open file description
    // locks; it answers EINVAL otherwise.
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_len = 1;
    // F_OFD_GETLK takes no lock. It sets l_type to F_UNLCK if the lock could have been taken, and
    // otherwise describes the lock in the way, so any other type means that someone holds it.
    const bool held = node >= 0 && fcntl(node, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    if (node >= 0)
        close(node);
    return held;
}

// What hid_read_timeout delivers: payload byte i is 0x30 + i.
std::uint8_t Delivered(std::size_t i) { return static_cast<std::uint8_t>(0x30 + i); }

} // namespace fake

// The stand-in for the backend's check of a node (HidrawNode.h): the test's
// nodes are files of its own.
bool ostrid::hid::MayBeHidrawNode(const char *node, int &error)
{
    const auto &refused = fake::The().notHidraw;
    // Compares the whole text of the node's name. Nodes that a test did not list pass, and error
    // is then left as it was.
    if (std::find(refused.begin(), refused.end(), node) == refused.end())
        return true;
    error = ENOTTY;
    return false;
}

extern "C" {

hid_device_info *hid_enumerate(unsigned short vendor_id, unsigned short product_id)
{
    fake::State &s = fake::The();
    ++s.enumerations;
    s.enumeratedVendor = vendor_id;
    s.enumeratedProduct = product_id;
    // As in hidapi, having no devices gives a null list and not an empty node.
    if (s.present.empty())
        return nullptr;
    // All path copies are made before any pointer to them is taken, since a growing vector moves
    // its strings and would leave earlier pointers dangling. A null path still gets an empty
    // entry, to keep the indices of both vectors in step.
    s.listPaths.clear();
    for (const fake::Device &d : s.present)
        s.listPaths.emplace_back(d.path != nullptr ? d.path : "");
    s.list.assign(s.present.size(), hid_device_info{});
    for (std::size_t i = 0; i < s.present.size(); ++i) {
        s.list[i].path = s.present[i].path != nullptr ? s.listPaths[i].data() : nullptr;
        s.list[i].vendor_id = s.present[i].vendor;
        s.list[i].product_id = s.present[i].product;
        // hidapi declares the text fields as pointers to non-const. The texts come from string
        // literals, so nothing may write through these pointers.
        s.list[i].product_string = const_cast<wchar_t *>(s.present[i].productText);
        s.list[i].serial_number = const_cast<wchar_t *>(s.present[i].serialText);
        s.list[i].next = i + 1 < s.present.size() ? &s.list[i + 1] : nullptr;
    }
    return s.list.data();
}

void hid_free_enumeration(hid_device_info *devs) { fake::The().freed.push_back(devs); }

hid_device *hid_open_path(const char *path)
{
    fake::State &s = fake::The();
    // Noted before the failure check, so a refused open appears in openedPaths too, but it uses up
    // no device.
    s.openedPaths.emplace_back(path);
    if (s.failOpen) {
        errno = s.openErrno;
        return nullptr;
    }
    // The remainder keeps the index inside the array. After eight opens the devices repeat, so a
    // test that tells handles apart must stay within eight.
    return &s.devices[s.opened++ % 8];
}

int hid_write(hid_device *dev, const unsigned char *data, size_t length)
{
    fake::State &s = fake::The();
    s.writes.push_back({dev, std::vector<std::uint8_t>(data, data + length)});
    // Looks at the lock in the middle of the write, the moment at which a command has to hold it.
    // A look after the command would come too late, as the lock is released by then.
    if (!s.lockNode.empty())
        s.lockedAtWrite.push_back(fake::LockHeld(s.lockNode.c_str()));
    return s.writeResult;
}

int hid_read_timeout(hid_device *dev, unsigned char *data, size_t length, int milliseconds)
{
    fake::State &s = fake::The();
    s.reads.push_back({dev, data, length, milliseconds});
    // Checked before the queue is, so reads with timeout 0 are interrupted too and count toward
    // the number.
    if (s.interruptedReads > 0) {
        --s.interruptedReads;
        errno = EINTR;
        return -1;
    }
    // Zero is hidapi's answer when the time runs out without a report.
    if (s.nothingQueued && milliseconds == 0)
        return 0;
    // The sign is tested first, because -1 converted to std::size_t would be a huge count. The
    // length bounds the copy to what the caller has room for.
    for (std::size_t i = 0; s.readResult > 0 && i < static_cast<std::size_t>(s.readResult) && i < length; ++i)
        data[i] = fake::Delivered(i);
    return s.readResult;
}

void hid_close(hid_device *dev) { fake::The().closed.push_back(dev); }

// The system's lock calls, failing where a test asks; every other fcntl goes
// through.
int fcntl(int fd, int command, ...)
{
    va_list rest;
    va_start(rest, command);
    void *argument = va_arg(rest, void *);
    va_end(rest);
    // Only the command that sets or clears an open file description lock fails. The question asked
    // by LockHeld, F_OFD_GETLK, still gets a true answer.
    if (fake::The().lockError != 0 && command == F_OFD_SETLK) {
        errno = fake::The().lockError;
        return -1;
    }
    using Fcntl = int (*)(int, int, ...);
    // This definition takes the place of the C library's in the whole binary, so a plain call to
    // fcntl here would call itself without end. RTLD_NEXT finds the next definition in load order,
    // and the static keeps it after the first lookup.
    static const auto real = reinterpret_cast<Fcntl>(dlsym(RTLD_NEXT, "fcntl"));
    return real(fd, command, argument);
}

} // extern "C"

namespace {

namespace hid = ostrid::hid;

class HidapiBackend : public ::testing::Test {
  protected:
    void SetUp() override { fake::Reset(); }
};

// Returning true asks for the next interface, and false, as in TakeFirst, ends the enumeration.
// The text is copied, so the test does not depend on how long the pointer stays valid.
bool Collect(const char *path, void *context)
{
    static_cast<std::vector<std::string> *>(context)->emplace_back(path);
    return true;
}

bool TakeFirst(const char *path, void *context)
{
    static_cast<std::vector<std::string> *>(context)->emplace_back(path);
    return false;
}

TEST_F(HidapiBackend, PathTextsCarryTheIdentityInLowerCaseBeforeHidapisPath)
{
    fake::The().present = {
        {"/dev/hidraw3", 0x1209, 0x0001},
        {"/dev/hidraw0", 0xABCD, 0x00EF},
        {nullptr, 0x0001, 0xF00D},
    };
    std::vector<std::string> visited;

    hid::EnumerateInterfaces(Collect, &visited);

    // Both ids are written as four lower-case hex digits with leading zeros: 0x0001 becomes 0001
    // and 0xABCD becomes abcd. An interface without a path still gets its prefix, with nothing
    // behind the last #.
    EXPECT_EQ(visited,
              (std::vector<std::string>{"hid#vid_1209&pid_0001#/dev/hidraw3",
                                        "hid#vid_abcd&pid_00ef#/dev/hidraw0", "hid#vid_0001&pid_f00d#"}));
    // Every HID interface, whatever its identity, and the list freed once.
    EXPECT_EQ(fake::The().enumerations, 1);
    EXPECT_EQ(fake::The().enumeratedVendor, 0);
    EXPECT_EQ(fake::The().enumeratedProduct, 0);
    EXPECT_EQ(fake::The().freed, (std::vector<hid_device_info *>{fake::The().list.data()}));
}

TEST_F(HidapiBackend, VisitorStopsTheEnumerationAndTheListIsStillFreed)
{
    fake::The().present = {{"/dev/hidraw3", 0x1209, 0x0001}, {"/dev/hidraw4", 0x1209, 0x0001}};
    std::vector<std::string> visited;

    hid::EnumerateInterfaces(TakeFirst, &visited);

    // The second device matches just as well, but the visitor returned false at the first, so it
    // is not visited.
    EXPECT_EQ(visited, (std::vector<std::string>{"hid#vid_1209&pid_0001#/dev/hidraw3"}));
    EXPECT_EQ(fake::The().freed, (std::vector<hid_device_info *>{fake::The().list.data()}));
}

TEST_F(HidapiBackend, NoInterfacesVisitsNothing)
{
    std::vector<std::string> visited;

    hid::EnumerateInterfaces(Collect, &visited);

    EXPECT_TRUE(visited.empty());
    EXPECT_EQ(fake::The().enumerations, 1);
}

struct OpenCase {
    const char *name;
    const char *pathText;
    const char *hidapiPath;
};

class HidapiOpen : public HidapiBackend, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(HidapiOpen, OpensHidapisOwnPathInBothDirections)
{
    const OpenCase &c = GetParam();

    const hid::Handle writer = hid::OpenInterface(c.pathText, hid::Access::Write);
    const hid::Handle reader = hid::OpenInterface(c.pathText, hid::Access::Read);

    EXPECT_EQ(fake::The().openedPaths, (std::vector<std::string>{c.hidapiPath, c.hidapiPath}));
    // Each direction is a hidapi open of its own, so the two handles differ although the path is
    // the same. The handle is hidapi's device pointer itself.
    EXPECT_EQ(writer, &fake::The().devices[0]);
    EXPECT_EQ(reader, &fake::The().devices[1]);
}

// The prefix, such as "hid#vid_1209&pid_0001#", is 22 characters long and is cut off before hidapi
// sees the path. Text that does not carry a whole prefix, like the 12 characters of
// "hid#vid_1209", is handed on unchanged.
const OpenCase kOpenCases[] = {
    {"PrefixedPath", "hid#vid_1209&pid_0001#/dev/hidraw3", "/dev/hidraw3"},
    {"PrefixOnly", "hid#vid_1209&pid_0001#", ""},
    {"PlainHidapiPath", "/dev/hidraw5", "/dev/hidraw5"},
    {"TooShortForAPrefix", "hid#vid_1209", "hid#vid_1209"},
};

INSTANTIATE_TEST_SUITE_P(Paths, HidapiOpen, ::testing::ValuesIn(kOpenCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(HidapiBackend, NodeThatIsNoHidrawNodeIsRefusedBeforeHidapiSeesIt)
{
    fake::The().notHidraw = {"/dev/hidraw3"};
    hid::OpenFailure failure;

    EXPECT_EQ(hid::OpenInterface("hid#vid_1209&pid_0001#/dev/hidraw3", hid::Access::Write, &failure),
              nullptr);

    // hidapi was not asked at all. The error of the node check is kept in systemError, while the
    // reason is a fixed sentence and not the system's text for ENOTTY.
    EXPECT_TRUE(fake::The().openedPaths.empty());
    EXPECT_EQ(failure.problem, hid::OpenProblem::Other);
    EXPECT_EQ(failure.systemError, ENOTTY);
    EXPECT_STREQ(failure.reason, "it is not a hidraw device node");
}

TEST_F(HidapiBackend, FailedOpenGivesNoHandle)
{
    fake::The().failOpen = true;

    // The caller passes no OpenFailure here, so the backend must also cope with having nowhere to
    // put the reason.
    EXPECT_EQ(hid::OpenInterface("hid#vid_1209&pid_0001#/dev/hidraw3", hid::Access::Write), nullptr);
}

struct Described {
    std::string path;
    std::string systemPath;
    unsigned short vendor;
    unsigned short product;
    // Empty when hidapi gave no text, which is kept apart from a text of length zero.
    std::optional<std::string> productText;
    std::optional<std::string> serialText;

    // Compares member by member, which lets a whole vector of descriptions be checked in one
    // expectation.
    friend bool operator==(const Described &, const Described &) = default;
};

bool Describe(const hid::InterfaceInfo &info, void *context)
{
    const auto text = [](const char *t) {
        return t != nullptr ? std::optional<std::string>(t) : std::nullopt;
    };
    static_cast<std::vector<Described> *>(context)->push_back(
        {info.path, info.systemPath, info.vendorId, info.productId, text(info.product), text(info.serial)});
    return true;
}

TEST_F(HidapiBackend, DescriptionsCarryTheIdsAndTheTextsInUtf8)
{
    fake::The().present = {
        {"/dev/hidraw3", 0x1209, 0x0001, L"Zeitschaltuhr \u00dc\u20ac\U0001F50C", L"OT-7"},
        {"/dev/hidraw0", 0xABCD, 0x00EF},
    };
    std::vector<Described> described;

    hid::DescribeInterfaces(Describe, &described);

    // The three characters need two, three and four bytes in UTF-8: U+00DC becomes C3 9C, U+20AC
    // becomes E2 82 AC and U+1F50C becomes F0 9F 94 8C. The second device has no texts, so both
    // stay null.
    EXPECT_EQ(described, (std::vector<Described>{
                             {"hid#vid_1209&pid_0001#/dev/hidraw3", "/dev/hidraw3", 0x1209, 0x0001,
                              "Zeitschaltuhr \xC3\x9C\xE2\x82\xAC\xF0\x9F\x94\x8C", "OT-7"},
                             {"hid#vid_abcd&pid_00ef#/dev/hidraw0", "/dev/hidraw0", 0xABCD, 0x00EF,
                              std::nullopt, std::nullopt},
                         }));
    EXPECT_EQ(fake::The().freed, (std::vector<hid_device_info *>{fake::The().list.data()}));
}

struct RefusalCase {
    const char *name;
    int error;
    hid::OpenProblem problem;
};

class HidapiRefusal : public HidapiBackend, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(HidapiRefusal, FailedOpenSaysWhyInTheSystemsWords)
{
    const RefusalCase &c = GetParam();
    fake::The().failOpen = true;
    fake::The().openErrno = c.error;
    hid::OpenFailure failure;

    EXPECT_EQ(hid::OpenInterface("hid#vid_1209&pid_0001#/dev/hidraw3", hid::Access::Read, &failure), nullptr);

    EXPECT_EQ(failure.problem, c.problem);
    // With errno at 0 the system has no words for the failure, so the backend's own sentence is
    // expected in their place.
    EXPECT_STREQ(failure.reason, c.error != 0 ? std::strerror(c.error) : "hidapi could not open it");
}

// Several errors share one problem: EACCES and EPERM are both a matter of permission, and ENOENT
// and ENODEV both mean that the device is gone. Errors without a class of their own, and no error
// at all, come out as Other.
INSTANTIATE_TEST_SUITE_P(Errors, HidapiRefusal,
                         ::testing::Values(RefusalCase{"Access", EACCES, hid::OpenProblem::NoPermission},
                                           RefusalCase{"NotPermitted", EPERM, hid::OpenProblem::NoPermission},
                                           RefusalCase{"NoNode", ENOENT, hid::OpenProblem::Gone},
                                           RefusalCase{"Unplugged", ENODEV, hid::OpenProblem::Gone},
                                           RefusalCase{"Busy", EBUSY, hid::OpenProblem::Busy},
                                           RefusalCase{"NotHidraw", ENOTTY, hid::OpenProblem::Other},
                                           RefusalCase{"NoErrno", 0, hid::OpenProblem::Other}),
                         [](const auto &info) { return std::string(info.param.name); });

struct CountCase {
    int hidapiResult;
    int expected;
};

class HidapiWrite : public HidapiBackend, public ::testing::WithParamInterface<CountCase> {};

TEST_P(HidapiWrite, SendsTheWholeReportAndReportsBytesWritten)
{
    fake::The().writeResult = GetParam().hidapiResult;
    std::uint8_t report[hid::kReportBytes];
    // Each byte holds its own index, so a report that was shifted, shortened or sent without its
    // leading id byte would not compare equal.
    for (int i = 0; i < hid::kReportBytes; ++i)
        report[i] = static_cast<std::uint8_t>(i);
    hid_device *device = &fake::The().devices[3];

    EXPECT_EQ(hid::WriteReport(device, report), GetParam().expected);

    ASSERT_EQ(fake::The().writes.size(), 1u);
    EXPECT_EQ(fake::The().writes[0].device, device);
    EXPECT_EQ(fake::The().writes[0].data, std::vector<std::uint8_t>(report, report + hid::kReportBytes));
}

// Short counts are passed on as they are, and only hidapi's -1 is turned into 0: a failed write
// has written nothing. Reads differ, as their -1 stays -1.
INSTANTIATE_TEST_SUITE_P(Results, HidapiWrite,
                         ::testing::Values(CountCase{65, 65}, CountCase{10, 10}, CountCase{1, 1},
                                           CountCase{0, 0}, CountCase{-1, 0}),
                         [](const auto &info) {
                             const int r = info.param.hidapiResult;
                             // A minus sign is not allowed in a test name, so the negative result
                             // is given a word.
                             return r < 0 ? std::string("Error") : "Wrote" + std::to_string(r);
                         });

class HidapiRead : public HidapiBackend, public ::testing::WithParamInterface<CountCase> {};

TEST_P(HidapiRead, PutsTheReportIdBackInFrontOfThePayload)
{
    const int delivered = GetParam().hidapiResult;
    fake::The().readResult = delivered;
    std::uint8_t report[hid::kReportBytes] = {};
    hid_device *device = &fake::The().devices[5];

    // The id byte is added to the count only when something arrived: 64 becomes 65 and 9 becomes
    // 10, but 0 stays 0 for a timeout and -1 stays -1 for an error.
    EXPECT_EQ(hid::ReadReport(device, report, 1000), GetParam().expected);

    ASSERT_EQ(fake::The().reads.size(), 1u);
    const fake::ReadCall &call = fake::The().reads[0];
    EXPECT_EQ(call.device, device);
    // hidapi strips the id of an unnumbered report: the payload goes behind byte 0.
    EXPECT_EQ(call.data, report + 1);
    EXPECT_EQ(call.length, 64u);
    EXPECT_EQ(report[0], 0);
    // Only the delivered bytes may change. With 9 delivered, report[1] to report[9] hold 0x30 to
    // 0x38, and the rest keep the zeros they started with.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(report[i + 1], i < delivered ? fake::Delivered(static_cast<std::size_t>(i)) : 0) << i;
}

INSTANTIATE_TEST_SUITE_P(Results, HidapiRead,
                         ::testing::Values(CountCase{64, 65}, CountCase{9, 10}, CountCase{1, 2},
                                           CountCase{0, 0}, CountCase{-1, -1}),
                         [](const auto &info) {
                             const int r = info.param.hidapiResult;
                             return r < 0 ? std::string("Error") : "Read" + std::to_string(r);
                         });

TEST_F(HidapiBackend, ReadTimeoutIsPassedThrough)
{
    std::uint8_t report[hid::kReportBytes] = {};
    hid_device *device = &fake::The().devices[0];

    hid::ReadReport(device, report, 1000);
    hid::ReadReport(device, report, 7);
    // A timeout of 0 asks only for what is already queued, so it must not be turned into a wait.
    hid::ReadReport(device, report, 0);

    ASSERT_EQ(fake::The().reads.size(), 3u);
    EXPECT_EQ(fake::The().reads[0].timeoutMs, 1000);
    EXPECT_EQ(fake::The().reads[1].timeoutMs, 7);
    EXPECT_EQ(fake::The().reads[2].timeoutMs, 0);
}

// A signal handler of the program's own cuts hidapi's wait short: the wait
// goes on for what is left of the bound, and is no failed read.
TEST_F(HidapiBackend, InterruptedWaitGoesOnWithinTheBound)
{
    std::uint8_t report[hid::kReportBytes] = {};
    hid_device *device = &fake::The().devices[0];
    fake::The().interruptedReads = 2;

    // Two interrupted reads are followed by a third that delivers 64 bytes, and the caller sees
    // only that one, counted as 65 with its id.
    EXPECT_EQ(hid::ReadReport(device, report, 1000), 65);

    const auto &reads = fake::The().reads;
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].timeoutMs, 1000);
    // Each new wait gets what is left of the bound and not the full 1000 again. Equal values are
    // allowed, because less than a millisecond may pass between two calls.
    for (std::size_t i = 1; i < reads.size(); ++i) {
        EXPECT_GT(reads[i].timeoutMs, 0) << i;
        EXPECT_LE(reads[i].timeoutMs, reads[i - 1].timeoutMs) << i;
    }
    EXPECT_EQ(report[1], fake::Delivered(0));

    // Interrupted again and again, it ends when the bound runs out, with
    // nothing read.
    fake::Reset();
    // Far more interruptions than can be used up in 20 ms, so only the clock can end this read.
    // The result is then 0, as for a plain timeout, and not -1.
    fake::The().interruptedReads = 1 << 30;
    EXPECT_EQ(hid::ReadReport(device, report, 20), 0);
    EXPECT_GT(fake::The().reads.size(), 1u);
}

TEST_F(HidapiBackend, CloseHandsTheDeviceBackAndIgnoresNoHandle)
{
    hid_device *device = &fake::The().devices[2];

    hid::CloseInterface(device);
    hid::CloseInterface(nullptr);

    // One entry only: the null handle was not passed on to hid_close.
    EXPECT_EQ(fake::The().closed, (std::vector<hid_device *>{device}));
}

// The whole library over hidapi -------------------------------------------------

class LibraryOverHidapi : public HidapiBackend {
  protected:
    // The library opens the node itself for its lock: the timer's node is a
    // file of the test's.
    void SetUp() override
    {
        // Closes any connection left over before the reset, so that its closes are not recorded in
        // the fresh state.
        CloseDevice();
        fake::Reset();
        fake::The().nothingQueued = true;
        // mkstemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char path[] = "/tmp/ostrid-hidraw-XXXXXX";
        const int node = mkstemp(path);
        ASSERT_GE(node, 0);
        close(node);
        node_ = path;
    }
    void TearDown() override
    {
        CloseDevice();
        unlink(node_.c_str());
    }

    // The pointer stays valid until node_ changes, so the lists of present devices can hold it for
    // the whole test.
    const char *Node() const { return node_.c_str(); }
    std::string node_;

    // The device's own identity, read back from the identity text.
    static unsigned short IdField(int at)
    {
        return static_cast<unsigned short>(
            std::strtoul(std::string(ostrid::DeviceIdText + at, 4).c_str(), nullptr, 16));
    }
    // In vid_xxxx&pid_xxxx the vendor's four digits start at character 4 and the product's at 13.
    // For "vid_1209&pid_0001" the results are 0x1209 and 0x0001.
    static unsigned short Vendor() { return IdField(4); }
    static unsigned short Product() { return IdField(13); }
};

TEST_F(LibraryOverHidapi, FindsOpensProgramsReadsAndClosesTheDevice)
{
    fake::The().present = {
        {"/dev/hidraw0", 0x046D, 0xC52B},
        {Node(), Vendor(), Product()},
    };
    ASSERT_EQ(OpenDevice(), 1);
    EXPECT_EQ(fake::The().openedPaths, (std::vector<std::string>{Node(), Node()}));
    fake::The().lockNode = Node();
    hid_device *writer = &fake::The().devices[0];
    hid_device *reader = &fake::The().devices[1];

    Mode_1(2000);
    std::uint8_t image[128] = {};
    Read128(image);
    CloseDevice();

    const auto &writes = fake::The().writes;
    // Three reports come from Mode_1 and two from Read128, one for each half of the image.
    ASSERT_EQ(writes.size(), 5u);
    for (const fake::WriteCall &w : writes) {
        EXPECT_EQ(w.device, writer);
        ASSERT_EQ(w.data.size(), 65u);
        EXPECT_EQ(w.data[0], 0);
    }
    EXPECT_EQ(writes[0].data[1], 1);
    // The number goes out with its low byte first, right behind the report id: 2000 is 0x07D0, so
    // the bytes are D0 07 00 00.
    EXPECT_EQ(std::vector<std::uint8_t>(writes[1].data.begin() + 1, writes[1].data.begin() + 5),
              (std::vector<std::uint8_t>{0xD0, 0x07, 0x00, 0x00}));
    EXPECT_EQ(writes[2].data[64], 1);
    EXPECT_EQ(writes[3].data[1], 2);
    EXPECT_EQ(writes[4].data[1], 3);

    // Each request: a look for stale input, then the wait for its answer.
    ASSERT_EQ(fake::The().reads.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(fake::The().reads[i].device, reader);
        EXPECT_EQ(fake::The().reads[i].timeoutMs, i % 2 == 0 ? 0 : 1000) << i;
    }
    // Every report went out under the lock on the node.
    EXPECT_EQ(fake::The().lockedAtWrite, std::vector<bool>(5, true));
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(image[i], fake::Delivered(i)) << i;
        EXPECT_EQ(image[64 + i], fake::Delivered(i)) << i;
    }
    EXPECT_EQ(fake::The().closed, (std::vector<hid_device *>{writer, reader}));
}

TEST_F(LibraryOverHidapi, OtherDevicesAreNotFound)
{
    fake::The().present = {{"/dev/hidraw0", 0x046D, 0xC52B}};

    EXPECT_EQ(OpenDevice(), -1);
    EXPECT_TRUE(fake::The().openedPaths.empty());
}

TEST_F(LibraryOverHidapi, HidapiWriteErrorClosesTheConnection)
{
    fake::The().present = {{Node(), Vendor(), Product()}};
    ASSERT_EQ(OpenDevice(), 1);
    fake::The().writeResult = -1;

    Mode_3(2000, 500);

    // The command would send three reports. The first one fails, so the other two are not tried,
    // and both handles are closed, the writer first.
    EXPECT_EQ(fake::The().writes.size(), 1u);
    EXPECT_FALSE(ostrid::DeviceOpen);
    EXPECT_EQ(fake::The().closed,
              (std::vector<hid_device *>{&fake::The().devices[0], &fake::The().devices[1]}));
}

using devtest::NodeLock;

TEST_F(LibraryOverHidapi, ConnectionHoldsTheNodesLockOnlyDuringACommand)
{
    fake::The().present = {{Node(), Vendor(), Product()}};
    ASSERT_EQ(OpenDevice(), 1);
    const int other = open(Node(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);

    EXPECT_TRUE(NodeLock(other, F_WRLCK)) << "connected, between commands";
    // The lock just taken as a probe has to be given back, or the command that follows would find
    // the node busy.
    NodeLock(other, F_UNLCK);
    Mode_3(2000, 500);
    EXPECT_TRUE(NodeLock(other, F_WRLCK)) << "after a command";
    // Held by another open: the next command waits the bound out and sends
    // nothing; the connection stays open for the one after.
    errno = 0;
    Mode_3(2000, 500);
    EXPECT_EQ(errno, EBUSY);
    // Still the three reports of the first command; the refused one added none.
    EXPECT_EQ(fake::The().writes.size(), 3u);
    EXPECT_TRUE(ostrid::DeviceOpen);
    EXPECT_EQ(ostrid::CommandRefused, ostrid::Refusal::Busy);
    NodeLock(other, F_UNLCK);
    Mode_3(2000, 500);
    // The refused command left EBUSY behind, and nothing in the test cleared it, so this also
    // shows that a successful command sets errno to 0.
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(fake::The().writes.size(), 6u);
    close(other);
}

// Who may only read the node can take no lock of ours, and its flock, the
// lock of earlier versions, holds no one off.
TEST_F(LibraryOverHidapi, ReadOnlyOpenCannotHoldTheTimer)
{
    fake::The().present = {{Node(), Vendor(), Product()}};
    ASSERT_EQ(OpenDevice(), 1);
    const int reader = open(Node(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    // A write lock needs a descriptor open for writing, so the kernel refuses this one with EBADF.
    EXPECT_FALSE(NodeLock(reader, F_WRLCK));
    EXPECT_EQ(errno, EBADF);
    // On a local file Linux keeps flock locks apart from fcntl locks, so even an exclusive one
    // does not get in the way of the command below.
    ASSERT_EQ(flock(reader, LOCK_EX | LOCK_NB), 0);
    Mode_3(2000, 500);

    EXPECT_EQ(errno, 0);
    EXPECT_EQ(fake::The().writes.size(), 3u);
    close(reader);
}

// A lock the system refuses is no busy timer: said as what it is, nothing
// sent, the connection kept.
TEST_F(LibraryOverHidapi, LockTheSystemRefusesIsReportedAsSuch)
{
    fake::The().present = {{Node(), Vendor(), Product()}};
    ASSERT_EQ(OpenDevice(), 1);
    // Set only after the connection is open, so that the command alone meets the failing lock.
    fake::The().lockError = ENOLCK;

    errno = 0;
    Mode_3(2000, 500);

    EXPECT_EQ(errno, ENOLCK);
    EXPECT_EQ(ostrid::CommandRefused, ostrid::Refusal::LockFailed);
    EXPECT_STREQ(ostrid::LockFailure.reason, std::strerror(ENOLCK));
    EXPECT_TRUE(fake::The().writes.empty());
    EXPECT_TRUE(ostrid::DeviceOpen);
    fake::The().lockError = 0;
    Mode_3(2000, 500);
    // The same connection works again as soon as locking does, without another OpenDevice.
    EXPECT_EQ(fake::The().writes.size(), 3u);
}

} // namespace
