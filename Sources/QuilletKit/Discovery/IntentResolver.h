#pragma once

#include "Discovery/DiscoveryResult.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace Quillet {

namespace IntentResolver {

inline constexpr std::string_view localProvider = "Catalog";

// The answer of the local catalog search alone. Pure; never fails.
DiscoveryResult local(std::string_view query);

// An explicit longest edge ("1200 px") stated once in the request, 64 to 8192, under "longestEdge";
// empty otherwise. A size written as a pair ("1920x1080 px") states no edge.
std::map<std::string, std::int64_t> resizeParameters(std::string_view query);

} // namespace IntentResolver

namespace CatalogSearch {

// Whether the request may mean either compressing or resizing images ("make my photos smaller").
bool isAmbiguous(std::string_view query);

} // namespace CatalogSearch

} // namespace Quillet
