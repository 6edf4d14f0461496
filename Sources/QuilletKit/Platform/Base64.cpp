/*
 * Converts bytes to Base64 text and back, one group at a time: three bytes, or four characters,
 * packed into the low 24 bits of a 32-bit integer. Encoding fills what the last group lacks with
 * zero bits and "=". Decoding refuses text the encoder would not have written, so whatever decodes
 * also encodes back to the same text.
 */
#include "Platform/Base64.h"

#include <array>
#include <cstdint>

namespace Quillet::Base64 {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of the alphabet table, so the two must change together. "=" gives -1 like any other
// foreign character, which is how decoded refuses misplaced padding.
int sextet(char c) noexcept
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::string encoded(std::span<const std::byte> bytes)
{
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::size_t remaining = bytes.size() - i;
        std::uint32_t group = std::to_integer<std::uint32_t>(bytes[i]) << 16;
        if (remaining > 1)
            group |= std::to_integer<std::uint32_t>(bytes[i + 1]) << 8;
        if (remaining > 2)
            group |= std::to_integer<std::uint32_t>(bytes[i + 2]);
        // The bytes of "Ma" make the group 0x4D6100, which splits into 19, 22 and 4, giving
        // "TWE=".
        text += alphabet[(group >> 18) & 0x3F];
        text += alphabet[(group >> 12) & 0x3F];
        text += remaining > 1 ? alphabet[(group >> 6) & 0x3F] : '=';
        text += remaining > 2 ? alphabet[group & 0x3F] : '=';
    }
    return text;
}

std::string encoded(std::string_view bytes)
{
    return encoded(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

std::optional<std::vector<std::byte>> decoded(std::string_view text)
{
    // Empty text passes and decodes to an empty vector, not to nothing.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::vector<std::byte> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::size_t padding = 0;
        if (last && text[i + 3] == '=')
            padding = text[i + 2] == '=' ? 2 : 1;
        std::array<int, 4> values{};
        for (std::size_t k = 0; k < 4 - padding; ++k) {
            values[k] = sextet(text[i + k]);
            if (values[k] < 0)
                return std::nullopt;
        }
        // Padded places still hold zero from the initialisation. "TWF=" has 5 as its third value,
        // which leaves 0x40 in the low byte, so it is refused where "TWE=" is accepted.
        std::uint32_t group = static_cast<std::uint32_t>(values[0]) << 18 | static_cast<std::uint32_t>(values[1]) << 12
            | static_cast<std::uint32_t>(values[2]) << 6 | static_cast<std::uint32_t>(values[3]);
        // Bits that no output byte uses must be zero, so each byte string has one encoding.
        if ((padding == 2 && (group & 0xFFFF) != 0) || (padding == 1 && (group & 0xFF) != 0))
            return std::nullopt;
        bytes.push_back(static_cast<std::byte>(group >> 16));
        if (padding < 2)
            bytes.push_back(static_cast<std::byte>((group >> 8) & 0xFF));
        if (padding < 1)
            bytes.push_back(static_cast<std::byte>(group & 0xFF));
    }
    return bytes;
}

} // namespace Quillet::Base64
