// The HID interfaces of the emulated machine: a keyboard of another vendor,
// enumerated first, and the timer (and on request a second one). The emulator lays them out in sysfs; the
// tests expect the same ids and texts back from hidapi.
#pragma once

#include "DeviceIdentity.h"

#include <cstdint>
#include <span>
#include <string>

namespace emuhid {

struct Interface {
    const char *port; // USB port on bus 1, as the kernel names it ("1-1")
    int hidraw;       // N of /dev/hidrawN
    int instance;     // the HID device's instance number in sysfs
    std::uint16_t vendor;
    std::uint16_t product;
    std::uint16_t release; // bcdDevice
    const char *manufacturer;
    const char *productName;
    const char *serial;
    std::span<const std::uint8_t> descriptor;
    int usbInterface = 0; // its number on the USB device: "1-2:1.0" for 0
};

// Four hex digits of the identity text from position `at`.
constexpr std::uint16_t HexAt(const char *text, int at)
{
    unsigned value = 0;
    for (int i = at; i < at + 4; ++i) {
        const char c = text[i];
        value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return static_cast<std::uint16_t>(value);
}

// A boot keyboard: modifiers, reserved byte, six key codes; five LEDs out.
inline constexpr std::uint8_t kKeyboardDescriptor[] = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05, 0x75, 0x01,
    0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06,
    0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0};

// The timer: one vendor-defined collection with a 64-byte input and a 64-byte
// output report and no report ids, so every report travels with id 0.
inline constexpr std::uint8_t kTimerDescriptor[] = {
    0x06, 0x00, 0xFF, // Usage Page (vendor 0xFF00)
    0x09, 0x01,       // Usage (1)
    0xA1, 0x01,       // Collection (Application)
    0x15, 0x00,       //   Logical Minimum (0)
    0x26, 0xFF, 0x00, //   Logical Maximum (255)
    0x75, 0x08,       //   Report Size (8)
    0x95, 0x40,       //   Report Count (64)
    0x09, 0x01,       //   Usage (1)
    0x81, 0x02,       //   Input (Data, Variable, Absolute)
    0x95, 0x40,       //   Report Count (64)
    0x09, 0x01,       //   Usage (1)
    0x91, 0x02,       //   Output (Data, Variable, Absolute)
    0xC0,             // End Collection
};

inline constexpr Interface kKeyboard{
    "1-1", 0, 1, 0x046D, 0xC31C, 0x6400, "Logitech", "USB Keyboard", "", kKeyboardDescriptor};

inline constexpr Interface kTimer{"1-2",
                                  1,
                                  2,
                                  HexAt(ostrid::DeviceIdText, 4),
                                  HexAt(ostrid::DeviceIdText, 13),
                                  0x0100,
                                  "Ostrid",
                                  "USB Relay Timer",
                                  "OT-000001",
                                  kTimerDescriptor};

// A second timer, in the next socket, for the stage's runs with two.
inline constexpr Interface kSecondTimer{"1-3",
                                        2,
                                        3,
                                        HexAt(ostrid::DeviceIdText, 4),
                                        HexAt(ostrid::DeviceIdText, 13),
                                        0x0100,
                                        "Ostrid",
                                        "USB Relay Timer",
                                        "OT-000002",
                                        kTimerDescriptor};

// The first timer's second HID interface, on the same USB device as its
// first, for the stage's runs that show one lock per timer.
inline constexpr Interface kTimerSecondInterface{"1-2",
                                                 3,
                                                 4,
                                                 kTimer.vendor,
                                                 kTimer.product,
                                                 kTimer.release,
                                                 kTimer.manufacturer,
                                                 kTimer.productName,
                                                 kTimer.serial,
                                                 kTimerDescriptor,
                                                 1};

// The name the kernel's USB HID driver gives an interface: manufacturer and
// product joined by a blank.
inline std::string HidName(const Interface &i) { return std::string(i.manufacturer) + ' ' + i.productName; }

inline std::string NodePath(const Interface &i) { return "/dev/hidraw" + std::to_string(i.hidraw); }

} // namespace emuhid
