#pragma once

#include "Discovery/IntentProposal.h"

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace Quillet {

// A language model that discovery may ask to pick one task of the local shortlist.
class LanguageModelProvider
{
public:
    virtual ~LanguageModelProvider() = default;

    // Reported as the provider of every answer the model contributes to.
    virtual std::string name() const = 0;

    // Called on a thread of the resolver's own; must return or throw promptly once `stop` is requested.
    // Any exception counts as a failure of the model.
    virtual IntentProposal propose(std::string_view query,
        std::string_view locale,
        const std::vector<WorkflowID>& candidates,
        std::stop_token stop)
        = 0;
};

} // namespace Quillet
