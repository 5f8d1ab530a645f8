// What the Windows backend shares between the library's part of it and the
// listing (hid_windows_describe.cpp): one enumeration with each interface's
// device node, the texts an interface tells of itself, and the choice of
// the location path that names a device's USB port. No C++ runtime types:
// the DLL links all of it.
#pragma once

#include "HidPort.h"

#include <cstddef>

namespace ostrid::hid {

inline constexpr std::size_t kSerialBytes = sizeof InterfaceNames{}.serial;
inline constexpr std::size_t kPortBytes = sizeof InterfaceNames{}.port;

// Called once per present HID interface with its path and its device node
// (a DEVINST), in the order of EnumerateInterfaces; false ends it.
using InterfaceNodeVisitor = bool (*)(const char *path, unsigned long node, void *context);
void ForEachInterfaceNode(InterfaceNodeVisitor visit, void *context);

// hid.dll, loaded from the system folder only while one of these lives, so
// that the library imports nothing beyond SetupAPI and the kernel and no
// DLL of that name beside the program is loaded.
class HidStrings {
  public:
    HidStrings();
    ~HidStrings();
    HidStrings(const HidStrings &) = delete;
    HidStrings &operator=(const HidStrings &) = delete;

    // The serial and, where `product` is given, the product text of an
    // interface, UTF-8 and empty where it tells none, asked through one
    // handle without access rights, which Windows grants also while
    // another program holds the device.
    void Ask(const char *path, char (&serial)[kSerialBytes], char *product, std::size_t productSize) const;

  private:
    using Query = unsigned char(__stdcall *)(void *, void *, unsigned long);
    void *module_;
    Query serial_ = nullptr;
    Query product_ = nullptr;
};

// The device's USB port: the location path of the device node above the
// interface that names the USB device, the same while it stays in its
// socket; empty where none does.
void PortOfNode(unsigned long node, char (&port)[kPortBytes]);

// The system's file handle of an interface that OpenInterface opened: a
// Handle is the backend's own record of it (the handle, its transfer's
// event and buffer), not the HANDLE itself. The lock reads the device's
// security through it.
void *FileOf(Handle handle);

inline constexpr int kPortAncestors = 4;

// Whether a location path names an interface of a composite USB device
// ("...#USB(2)#USBMI(0)") rather than a device.
inline bool NamesCompositeInterface(const wchar_t *path)
{
    const wchar_t *last = nullptr;
    for (const wchar_t *at = path; *at != L'\0'; ++at)
        if (*at == L'#')
            last = at + 1;
    static constexpr wchar_t kMark[] = L"USBMI(";
    const wchar_t *at = last != nullptr ? last : path;
    for (const wchar_t *mark = kMark; *mark != L'\0'; ++mark, ++at)
        if (*at != *mark)
            return false;
    if (*at < L'0' || *at > L'9')
        return false;
    while (*at >= L'0' && *at <= L'9')
        ++at;
    return at[0] == L')' && at[1] == L'\0';
}

// Which of an interface's device nodes names its USB port, given the
// location paths of each (the first of its list counts), the interface's
// own node first and its parents after it: the first that has one and is
// not a composite device's interface, whose parent, the device, is what
// sits in the socket; -1 when none is. A HID collection has no location
// path of its own, and the interfaces of one composite device share their
// parent's, so that they are one timer.
inline int PortAncestor(const wchar_t *const *paths, int count)
{
    for (int i = 0; i < count; ++i) {
        if (paths[i] == nullptr || paths[i][0] == L'\0' || NamesCompositeInterface(paths[i]))
            continue;
        return i;
    }
    return -1;
}

} // namespace ostrid::hid
