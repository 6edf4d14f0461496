#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Reading hexadecimal text, ASCII only and locale-free: the one parser of UUIDs, percent escapes and
// attribute fields.
namespace Quillet::HexDigits {

// The value of one digit 0-9, a-f or A-F; nothing for any other character.
constexpr std::optional<std::uint8_t> value(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

constexpr bool isDigit(char c) noexcept
{
    return value(c).has_value();
}

// The number `text` spells in 1 to `maximumDigits` (at most 16) digits, with no sign or prefix;
// nothing for empty text, a longer one or any other character.
constexpr std::optional<std::uint64_t> number(std::string_view text, std::size_t maximumDigits = 16) noexcept
{
    if (text.empty() || text.size() > maximumDigits || text.size() > 16)
        return std::nullopt;
    std::uint64_t result = 0;
    for (char c : text) {
        const auto digit = value(c);
        if (!digit)
            return std::nullopt;
        result = result * 16 + *digit;
    }
    return result;
}

} // namespace Quillet::HexDigits
