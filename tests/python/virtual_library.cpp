// libostrid_virtual.so: the library's own objects over the virtual device,
// for the Python package's tests (OSTRID_LIBRARY points at it). Beside the
// ostrid_* functions it exports a few C functions that set the virtual
// device up and read back what reached it, as the C++ tests do through
// VirtualHid.h.
#include "VirtualHid.h"

#include <cstdint>
#include <cstring>

#define OSTRID_VIRTUAL_EXPORT extern "C" __attribute__((visibility("default")))

// No timer present, nothing recorded.
OSTRID_VIRTUAL_EXPORT void ostrid_virtual_reset() { vhid::Reset(); }

// The device's timer ("OT000001" at port 1-2).
OSTRID_VIRTUAL_EXPORT void ostrid_virtual_plug() { vhid::Plug(); }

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
