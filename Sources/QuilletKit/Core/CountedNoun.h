#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Quillet {

// The one plural rule of counted texts: "1 file" for a count of 1, "N files" for every other count
// (0 included). A sentence that says "1 file" is a text of its own, with its own Spanish entry.
inline std::string counted(std::int64_t count, std::string_view one, std::string_view other)
{
    return std::to_string(count) + " " + std::string(count == 1 ? one : other);
}

} // namespace Quillet
