// On Windows every user may open a HID device: when the system refuses, a
// policy of the machine or security software withholds the device, and only
// the machine's administrator can allow it.
#include "DeviceIdentity.h"
#include "Remedy.h"

namespace ostrid {

std::string PermissionRemedy()
{
    std::string text;
    text += "  Windows lets every user open a HID device unless a policy of this machine withholds it:\n";
    text += "  the group policies \"Device Installation Restrictions\" and \"Removable Storage Access\",\n";
    text += "  or the device control of security software. Ask the machine's administrator to allow\n";
    text += "  the timer (" + std::string(DeviceIdText) + " in its hardware id), then unplug the timer and\n";
    text += "  plug it in again.\n";
    return text;
}

} // namespace ostrid
