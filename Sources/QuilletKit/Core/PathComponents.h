#pragma once

#include <string>
#include <string_view>
#include <vector>

// The one splitter of "/"-separated paths and relative names. Purely lexical: no checks, no file
// system access.
namespace Quillet::PathComponents {

// The texts between the separators, in order, empty ones included: "a//b" gives "a", "", "b"; "/a"
// gives "", "a"; "" gives one empty text.
std::vector<std::string> pieces(std::string_view path);

// The non-empty pieces only, the folder and file names of a path: "/a//b/" gives "a", "b".
std::vector<std::string> names(std::string_view path);

} // namespace Quillet::PathComponents
