#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Quillet::Base64 {

// Standard alphabet ("+", "/") with "=" padding, no line breaks.
std::string encoded(std::span<const std::byte> bytes);
std::string encoded(std::string_view bytes);

// Accepts exactly what `encoded` writes: a length that is a multiple of four, padding only at the end,
// no whitespace, and zero bits in the unused part of the last character. Anything else gives nothing.
std::optional<std::vector<std::byte>> decoded(std::string_view text);

} // namespace Quillet::Base64
