// The Windows backend's own parts, apart from any HID device:
//
//   backend_test port          which device node's location path is the
//                              port, over location paths as Windows records
//                              them (CM_DRP_LOCATION_PATHS), composite
//                              devices among them
//   backend_test write-bound   a write that the other end never takes: a
//                              named pipe that nobody reads stands for a
//                              device that stops taking reports, and the
//                              write fails rather than waiting for ever
//   backend_test listing TEXT  under Wine with two timers whose paths hold
//                              TEXT beside devices of other vendors: the
//                              timers' listing enumerates once and opens
//                              only their interfaces; the listing of all
//                              opens each once
#include "HidPort.h"
#include "ImportLog.h"
#include "TestReport.h"
#include "WindowsInterfaces.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using ostrid::hid::PortAncestor;

// One interface's device nodes as Windows records them, the HID
// collection first: the first location path of each ("" where it has
// none), and which of them names the port.
struct PortCase {
    const char *name;
    const wchar_t *paths[ostrid::hid::kPortAncestors];
    int count;
    int port;
};

constexpr PortCase kPortCases[] = {
    {"a plain HID device: the collection has no path, its USB device has",
     {L"", L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)", L"PCIROOT(0)#PCI(1400)#USBROOT(0)",
      L"PCIROOT(0)#PCI(1400)"},
     4,
     1},
    {"an interface of a composite device: the device above the interface",
     {L"", L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USBMI(0)", L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)",
      L"PCIROOT(0)#PCI(1400)#USBROOT(0)"},
     4,
     2},
    {"the second interface of the same composite device: the same port",
     {L"", L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USBMI(1)", L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)",
      L"PCIROOT(0)#PCI(1400)#USBROOT(0)"},
     4,
     2},
    {"a composite device behind a hub, two-digit interface number",
     {L"", L"PCIROOT(0)#PCI(0801)#PCI(0003)#USBROOT(0)#USB(3)#USB(4)#USBMI(12)",
      L"PCIROOT(0)#PCI(0801)#PCI(0003)#USBROOT(0)#USB(3)#USB(4)",
      L"PCIROOT(0)#PCI(0801)#PCI(0003)#USBROOT(0)#USB(3)"},
     4,
     2},
    {"ACPI's spelling of the interface's place after the PCI one's",
     {L"",
      L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(5)#USBMI(2)\0ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)#ACPI(RHUB)#ACPI("
      L"HS05)",
      L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(5)\0ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)#ACPI(RHUB)#ACPI(HS05)", L""},
     4,
     2},
    {"a name that only looks like an interface's is a device's",
     {L"", L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USBMI()", L"", L""},
     4,
     1},
    {"no node tells its place (as under Wine)", {L"", L"", L"", L""}, 4, -1},
    {"the collection's parent is the last node asked", {L""}, 1, -1},
};

void TestPorts()
{
    for (const PortCase &c : kPortCases) {
        const int chosen = PortAncestor(c.paths, c.count);
        CHECK(chosen == c.port, "%s: node %d chosen, expected %d", c.name, chosen, c.port);
        std::printf("%s: node %d\n", c.name, chosen);
    }
    // Two interfaces of one composite device name one port, so they are one
    // timer; a device's two collections the same.
    const PortCase &first = kPortCases[1];
    const PortCase &second = kPortCases[2];
    CHECK(std::wcscmp(first.paths[PortAncestor(first.paths, first.count)],
                      second.paths[PortAncestor(second.paths, second.count)]) == 0,
          "the two interfaces of one composite device name different ports");
}

// The read end of a pipe of no buffer that nobody reads.
class UnreadPipe {
  public:
    UnreadPipe()
        : name_("\\\\.\\pipe\\ostrid-write-bound-" + std::to_string(GetCurrentProcessId())),
          pipe_(CreateNamedPipeA(name_.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0, 0, nullptr))
    {
    }
    ~UnreadPipe()
    {
        if (pipe_ != INVALID_HANDLE_VALUE)
            CloseHandle(pipe_);
    }
    UnreadPipe(const UnreadPipe &) = delete;
    UnreadPipe &operator=(const UnreadPipe &) = delete;

    bool Made() const { return pipe_ != INVALID_HANDLE_VALUE; }
    const char *Name() const { return name_.c_str(); }

  private:
    std::string name_;
    HANDLE pipe_;
};

void TestWriteBound()
{
    const UnreadPipe pipe;
    CHECK(pipe.Made(), "the pipe could not be made: error %lu", GetLastError());
    if (!pipe.Made())
        return;
    ostrid::hid::OpenFailure failure;
    ostrid::hid::Handle handle =
        ostrid::hid::OpenInterface(pipe.Name(), ostrid::hid::Access::Write, &failure);
    CHECK(handle != nullptr, "the pipe did not open for writing: %s", failure.reason);
    if (handle == nullptr)
        return;
    std::uint8_t report[ostrid::hid::kReportBytes] = {0, 11};
    // Whatever the pipe still buffers goes in whole; then a write must fail
    // rather than wait for ever (CTest's timeout ends a hang).
    int whole = 0;
    int written = ostrid::hid::kReportBytes;
    for (; whole < 1000 && written == ostrid::hid::kReportBytes; ++whole)
        written = ostrid::hid::WriteReport(handle, report);
    CHECK(written == 0, "after %d whole writes, a write gave %d bytes, expected none", whole - 1, written);
    std::printf("write-bound: %d reports went in, then a write failed\n", whole - 1);
    // The port stays usable for the same answer, and closes.
    CHECK(ostrid::hid::WriteReport(handle, report) == 0, "a second write into the full pipe went out");
    ostrid::hid::CloseInterface(handle);
}

