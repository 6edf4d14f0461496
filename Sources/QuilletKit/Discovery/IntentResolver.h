#pragma once

#include "Discovery/DiscoveryResult.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <stop_token>
#include <string>
#include <string_view>

namespace Quillet {

class LanguageModelProvider;

namespace IntentResolver {

inline constexpr std::string_view localProvider = "Catalog";
inline constexpr std::chrono::seconds modelTimeout{12};

// The answer of the local catalog search alone. Pure; never fails.
DiscoveryResult local(std::string_view query);

// The local answer when it is clear and covers the request; otherwise the model's pick from the local
// shortlist, raced against `modelTimeout`. Blocks the calling thread; never fails: a missing, failing,
// late or doubtful model, and a stop requested by the caller, all give the local answer.
DiscoveryResult
hybrid(std::string_view query, std::string_view locale, LanguageModelProvider* provider, std::stop_token stop = {});

// As hybrid, but always asks the provider when one can be asked. The model runs on a thread of its own
// that is asked to stop when the time runs out or the caller stops; the call returns only after that
// thread has ended, so a provider that ignores its stop token delays the answer.
DiscoveryResult resolve(std::string_view query,
    std::string_view locale,
    LanguageModelProvider* provider,
    std::chrono::steady_clock::duration timeout,
    std::stop_token stop = {});

// An explicit longest edge ("1200 px") stated once in the request, within OptionBounds::longestEdge, under
// "longestEdge"; empty otherwise. A size written as a pair ("1920x1080 px") states no edge.
std::map<std::string, std::int64_t> resizeParameters(std::string_view query);

} // namespace IntentResolver

namespace CatalogSearch {

// Whether the request may mean either compressing or resizing images ("make my photos smaller").
bool isAmbiguous(std::string_view query);

} // namespace CatalogSearch

} // namespace Quillet
