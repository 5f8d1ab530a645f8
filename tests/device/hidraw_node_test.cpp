// The hidapi backend's check of a node before hid_open_path, on this
// machine's own files: a character device passes, a plain file does not, and
// a missing node is left to hidapi. (The emulated timer, a node served
// through FUSE, passes in the hidraw stage.)
#include "HidrawNode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

TEST(HidrawNode, CharacterDevicePasses)
{
    int error = 0;
    EXPECT_TRUE(ostrid::hid::MayBeHidrawNode("/dev/null", error));
    EXPECT_EQ(error, 0);
}

TEST(HidrawNode, PlainFileIsRefusedWhateverItsName)
{
    char path[] = "/tmp/ostrid-node-XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    close(file);
    int error = 0;
    EXPECT_FALSE(ostrid::hid::MayBeHidrawNode(path, error));
    EXPECT_EQ(error, ENOTTY);
    unlink(path);
}

TEST(HidrawNode, MissingNodeIsLeftToHidapi)
{
    int error = 0;
    EXPECT_TRUE(ostrid::hid::MayBeHidrawNode("/dev/hidraw-none-such-node", error));
}

} // namespace
