// What the hidapi backend and the POSIX lock share: the hidapi path behind a
// path text, the kind of an errno, the clock their waits are measured by and
// the names of USB interfaces in sysfs.
#pragma once

#include "HidPort.h"

#include <cctype>
#include <cerrno>
#include <ctime>
#include <string>
#include <string_view>

namespace ostrid::hid {

// Windows interface paths carry "vid_xxxx&pid_xxxx"; hidapi paths do not, so
// the path texts put the identity in a prefix ("hid#vid_1209&pid_0001#"). The
// hidapi path behind a path text is everything after the prefix's closing '#'.
inline const char *HidapiPath(const char *pathText)
{
    constexpr std::size_t kPrefixLength = sizeof("hid#vid_0000&pid_0000#") - 1;
    const std::string_view text(pathText);
    if (text.size() < kPrefixLength || text.substr(0, 4) != "hid#")
        return pathText;
    return pathText + kPrefixLength;
}

inline OpenProblem ProblemOf(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return OpenProblem::NoPermission;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return OpenProblem::Gone;
    case EBUSY:
        return OpenProblem::Busy;
    default:
        return OpenProblem::Other;
    }
}

// Differences of it only: a time namespace shifts its origin per process.
inline long long MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// A USB interface's name in sysfs: the device's port, its configuration and
// its interface number ("1-2:1.0", "3-1.4:1.1"); the port is all before the
// colon.
inline bool IsUsbInterfaceName(std::string_view name)
{
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    const std::string_view port = name.substr(0, colon);
    const std::string_view config = name.substr(colon + 1);
    const auto digitsAndSeparators = [](std::string_view text, std::string_view separators) {
        return !text.empty() && std::isdigit(static_cast<unsigned char>(text.front())) &&
               std::isdigit(static_cast<unsigned char>(text.back())) &&
               text.find_first_not_of(std::string("0123456789").append(separators)) == std::string_view::npos;
    };
    return port.find('-') != std::string_view::npos && digitsAndSeparators(port, "-.") &&
           config.find('.') != std::string_view::npos && digitsAndSeparators(config, ".");
}

} // namespace ostrid::hid
