// hidraw_node_program: one mode-3 program (2 s, then 500 ms) sent to the
// timer through a node the device search would not find, as a program on a
// second node of the timer does (one made with mknod, or a container's own):
// through the platform seam and the library's lock, as the library sends it.
//
//   hidraw_node_program NODE
//
// Exits 0 once the program went out whole, 7 when the timer stayed busy (as
// ostridctl does), 1 on any other failure.
#include "HidPort.h"
#include "ReportFrame.h"

#include <cstdio>
#include <cstring>

namespace hid = ostrid::hid;

namespace {

bool Send(hid::Handle writer, const std::uint8_t (&payload)[64])
{
    std::uint8_t report[hid::kReportBytes];
    ostrid::FrameOutputReport(payload, report);
    return hid::WriteReport(writer, report) > 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: hidraw_node_program NODE\n", stderr);
        return 2;
    }
    hid::OpenFailure failure;
    hid::Handle writer = hid::OpenInterface(argv[1], hid::Access::Write, &failure);
    hid::InterfaceLock *lock = writer != nullptr ? hid::OpenLock(argv[1], writer, &failure) : nullptr;
    if (lock == nullptr) {
        std::fprintf(stderr, "hidraw_node_program: cannot open %s: %s\n", argv[1], failure.reason);
        hid::CloseInterface(writer);
        return 1;
    }
    int code = 0;
    switch (hid::TakeLock(lock, 3000, &failure)) {
    case hid::LockWait::Taken: {
        std::uint8_t prologue[64] = {1};
        std::uint8_t durations[64] = {0xD0, 0x07, 0x00, 0x00, 0xF4, 0x01, 0x00, 0x00};
        std::uint8_t states[64] = {};
        states[33] = 1;
        states[63] = 3;
        code = Send(writer, prologue) && Send(writer, durations) && Send(writer, states) ? 0 : 1;
        hid::ReleaseLock(lock);
        break;
    }
    case hid::LockWait::Busy:
        std::fprintf(stderr, "hidraw_node_program: busy: %s\n", failure.reason);
        code = 7;
        break;
    case hid::LockWait::Failed:
        std::fprintf(stderr, "hidraw_node_program: lock refused: %s\n", failure.reason);
        code = 1;
        break;
    }
    hid::CloseLock(lock);
    hid::CloseInterface(writer);
    return code;
}
