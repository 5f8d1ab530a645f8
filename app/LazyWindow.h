// A window built on its first use instead of at start-up: the main window
// shows sooner, and a window the user never opens costs nothing. It reads
// like the window pointer it stands for; any use through it builds the
// window first, so no caller meets a window that is not there.
#pragma once

#include <utility>

namespace ostrid {

template <typename Window> class LazyWindow {
  public:
    Window *get()
    {
        if (window_ == nullptr)
            window_ = new Window;
        return window_;
    }
    Window *operator->() { return get(); }
    Window &operator*() { return *get(); }
    operator Window *() { return get(); }

    // Whether the window exists; asks without building it.
    bool Built() const { return window_ != nullptr; }
    // Destroys the window; a later use builds a new one.
    void Destroy() { delete std::exchange(window_, nullptr); }

  private:
    Window *window_ = nullptr;
};

} // namespace ostrid
