// libostrid_virtual.so: the library's own objects over the virtual device,
// for the Python package's tests (OSTRID_LIBRARY points at it). Beside the
// ostrid_* functions it exports a few C functions that set the virtual
// device up and read back what reached it, as the C++ tests do through
// VirtualHid.h.
#include "VirtualHid.h"

#include <cstdint>
#include <cstring>
#include <string>

#define OSTRID_VIRTUAL_EXPORT extern "C" __attribute__((visibility("default")))

// No timer present, nothing recorded.
OSTRID_VIRTUAL_EXPORT void ostrid_virtual_reset() { vhid::Reset(); }

// The device's timer ("OT000001" at port 1-2).
OSTRID_VIRTUAL_EXPORT void ostrid_virtual_plug() { vhid::Plug(); }

// A second timer beside the first, with this serial and port.
OSTRID_VIRTUAL_EXPORT void ostrid_virtual_plug_second(const char *serial, const char *port)
{
    vhid::AddInterface(vhid::SecondDevicePath(), vhid::TimerDescription(serial, port));
}

OSTRID_VIRTUAL_EXPORT void ostrid_virtual_unplug() { vhid::Unplug(); }

// The n-th write from now (1-based) moves no bytes.
OSTRID_VIRTUAL_EXPORT void ostrid_virtual_fail_write(int nth) { vhid::FailWrite(nth); }

// Another program holds the device's lock: every wait for it runs out.
OSTRID_VIRTUAL_EXPORT void ostrid_virtual_hold_lock(int held) { vhid::HoldLockElsewhere(held != 0); }

// Opening the first interface for writing fails as for a user without access.
OSTRID_VIRTUAL_EXPORT void ostrid_virtual_refuse_access()
{
    vhid::FailOpen(0, ostrid::hid::Access::Write, ostrid::hid::OpenProblem::NoPermission, "Permission denied");
}

OSTRID_VIRTUAL_EXPORT void ostrid_virtual_set_memory(const std::uint8_t *memory)
{
    vhid::Memory image{};
    std::memcpy(image.data(), memory, image.size());
    vhid::SetMemory(image);
}

// How many output reports were written, and the index-th (0-based) of them,
// 65 bytes; 0 when there is none at that index.
OSTRID_VIRTUAL_EXPORT int ostrid_virtual_write_count() { return static_cast<int>(vhid::Writes().size()); }

OSTRID_VIRTUAL_EXPORT int ostrid_virtual_write(int index, std::uint8_t *report)
{
    const std::vector<vhid::Report> writes = vhid::Writes();
    if (index < 0 || static_cast<std::size_t>(index) >= writes.size())
        return 0;
    std::memcpy(report, writes[static_cast<std::size_t>(index)].data(), writes[0].size());
    return 1;
}
