// list: the interfaces that carry the identity (or all of them), whether each
// opens, and why not.
#include "Commands.h"
#include "DeviceAccess.h"
#include "OutputText.h"
#include "Remedy.h"

#include <vector>

namespace ostrid::ctl {

namespace {

struct Listed {
    InterfaceEntry entry;
    std::optional<hid::OpenFailure> failure;
};

const char *ProblemName(hid::OpenProblem problem)
{
    switch (problem) {
    case hid::OpenProblem::None:
        return "none";
    case hid::OpenProblem::NoPermission:
        return "no-permission";
    case hid::OpenProblem::Gone:
        return "gone";
    case hid::OpenProblem::Busy:
        return "busy";
    case hid::OpenProblem::Other:
        break;
    }
    return "other";
}

// A timer's interface that the system does not let the user open: the udev
// rule is the remedy. Other devices' nodes are not the rule's business.
bool PermissionDenied(const Listed &listed)
{
    return listed.entry.carriesIdentity && listed.failure &&
           listed.failure->problem == hid::OpenProblem::NoPermission;
}

std::string Text(const std::vector<Listed> &listed, const std::string &remedy)
{
    std::string text;
    bool denied = false;
    for (const Listed &item : listed) {
        const InterfaceEntry &e = item.entry;
        text += VisibleText(e.path) + "  " + UsbId(e.vendorId) + ':' + UsbId(e.productId);
        if (e.product)
            text += "  product \"" + VisibleText(*e.product) + '"';
        if (e.serial)
            text += "  serial \"" + VisibleText(*e.serial) + '"';
        if (e.port)
            text += "  port " + VisibleText(*e.port);
        if (item.failure)
            text += "  cannot be opened: " + VisibleText(item.failure->reason) + '\n';
        else
            text += "  usable\n";
        denied = denied || PermissionDenied(item);
    }
    if (denied && !remedy.empty())
        text += "Where permission is denied:\n" + remedy;
    return text;
}

std::string OrNull(const std::optional<std::string> &text) { return text ? JsonString(*text) : "null"; }

std::string Json(const std::vector<Listed> &listed, const std::string &remedy)
{
    std::string json = "{\n  \"identity\": " + JsonString(IdentityText()) + ",\n  \"interfaces\": [";
    const char *separator = "\n";
    for (const Listed &item : listed) {
        const InterfaceEntry &e = item.entry;
        json += separator;
        json += "    {\"path\": " + JsonString(e.path) + ", \"system_path\": " + JsonString(e.systemPath) +
                ", \"vendor_id\": " + JsonString(UsbId(e.vendorId)) +
                ", \"product_id\": " + JsonString(UsbId(e.productId)) +
                ", \"product\": " + OrNull(e.product) + ", \"serial\": " + OrNull(e.serial) +
                ", \"port\": " + OrNull(e.port) + ", \"timer\": " + (e.carriesIdentity ? "true" : "false") +
                ", \"usable\": " + (item.failure ? "false" : "true");
        if (item.failure) {
            json += ", \"problem\": " + JsonString(ProblemName(item.failure->problem)) +
                    ", \"reason\": " + JsonString(item.failure->reason) + ", \"remedy\": " +
                    (PermissionDenied(item) && !remedy.empty() ? JsonString(remedy) : "null");
        }
        json += '}';
        separator = ",\n";
    }
    json += listed.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return json;
}

} // namespace

ExitCode ListInterfaces(const ListOptions &options, std::FILE *out, std::FILE *err)
{
    std::vector<Listed> listed;
    for (InterfaceEntry &entry : options.all ? DescribeInterfaces() : DescribeTimerInterfaces()) {
        if (!options.all && !entry.carriesIdentity)
            continue;
        std::optional<hid::OpenFailure> failure = ProbeInterface(entry.path);
        listed.push_back({std::move(entry), std::move(failure)});
    }

    bool timerFound = false;
    bool timerUsable = false;
    bool denied = false;
    for (const Listed &item : listed) {
        timerFound = timerFound || item.entry.carriesIdentity;
        timerUsable = timerUsable || (item.entry.carriesIdentity && !item.failure);
        denied = denied || PermissionDenied(item);
    }
    const std::string remedy = denied ? PermissionRemedy() : std::string();
    WriteOutput(out, options.json ? Json(listed, remedy) : Text(listed, remedy));

    if (!timerFound) {
        Write(err, std::string("ostridctl: no HID interface carries the timer's identity ") + IdentityText() +
                       '\n');
        return kNoDevice;
    }
    if (!timerUsable) {
        Write(err, "ostridctl: the timer was found but none of its interfaces can be opened for writing and "
                   "reading\n");
        return kCannotOpen;
    }
    return kDone;
}

} // namespace ostrid::ctl
