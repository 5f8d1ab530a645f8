// Owns one open HID interface and closes it when dropped.
#pragma once

#include "HidPort.h"

#include <utility>

namespace ostrid {

// Destruction and move assignment both close through reset(), while a move or release() leaves
// nullptr behind, so one handle passed between these objects is closed only once.
class UniqueInterface {
  public:
    explicit UniqueInterface(hid::Handle handle = nullptr) : handle_(handle) {}
    UniqueInterface(const UniqueInterface &) = delete;
    UniqueInterface &operator=(const UniqueInterface &) = delete;
    UniqueInterface(UniqueInterface &&other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueInterface &operator=(UniqueInterface &&other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.handle_, nullptr));
        return *this;
    }
    ~UniqueInterface() { reset(); }

    explicit operator bool() const { return handle_ != nullptr; }
    hid::Handle get() const { return handle_; }
    // The caller must close the returned handle; the destructor then finds nullptr and closes
    // nothing.
    hid::Handle release() { return std::exchange(handle_, nullptr); }
    // Must not be given the handle already held: it would be closed and then kept.
    void reset(hid::Handle handle = nullptr)
    {
        if (handle_ != nullptr)
            hid::CloseInterface(handle_);
        handle_ = handle;
    }

  private:
    hid::Handle handle_;
};

} // namespace ostrid
