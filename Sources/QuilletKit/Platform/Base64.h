#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace Quillet::Base64 {

// Strict standard base64 (RFC 4648 alphabet "A-Z a-z 0-9 + /", "=" padding): the length is a multiple of
// four, "=" appears only as one or two final characters, the unused bits before the padding are zero, and
// nothing else is accepted (no line breaks, spaces or URL-safe letters). Gives nothing for any other text.
// Never throws except allocation failure.
std::optional<std::vector<std::byte>> decode(std::string_view text);

} // namespace Quillet::Base64
