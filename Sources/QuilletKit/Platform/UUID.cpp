/*
 * Makes 16-byte identifiers and turns them into text and back. `random` and `parse` both fill a
 * byte array and wrap it, and `uppercaseString` places its digits and hyphens where `parse`
 * expects them, so its text reads back as the same value. The hash at the end lets identifiers be
 * keys of unordered containers.
 */
#include "Platform/UUID.h"

#include "Core/HexDigits.h"
#include "Core/SystemError.h"

#include <cerrno>

#include <sys/random.h>

namespace Quillet {

namespace {

bool isHyphenPosition(std::size_t i) noexcept
{
    return i == 8 || i == 13 || i == 18 || i == 23;
}

} // namespace

UUID UUID::random()
{
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    // One call may give fewer bytes than asked or be interrupted by a signal, so the loop asks
    // again for just the missing ones.
    while (filled < bytes.size()) {
        auto count = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throwSystemError(FileRole::storage, "getrandom");
        }
        filled += static_cast<std::size_t>(count);
    }
    // Version 4 takes the high half of byte 6 and the variant the top two bits of byte 8: 0xFF
    // becomes 0x4F and 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return UUID(bytes);
}

std::optional<UUID> UUID::parse(std::string_view text) noexcept
{
    if (text.size() != 36)
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-')
                return std::nullopt;
            continue;
        }
        const auto value = HexDigits::value(text[i]);
        if (!value)
            return std::nullopt;
        // The first digit of a pair is the high half: "4F" gives 0x40, then 0x4F. 36 characters
        // less 4 hyphens leave 32 digits, so the index ends at 15.
        bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] | (nibble % 2 == 0 ? *value << 4 : *value));
        ++nibble;
    }
    return UUID(bytes);
}

std::string UUID::uppercaseString() const
{
    constexpr char hex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < m_bytes.size(); ++i) {
        // Bytes 0 to 3 give eight digits, so the first hyphen lands at position 8, and the others
        // at 13, 18 and 23.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += hex[m_bytes[i] >> 4];
        text += hex[m_bytes[i] & 0x0F];
    }
    return text;
}

} // namespace Quillet

std::size_t std::hash<Quillet::UUID>::operator()(const Quillet::UUID& uuid) const noexcept
{
    std::size_t value = 0;
    for (auto byte : uuid.bytes())
        value = value * 131 + byte;
    return value;
}
