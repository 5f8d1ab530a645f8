// list: the interfaces that carry the identity (or all of them), whether each
// opens, and why not.
#include "Commands.h"
#include "DeviceAccess.h"
#include "OutputText.h"
#include "Remedy.h"
#include "UniqueInterface.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace ostrid::ctl {

namespace {

// Whether the interface opens for writing and reading, as a connection
// opens it: empty when it does, else why not. Asked of every interface
// listed, the timer's and, with --all, every other device's, which no
// function of ostrid.h opens.
std::optional<hid::OpenFailure> Probe(const std::string &path)
{
    // Both ways whatever the first gives, the write handle closed first, as
    // the library opens and closes a connection; the first refusal is told.
    hid::OpenFailure failure;
    UniqueInterface writer(hid::OpenInterface(path.c_str(), hid::Access::Write, &failure));
    UniqueInterface reader(hid::OpenInterface(path.c_str(), hid::Access::Read, writer ? &failure : nullptr));
    const bool opened = writer && reader;
    writer.reset();
    reader.reset();
    if (!opened)
        return failure;
    return std::nullopt;
}

// An empty `failure` means that the probe opened the interface, which both listings report as
// usable.
struct Listed {
    InterfaceEntry entry;
    std::optional<hid::OpenFailure> failure;
};

// These words are the values of "problem" in the JSON, so programs that read it depend on their
// spelling. Other, and a value outside the enumerators, leave the switch and give "other".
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

nlohmann::ordered_json OrNull(const std::optional<std::string> &text)
{
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

// The document as the tool has always laid it out: its two members a line
// each, one interface a line.
std::string Json(const std::vector<Listed> &listed, const std::string &remedy)
{
    std::string json = "{\n  \"identity\": " + JsonLine(IdentityText()) + ",\n  \"interfaces\": [";
    const char *separator = "\n    ";
    for (const Listed &item : listed) {
        const InterfaceEntry &e = item.entry;
        nlohmann::ordered_json entry;
        entry["path"] = e.path;
        entry["system_path"] = e.systemPath;
        entry["vendor_id"] = UsbId(e.vendorId);
        entry["product_id"] = UsbId(e.productId);
        entry["product"] = OrNull(e.product);
        entry["serial"] = OrNull(e.serial);
        entry["port"] = OrNull(e.port);
        entry["timer"] = e.carriesIdentity;
        entry["usable"] = !item.failure;
        if (item.failure) {
            entry["problem"] = ProblemName(item.failure->problem);
            entry["reason"] = item.failure->reason;
            entry["remedy"] = PermissionDenied(item) && !remedy.empty() ? nlohmann::ordered_json(remedy)
                                                                        : nlohmann::ordered_json(nullptr);
        }
        json += separator + JsonLine(entry);
        separator = ",\n    ";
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
        std::optional<hid::OpenFailure> failure = Probe(entry.path);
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
