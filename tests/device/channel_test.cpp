#include "OstridProgrammer.h"
#include "VirtualHid.h"

#include <gtest/gtest.h>

TEST(Smoke, Mode1OnTheWire)
{
    vhid::Reset();
    vhid::Plug();
    ASSERT_EQ(OpenDevice(), 1);
    Mode_1(2000);
    const auto writes = vhid::Writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[1][1], 0xD0);
    EXPECT_EQ(writes[1][2], 0x07);
    CloseDevice();
}
