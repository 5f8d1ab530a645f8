// The sysfs entries and the /dev node of one emulated HID interface, laid out
// as the kernel does for a USB HID interface with a hidraw node: enough for
// libudev's enumeration and hidapi's parsing. Only ever written inside the
// stage's private /sys and /dev.
#pragma once

#include "Interfaces.h"

#include <string>

namespace emuhid {

// True when /sys is a tmpfs, that is, the stage's private stand-in; the real
// sysfs is never written.
bool SysfsIsPrivate();

// Removes every entry an earlier run may have left behind.
void ClearTree();

// Adds the interface's sysfs entries. With `node`, also an empty regular file
// at its /dev path (the mount point of a served node, or a node nobody serves).
void AddInterface(const Interface &interface, bool node);

// Removes the interface's sysfs entries and its /dev path, as an unplug does;
// the node must no longer be a mount point.
void RemoveInterface(const Interface &interface);

} // namespace emuhid
