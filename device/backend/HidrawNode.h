// Whether a node may be handed to hidapi's hid_open_path. hidapi 0.13 loses
// the error text it makes for a file that answers no hidraw ioctl (it writes
// it into the device object it has just freed), so the backend refuses such
// a file before hidapi sees it. A file of its own, so that the backend's
// tests over a stand-in for hidapi can put their own nodes in its place.
#pragma once

namespace ostrid::hid {

// True for a character device, for a node named /dev/hidrawN that FUSE
// serves (the test stage's emulated timer), and for a path that is not there
// (hidapi's open(2) then says why). Otherwise false, with `error` ENOTTY.
bool MayBeHidrawNode(const char *node, int &error);

} // namespace ostrid::hid
