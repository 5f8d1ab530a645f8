/*
 * Judges from a path's metadata and name, without opening it, whether it could be a hidraw node.
 */
#include "HidrawNode.h"

#include <sys/stat.h>
#include <sys/vfs.h>

#include <cerrno>
#include <string_view>

namespace ostrid::hid {

namespace {
// FUSE's magic number in statfs(2).
constexpr long kFuseMagic = 0x65735546;
} // namespace

bool MayBeHidrawNode(const char *node, int &error)
{
    struct stat info {};
    // A path that stat fails on passes too, with `error` left untouched.
    if (stat(node, &info) != 0 || S_ISCHR(info.st_mode))
        return true;
    constexpr std::string_view kPrefix = "/dev/hidraw";
    const std::string_view name(node);
    // The size test turns down a bare "/dev/hidraw", whose empty rest would also give npos.
    const bool hidrawName = name.starts_with(kPrefix) && name.size() > kPrefix.size() &&
                            name.find_first_not_of("0123456789", kPrefix.size()) == std::string_view::npos;
    struct statfs filesystem {};
    if (hidrawName && statfs(node, &filesystem) == 0 && static_cast<long>(filesystem.f_type) == kFuseMagic)
        return true;
    error = ENOTTY;
    return false;
}

} // namespace ostrid::hid
