/*
 * Cuts a path at each slash in one forward scan; the names are those same pieces with the empty
 * ones dropped.
 */
#include "Core/PathComponents.h"

#include <algorithm>

namespace Quillet::PathComponents {

std::vector<std::string> pieces(std::string_view path)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    while (true) {
        const auto slash = path.find('/', start);
        result.emplace_back(
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        // The tail is stored before this test, so "a/" gives "a" and "".
        if (slash == std::string_view::npos)
            return result;
        start = slash + 1;
    }
}

std::vector<std::string> names(std::string_view path)
{
    auto result = pieces(path);
    std::erase_if(result, [](const std::string& piece) { return piece.empty(); });
    return result;
}

} // namespace Quillet::PathComponents
