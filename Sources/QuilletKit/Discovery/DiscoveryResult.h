#pragma once

#include "Catalog/Catalog.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Quillet {

// Discovery's answer to a request: up to six candidate tasks, best first.
struct DiscoveryResult
{
    std::vector<WorkflowID> candidates;
    // The user should choose among the candidates rather than take the first.
    bool needsClarification = false;
    // "Catalog" for the local search, otherwise the name of the model provider that answered.
    std::string provider;
    // Options the request states; the only key produced is "longestEdge" (within OptionBounds::longestEdge).
    std::map<std::string, std::int64_t> options;

    // No task fits the request.
    bool unsupported() const noexcept { return candidates.empty(); }

    bool operator==(const DiscoveryResult&) const = default;
};

} // namespace Quillet
