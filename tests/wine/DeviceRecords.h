// The emulator's record of what reached the device, read from the file its
// --records option names: how a Windows program under Wine sees the device's
// side. The emulator writes each line before it answers the event, so what a
// finished call caused is in the file already.
#pragma once

#include "RecordLine.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace emuhid {

class DeviceRecords {
  public:
    explicit DeviceRecords(std::string path);

    // Every record so far, "ready" left out.
    std::vector<Record> All() const;
    std::size_t Count() const { return All().size(); }

    // The writes and the unplug from record `from` on, without handle numbers:
    // "W W W!", "W U". Wine reads the node on its own; those reads are left out.
    std::string Trace(std::size_t from) const;

    // The payloads the device took (kind "W") or answered with (kind "R")
    // from record `from` on; failed ones left out. A second timer's kinds
    // are "2:W" and "2:R".
    std::vector<Payload> Payloads(std::string_view kind, std::size_t from) const;

  private:
    std::string path_;
};

} // namespace emuhid