struct Listed {
    std::string path;
    bool named; // told a serial or a port
};

bool Collect(const ostrid::hid::InterfaceInfo &info, void *context)
{
    static_cast<std::vector<Listed> *>(context)->push_back(
        {info.path, info.serial != nullptr || info.port != nullptr || info.product != nullptr});
    return true;
}

// The paths the listing opened since the log was cleared, each checked to
// hold `text` where `text` is given.
int OpenedSince(const char *text, const char *what)
{
    int opened = 0;
    for (int i = 0; i < ImportLogCount(); ++i) {
        const ImportCall *call = ImportLogAt(i);
        if (call == nullptr || call->kind != kCreateFile)
            continue;
        ++opened;
        CHECK(text == nullptr || std::strstr(call->path, text) != nullptr, "%s opened %s", what, call->path);
    }
    return opened;
}

void TestListing(const char *identity)
{
    // Wine adds its devices a moment after it starts: both timers first.
    struct Count {
        const char *identity;
        int timers;
    };
    for (int tries = 0; tries < 100; ++tries) {
        Count count{identity, 0};
        ostrid::hid::EnumerateInterfaces(
            [](const char *path, void *context) {
                auto &count = *static_cast<Count *>(context);
                count.timers += std::strstr(path, count.identity) != nullptr ? 1 : 0;
                return true;
            },
            &count);
        if (count.timers >= 2)
            break;
        Sleep(100);
    }
    std::printf("step: the timers' listing\n");
    const HMODULE self = GetModuleHandleW(nullptr);
    CHECK(ImportLogAttach(self) && ImportLogAttachEnumerations(self),
          "the test's imports could not be logged");

    std::vector<Listed> listed;
    ImportLogClear();
    ostrid::hid::DescribeTimerInterfaces(Collect, &listed);
    int timers = 0;
    for (const Listed &entry : listed) {
        const bool timer = std::strstr(entry.path.c_str(), identity) != nullptr;
        timers += timer ? 1 : 0;
        CHECK(timer && entry.named, "%s was listed %s", entry.path.c_str(),
              timer ? "unnamed" : "among the timers");
    }
    CHECK(timers == 2 && listed.size() == 2,
          "%zu interfaces listed, %d of them the timers', expected the 2 timers", listed.size(), timers);
    CHECK(ImportLogEnumerations() == 1, "the timers' listing enumerated %d times", ImportLogEnumerations());
    const int opened = OpenedSince(identity, "the timers' listing");
    CHECK(opened == timers, "the timers' listing opened %d interfaces for %d timers", opened, timers);
    std::printf("listing of the timers: %zu interfaces, %d opened, %d enumeration\n", listed.size(), opened,
                ImportLogEnumerations());

    std::printf("step: the listing of all\n");
    std::vector<Listed> all;
    ImportLogClear();
    ostrid::hid::DescribeInterfaces(Collect, &all);
    const int openedAll = OpenedSince(nullptr, "the listing of all");
    CHECK(openedAll == static_cast<int>(all.size()) && all.size() > listed.size(),
          "the listing of all opened %d of %zu interfaces", openedAll, all.size());
    CHECK(ImportLogEnumerations() == 1, "the listing of all enumerated %d times", ImportLogEnumerations());

    std::printf("step: a timer's names by its path alone\n");
    for (const Listed &entry : listed) {
        if (std::strstr(entry.path.c_str(), identity) == nullptr)
            continue;
        ostrid::hid::InterfaceNames names;
        CHECK(ostrid::hid::NameInterface(entry.path.c_str(), names) &&
                  std::strncmp(names.serial, "OT-00000", 8) == 0,
              "%s was named \"%s\"", entry.path.c_str(), names.serial);
    }
    ostrid::hid::InterfaceNames names;
    CHECK(!ostrid::hid::NameInterface("\\\\?\\hid#vid_0000&pid_0000#gone", names) && names.serial[0] == '\0',
          "an interface that is not present was named");
}

} // namespace

int main(int argc, char **argv)
{
    // Each line as it comes, also from a run that CTest ends.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const std::string suite = argc >= 2 ? argv[1] : "";
    if (suite == "port" && argc == 2)
        TestPorts();
    else if (suite == "write-bound" && argc == 2)
        TestWriteBound();
    else if (suite == "listing" && argc == 3)
        TestListing(argv[2]);
    else {
        std::fprintf(stderr, "usage: backend_test port|write-bound|listing TEXT\n");
        return 2;
    }
    return Finish(suite.c_str());
}
