// The library as loaded, before any command ran. This binary holds this one
// test so that it always starts from the loaded state, however it is run.
#include "DeviceTestSupport.h"

namespace {

using devtest::Hex;
using devtest::ReportWith;

TEST(FreshLibrary, FirstPrologueCarriesZerosBehindCommandOne)
{
    const std::uint8_t zeros[128] = {};
    ASSERT_EQ(Hex(ostrid::ReportBuffer, 128), Hex(zeros, 128)) << "not the first test in this process";
    ASSERT_FALSE(ostrid::DeviceOpen);
    vhid::Reset();
    vhid::Plug();
    ASSERT_EQ(OpenDevice(), 1);

    Mode_2(1000);

    const auto writes = vhid::Writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(Hex(writes[0]), Hex(ReportWith({{0, 1}})));
    EXPECT_EQ(Hex(writes[1]), Hex(ReportWith({{0, 0xE8}, {1, 0x03}})));
    EXPECT_EQ(Hex(writes[2]), Hex(ReportWith({{32, 1}, {63, 2}})));
    CloseDevice();
}

} // namespace
