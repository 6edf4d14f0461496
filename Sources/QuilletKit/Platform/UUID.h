#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Quillet {

// A 128-bit identifier. Written everywhere as 36 upper-case hexadecimal characters with hyphens
// (8-4-4-4-12), the form stored state and folder names use.
class UUID
{
public:
    // The nil UUID (all zero).
    UUID() = default;
    explicit UUID(const std::array<std::uint8_t, 16>& bytes) noexcept : m_bytes(bytes) { }

    // A random (version 4) UUID from the kernel's random source. Throws QuilletError(outputFailed)
    // when the source fails, which a working system never does.
    static UUID random();
    // The 8-4-4-4-12 form in either letter case; anything else gives nothing.
    static std::optional<UUID> parse(std::string_view text) noexcept;

    const std::array<std::uint8_t, 16>& bytes() const noexcept { return m_bytes; }
    std::string uppercaseString() const;

    auto operator<=>(const UUID&) const = default;

private:
    std::array<std::uint8_t, 16> m_bytes{};
};

} // namespace Quillet

template <> struct std::hash<Quillet::UUID>
{
    std::size_t operator()(const Quillet::UUID& uuid) const noexcept;
};
