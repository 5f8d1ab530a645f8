/*
 * Turns text into signed 32-bit integers, with one parser behind both the throwing and the
 * defaulting conversion, so the two accept exactly the same texts. The parser reports failure as
 * an empty optional; its callers choose between an Error that quotes the text and a fallback
 * value. No state is kept between calls.
 */
#include "IntegerConversion.h"

#include "CoreError.h"
#include "MessageText.h"

namespace ostrid::core {

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<std::int32_t> ParseInteger(std::string_view text)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    if (i == n)
        return std::nullopt;

    // n + 1 stands for "no prefix": a prefix that ends the text, as in "$", leaves hexStart at n,
    // which must still enter the hex branch to be refused for having no digits.
    std::size_t hexStart = n + 1;
    if (text[i] == '$' || text[i] == 'x' || text[i] == 'X')
        hexStart = i + 1;
    else if (text[i] == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X'))
        hexStart = i + 2;

    if (hexStart <= n) {
        const std::size_t digits = n - hexStart;
        if (digits < 1 || digits > 8)
            return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t k = hexStart; k < n; ++k) {
            const int d = HexDigit(text[k]);
            if (d < 0)
                return std::nullopt;
            value = (value << 4) | static_cast<std::uint32_t>(d);
        }
        // The bits are kept as they are, so "$FFFFFFFF" gives -1.
        return static_cast<std::int32_t>(value);
    }

    bool negative = false;
    // A sign rules out hex: in "-$10" the "$" fails as a decimal digit.
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    if (i == n)
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // 2^31 itself passes here because "-2147483648" needs it; without a minus sign the check
        // after the loop refuses it.
        if (value > std::int64_t{1} << 31) // stays small: leading zeros cannot overflow it
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::string InvalidIntegerMessage(std::string_view text)
{
    // Appended piece by piece: GCC 12 takes a literal prepended to a
    // temporary string for an overlapping copy at -O3 (-Wrestrict).
    std::string message(1, '\'');
    message += QuotedText(text);
    message += "' is not a valid integer value";
    return message;
}

std::int32_t StrToInt(std::string_view text)
{
    if (const auto value = ParseInteger(text))
        return *value;
    throw Error(InvalidIntegerMessage(text));
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback)
{
    return ParseInteger(text).value_or(fallback);
}

} // namespace ostrid::core
