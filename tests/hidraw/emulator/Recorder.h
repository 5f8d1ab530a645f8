// The emulator's record of what reached the device: one line per event,
// written before the event is answered, so a caller whose call has returned
// finds its line already there.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

namespace emuhid {

class Recorder {
  public:
    // Each line starts with `prefix`: "2:" for a second timer's events.
    explicit Recorder(int fd, std::string prefix = {}) : fd_(fd), prefix_(std::move(prefix)) {}

    // One write per line, so that two timers' lines never mix.
    void Line(std::string_view token, std::string_view detail = {})
    {
        std::string line = prefix_;
        line += token;
        if (!detail.empty()) {
            line += ' ';
            line += detail;
        }
        line += '\n';
        const char *at = line.data();
        std::size_t left = line.size();
        while (left > 0 && fd_ >= 0) {
            const ssize_t written = ::write(fd_, at, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return;
            at += written;
            left -= static_cast<std::size_t>(written);
        }
    }

  private:
    int fd_;
    std::string prefix_;
};

} // namespace emuhid
