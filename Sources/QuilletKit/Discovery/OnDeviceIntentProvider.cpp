/*
 * Adapts an on-device model to the provider interface. propose checks its arguments and then
 * throws in either case, which the resolver treats as a failed model. prompt and proposal are
 * independent, stateless helpers: the first lays out the shortlist and the request as text, the
 * second turns a generated suggestion into a validated proposal.
 */
#include "Discovery/OnDeviceIntentProvider.h"

#include "Core/QuilletError.h"

namespace Quillet {

namespace {

constexpr std::size_t maximumQueryBytes = 1000;
constexpr std::size_t maximumCandidates = 6;

} // namespace

bool OnDeviceIntentProvider::available(std::string_view)
{
    return false;
}

IntentProposal OnDeviceIntentProvider::propose(std::string_view query,
    std::string_view locale,
    const std::vector<WorkflowID>& candidates,
    std::stop_token)
{
    if (query.size() > maximumQueryBytes || candidates.empty() || candidates.size() > maximumCandidates)
        throw QuilletError(QuilletError::Code::invalidOptions);
    // A model would generate a Suggestion for prompt() here and return proposal() of it; Linux has none.
    (void)locale;
    throw QuilletError(QuilletError::Code::unknownWorkflow, "no on-device language model");
}

std::string
OnDeviceIntentProvider::prompt(std::string_view query, std::string_view locale, std::span<const WorkflowID> candidates)
{
    std::string text = "Shortlist:\n";
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto& definition = WorkflowCatalog::definition(candidates[i]);
        if (i)
            text += '\n';
        text += std::string(rawValue(definition.id)) + ": " + definition.title + ". " + definition.subtitle;
    }
    // The leading newline closes the last candidate line, since the loop puts one only between
    // entries. The request goes last and unaltered.
    text += "\nUser request (" + std::string(locale) + "):\n";
    text += query;
    return text;
}

IntentProposal OnDeviceIntentProvider::proposal(const Suggestion& suggestion, std::span<const WorkflowID> shortlist)
{
    IntentProposal proposal;
    proposal.schemaVersion = 1;
    if (!suggestion.workflowID.empty())
        proposal.workflowID = suggestion.workflowID;
    // Copied whatever the task is; validated then judges it, so an edge with an empty ID fails
    // with invalidOptions.
    if (suggestion.longestEdge)
        proposal.options["longestEdge"] = *suggestion.longestEdge;
    proposal.needsClarification = suggestion.needsClarification;
    proposal.validated(shortlist);
    return proposal;
}

} // namespace Quillet
