/*
 * Turns a typed time into milliseconds in one pass from left to right: each round of the loop in
 * ParseTime reads a number and its unit, checks them, and adds the term to a 64-bit total. Zeros
 * that carry no value are stripped first, then the digit counts are limited, and only then are
 * digits converted, so the arithmetic cannot overflow. Each rejection goes through Refuse, which
 * throws, so the code after a check may rely on it.
 */
#include "TimeText.h"

#include "CoreError.h"
#include "Durations.h"
#include "MessageText.h"

#include <array>
#include <limits>
#include <string>

namespace ostrid::ctl {

namespace {

struct Unit {
    std::string_view name;
    // Accepted as input too: "5min" reads the same as "5m".
    std::string_view label; // as the windows label their fields
    std::uint64_t ms;
};

// Largest first: the order terms must come in.
constexpr std::array<Unit, 4> kUnits{{
    {"h", "h", core::kMsPerHour},
    {"m", "min", core::kMsPerMinute},
    {"s", "sec", core::kMsPerSecond},
    {"ms", "ms", 1},
}};

constexpr std::uint64_t kLongest = std::numeric_limits<std::uint32_t>::max();
// More integer digits than this cannot stay within 32 bits of milliseconds.
constexpr std::size_t kMaxIntegerDigits = 10;
// No unit turns more fraction digits than this into whole milliseconds.
constexpr std::size_t kMaxFractionDigits = 9;

[[noreturn]] void Refuse(std::string_view text, const std::string &why)
{
    throw core::Error("'" + core::QuotedText(text) + "' is not a time: " + why);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Capitals count as letters, so "5S" is refused as an unknown unit rather than as an unexpected
// character.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::uint64_t Power10(std::size_t n)
{
    std::uint64_t value = 1;
    while (n-- > 0)
        value *= 10;
    return value;
}

// Expects digits only, and few enough for 64 bits; the caller checks both. Empty gives 0, so a
// missing integer part or fraction adds nothing.
std::uint64_t DigitsValue(std::string_view digits)
{
    std::uint64_t value = 0;
    for (const char c : digits)
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    return value;
}

std::string_view WithoutLeadingZeros(std::string_view digits)
{
    while (!digits.empty() && digits.front() == '0')
        digits.remove_prefix(1);
    return digits;
}

// Keeps "1.50s" equal to "1.5s", and keeps padding zeros from counting towards kMaxFractionDigits.
std::string_view WithoutTrailingZeros(std::string_view digits)
{
    while (!digits.empty() && digits.back() == '0')
        digits.remove_suffix(1);
    return digits;
}

std::string TooLong()
{
    return "it is longer than " + std::to_string(kLongest) +
           " ms (about 49.7 days), the longest time the device takes";
}

} // namespace

std::uint32_t ParseTime(std::string_view text)
{
    if (text.empty())
        Refuse(text, "it is empty");
    if (text.find('-') != std::string_view::npos)
        Refuse(text, "a time cannot be negative");

    std::uint64_t total = 0;
    std::size_t nextUnit = 0; // index into kUnits of the smallest unit still allowed
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t numberStart = pos;
        while (pos < text.size() && IsDigit(text[pos]))
            ++pos;
        const std::string_view integer = text.substr(numberStart, pos - numberStart);
        std::string_view fraction;
        if (pos < text.size() && text[pos] == '.') {
            const std::size_t fractionStart = ++pos;
            while (pos < text.size() && IsDigit(text[pos]))
                ++pos;
            fraction = text.substr(fractionStart, pos - fractionStart);
            if (fraction.empty())
                Refuse(text, "a decimal point needs digits after it");
        }
        // Nothing was consumed in this round, so pos is still inside the text and text[pos] may be
        // read. An empty integer alone is fine: ".5s" gives 500.
        if (integer.empty() && fraction.empty()) {
            if (pos < text.size() && IsLetter(text[pos]))
                Refuse(text, "a unit needs a number before it");
            Refuse(text, "unexpected '" + std::string(1, text[pos]) +
                             "'; write milliseconds (250) or a form such as 250ms, 7.25s, 1h2m3s");
        }

        const std::size_t unitStart = pos;
        while (pos < text.size() && IsLetter(text[pos]))
            ++pos;
        const std::string_view unitName = text.substr(unitStart, pos - unitStart);
        // Catches what follows a number but is no letter, such as the space in "1 h" or the second
        // point in "1.2.3".
        if (unitName.empty() && pos < text.size())
            Refuse(text, "unexpected '" + std::string(1, text[pos]) +
                             "'; write milliseconds (250) or a form such as 250ms, 7.25s, 1h2m3s");

        std::uint64_t unitMs = 1;
        if (unitName.empty()) {
            // Plain milliseconds only as the whole time: "1h30" says no unit.
            if (numberStart != 0)
                Refuse(text, "the number after the last unit has no unit");
        } else {
            std::size_t found = kUnits.size();
            for (std::size_t i = 0; i < kUnits.size(); ++i)
                if (kUnits[i].name == unitName || kUnits[i].label == unitName)
                    found = i;
            if (found == kUnits.size())
                Refuse(text, "unknown unit '" + core::QuotedText(unitName) +
                                 "' (the units are h, m or min, s or sec, and ms)");
            // After "m" (index 1) nextUnit is 2, so "1m2h" fails with 0 < 2; a repeated unit fails
            // the same way.
            if (found < nextUnit)
                Refuse(text, "the units go from hours down to milliseconds, each at most once");
            nextUnit = found + 1;
            unitMs = kUnits[found].ms;
        }

        const std::string_view whole = WithoutLeadingZeros(integer);
        const std::string_view part = WithoutTrailingZeros(fraction);
        if (whole.size() > kMaxIntegerDigits)
            Refuse(text, TooLong());
        if (part.size() > kMaxFractionDigits)
            Refuse(text, "it is not a whole number of milliseconds");
        // The fraction is kept as an integer over a power of ten, so nothing is rounded. For
        // "7.25s", 25 * 1000 / 100 gives 250, added to 7000. For "1.2345s", 2345 * 1000 leaves a
        // remainder over 10000 and is refused.
        const std::uint64_t scale = Power10(part.size());
        const std::uint64_t fractionMs = DigitsValue(part) * unitMs;
        if (fractionMs % scale != 0)
            Refuse(text, "it is not a whole number of milliseconds");
        total += DigitsValue(whole) * unitMs + fractionMs / scale;
        // Checked after each term, so the total entering the next round fits 32 bits and the final
        // cast loses nothing.
        if (total > kLongest)
            Refuse(text, TooLong());
    }
    return static_cast<std::uint32_t>(total);
}

} // namespace ostrid::ctl
