// Helpers shared by the device tests: the expected reports (ExpectedReports.h),
// a compact trace of the bus traffic and a fixture that starts each test on an
// empty bus with the connection closed.
#pragma once

#include "ExpectedReports.h"
#include "OstridProgrammer.h"
#include "ReportChannel.h"
#include "VirtualHid.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace devtest {

static_assert(std::is_same_v<Report, vhid::Report>, "the expected reports are the virtual device's");

// The bus traffic from event `from` on, one token per event: "O1w" / "O2r"
// open handle 1 for writing / 2 for reading, "W1" write on 1, "R2" read on 2,
// "C1" close 1. A look for input already queued, a read with timeout 0, is
// "P2", and left out unless asked for.
inline std::string Trace(const std::vector<vhid::Event> &events, std::size_t from = 0, bool withPolls = false)
{
    std::string text;
    for (std::size_t i = from; i < events.size(); ++i) {
        const vhid::Event &event = events[i];
        if (event.kind == vhid::EventKind::Poll && !withPolls)
            continue;
        if (!text.empty())
            text += ' ';
        switch (event.kind) {
        case vhid::EventKind::Open:
            text +=
                'O' + std::to_string(event.handle) + (event.access == ostrid::hid::Access::Write ? "w" : "r");
            break;
        case vhid::EventKind::Write:
            text += 'W' + std::to_string(event.handle);
            break;
        case vhid::EventKind::Read:
            text += 'R' + std::to_string(event.handle);
            break;
        case vhid::EventKind::Poll:
            text += 'P' + std::to_string(event.handle);
            break;
        case vhid::EventKind::Close:
            text += 'C' + std::to_string(event.handle);
            break;
        }
    }
    return text;
}

class DeviceTest : public ::testing::Test {
  protected:
    // The library's state is process-wide: close whatever an earlier test
    // left open before the bus is wiped.
    void SetUp() override
    {
        CloseDevice();
        vhid::Reset();
    }
    void TearDown() override { CloseDevice(); }

    // Plugs the device in and opens it; on a fresh bus the write handle is 1
    // and the read handle 2. Returns OpenDevice's result.
    int Connect()
    {
        vhid::Plug();
        const int result = OpenDevice();
        mark_ = vhid::Events().size();
        return result;
    }

    // The bus traffic since Connect.
    std::string TraceSinceConnect() const { return Trace(vhid::Events(), mark_); }

  private:
    std::size_t mark_ = 0;
};

} // namespace devtest
