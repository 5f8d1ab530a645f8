/*
 * Turns the system's enumeration of HID interfaces into a sorted listing, groups the entries that
 * carry the identity into timers, and works out which names single one timer out. The enumerations
 * push into a vector handed over as the callback's context, and sorting follows once they have
 * returned. Grouping keeps the order of its input, so the sorted listing also fixes the order of
 * timers and of their paths. Choosing reuses the matching rule of TimerChoice, for which the
 * optional names become fixed buffers.
 */
#include "TimerList.h"

#include "DeviceIdentity.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace ostrid {

namespace {

std::optional<std::string> Text(const char *text)
{
    // hidapi gives an empty text where the device has none.
    if (text == nullptr || *text == '\0')
        return std::nullopt;
    return std::string(text);
}

// The context must be the vector of entries that the caller passed along. Each text is copied into
// a string, so no entry points into `info` after the visit.
bool Collect(const hid::InterfaceInfo &info, void *context)
{
    InterfaceEntry entry;
    entry.path = info.path;
    entry.systemPath = info.systemPath;
    entry.vendorId = info.vendorId;
    entry.productId = info.productId;
    entry.product = Text(info.product);
    entry.serial = Text(info.serial);
    entry.port = Text(info.port);
    entry.carriesIdentity = CarriesDeviceId(info.path);
    static_cast<std::vector<InterfaceEntry> *>(context)->push_back(std::move(entry));
    return true;
}

// Those with a name before those without; among those with one, by the name.
auto NameKey(const std::optional<std::string> &name)
{
    // false sorts before true, so a present name comes first; the empty fallback only makes two
    // missing names compare equal.
    return std::make_tuple(!name.has_value(), name.value_or(""));
}

hid::InterfaceNames NamesOf(const Timer &timer)
{
    hid::InterfaceNames names{};
    std::snprintf(names.serial, sizeof names.serial, "%s", timer.serial.value_or("").c_str());
    std::snprintf(names.port, sizeof names.port, "%s", timer.port.value_or("").c_str());
    return names;
}

void SortListing(std::vector<InterfaceEntry> &entries)
{
    // The path decides between interfaces of one timer, whose serial and port are equal.
    std::stable_sort(entries.begin(), entries.end(), [](const InterfaceEntry &a, const InterfaceEntry &b) {
        return std::make_tuple(NameKey(a.serial), NameKey(a.port), a.path) <
               std::make_tuple(NameKey(b.serial), NameKey(b.port), b.path);
    });
}

bool CollectTimerPath(const char *path, void *context)
{
    if (CarriesDeviceId(path))
        static_cast<std::vector<std::string> *>(context)->push_back(path);
    return true;
}

} // namespace

std::vector<InterfaceEntry> DescribeInterfaces()
{
    std::vector<InterfaceEntry> entries;
    hid::DescribeInterfaces(Collect, &entries);
    SortListing(entries);
    return entries;
}

std::vector<InterfaceEntry> DescribeTimerInterfaces()
{
    std::vector<InterfaceEntry> entries;
    hid::DescribeTimerInterfaces(Collect, &entries);
    SortListing(entries);
    return entries;
}

std::vector<Timer> PresentTimers(bool whereMoreThanOne)
{
    if (whereMoreThanOne) {
        std::vector<std::string> paths;
        hid::EnumerateInterfaces(CollectTimerPath, &paths);
        // This counts interfaces, not timers: two interfaces of a single timer go on to the full
        // description and come out as one named timer.
        if (paths.size() <= 1) {
            std::vector<Timer> timers;
            if (!paths.empty())
                timers.push_back({std::nullopt, std::nullopt, std::nullopt, paths});
            return timers;
        }
    }
    // One enumeration that asks the timer's interfaces alone.
    std::vector<InterfaceEntry> entries = DescribeTimerInterfaces();
    for (InterfaceEntry &entry : entries)
        entry.product.reset();
    return TimersAmong(entries);
}

std::vector<Timer> TimersAmong(const std::vector<InterfaceEntry> &interfaces)
{
    std::vector<Timer> timers;
    for (const InterfaceEntry &entry : interfaces) {
        if (!entry.carriesIdentity)
            continue;
        // Two missing names compare equal, so interfaces with neither serial nor port share one
        // timer.
        const auto same = std::find_if(timers.begin(), timers.end(), [&](const Timer &timer) {
            return timer.serial == entry.serial && timer.port == entry.port;
        });
        if (same != timers.end()) {
            same->paths.push_back(entry.path);
            // The first interface that has a product text supplies it for the whole timer.
            if (!same->product)
                same->product = entry.product;
            continue;
        }
        timers.push_back({entry.serial, entry.port, entry.product, {entry.path}});
    }
    return timers;
}

bool Admits(const TimerChoice &choice, const Timer &timer) { return choice.Admits(NamesOf(timer)); }

std::vector<Timer> Admitted(const TimerChoice &choice, const std::vector<Timer> &present)
{
    std::vector<Timer> admitted;
    std::copy_if(present.begin(), present.end(), std::back_inserter(admitted),
                 [&](const Timer &timer) { return Admits(choice, timer); });
    return admitted;
}

TimerChoice MakeChoice(const std::string &serial, const std::string &port)
{
    TimerChoice choice;
    std::snprintf(choice.serial, sizeof choice.serial, "%s", serial.c_str());
    std::snprintf(choice.port, sizeof choice.port, "%s", port.c_str());
    // A text as long as the buffer is already too long, as the terminator needs a byte. The flag
    // keeps the cut text from matching anything.
    choice.tooLong = serial.size() >= sizeof choice.serial || port.size() >= sizeof choice.port;
    return choice;
}

std::optional<TimerChoice> ChoiceOf(const Timer &timer, const std::vector<Timer> &present)
{
    // With timers A at 1-1 and A at 1-2, serial A alone admits two, so the second try adds port
    // 1-2 and admits one. Without a serial the first try is empty and skipped, and the second goes
    // by port alone.
    for (const TimerChoice &choice : {MakeChoice(timer.serial.value_or(""), ""),
                                      MakeChoice(timer.serial.value_or(""), timer.port.value_or(""))}) {
        if (!choice.Any())
            continue;
        const std::vector<Timer> admitted = Admitted(choice, present);
        if (admitted.size() == 1 && Admits(choice, timer))
            return choice;
    }
    return std::nullopt;
}

} // namespace ostrid
