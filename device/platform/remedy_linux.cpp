// On Linux the device's hidraw node belongs to root until the udev rule that
// the build writes gives the user at the machine access to it.
#include "LibraryBuild.h"
#include "Remedy.h"

#include <sys/stat.h>

namespace ostrid {

namespace {

bool Exists(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace

std::string PermissionRemedy()
{
    // udev reads rules from these two folders: a package's from /usr/lib, the
    // administrator's own from /etc.
    const std::string packageDir = "/usr/lib/udev/rules.d";
    const std::string localDir = "/etc/udev/rules.d";
    const std::string rule = kUdevRuleFile;
    std::string installed;
    for (const std::string &dir : {localDir, packageDir})
        if (installed.empty() && Exists(dir + "/" + rule))
            installed = dir + "/" + rule;

    std::string text;
    if (installed.empty()) {
        text += "  The udev rule " + rule + ", which gives the user at this machine access to the timer,\n";
        text += "  is not installed. A package puts it into " + packageDir + "; by hand it goes into\n";
        text += "  " + localDir + " (the build writes it as device/" + rule + "):\n";
        text += "    echo '" + std::string(kUdevRuleLine) + "' | sudo tee " + localDir + "/" + rule + "\n";
        text += "  Then let udev read it and apply it:\n";
    } else {
        text += "  The udev rule " + installed + " gives the user at this machine access to the\n";
        text +=
            "  timer. If it came after udev started or after the timer was plugged in, let udev read it\n";
        text += "  and apply it:\n";
    }
    text += "    sudo udevadm control --reload-rules\n";
    text += "    sudo udevadm trigger\n";
    text += "  and unplug the timer and plug it in again.\n";
    return text;
}

} // namespace ostrid
