// The font system's one-time set-up, started ahead of the windows that need
// it, on a thread of its own.
#pragma once

#include <thread>

namespace ostrid {

// Started before the application object: where the system's fonts come
// through a configuration that has to be read at every start (fontconfig),
// reading it overlaps with Qt's connection to the window system instead of
// following it. Wait() before the first font is asked for; where there is
// nothing to read ahead, it does nothing.
class FontSetupAhead {
  public:
    FontSetupAhead();
    ~FontSetupAhead();
    FontSetupAhead(const FontSetupAhead &) = delete;
    FontSetupAhead &operator=(const FontSetupAhead &) = delete;

    void Wait();
    // Whether a read-ahead was started: the system has a configuration to
    // read and a thread could be had.
    bool Started() const { return started_; }

  private:
    std::thread thread_;
    bool started_ = false;
};

} // namespace ostrid
