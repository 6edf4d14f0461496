/*
 * Turns a model's JSON answer into a proposal that can be acted on. Decoding caps the size,
 * parses, refuses unknown members, reads the fields and then runs the same validation that callers
 * can apply to a proposal built by hand. Validation checks the task against the caller's shortlist
 * before the options go to IntentValidator, so a task outside the shortlist does not reach that
 * step.
 */
#include "Discovery/IntentProposal.h"

#include "Catalog/IntentValidator.h"
#include "Core/DecodingError.h"
#include "Core/JSONReader.h"
#include "Core/QuilletError.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

namespace Quillet {

namespace {

constexpr std::size_t maximumOptions = 4;
constexpr std::size_t maximumBytes = 4096;
constexpr std::array<std::string_view, 4> knownKeys = {"schemaVersion", "workflowID", "options", "needsClarification"};

} // namespace

std::optional<WorkflowID> IntentProposal::validated(std::span<const WorkflowID> shortlist) const
{
    if (schemaVersion != 1 || options.size() > maximumOptions)
        throw QuilletError(QuilletError::Code::invalidOptions);
    // Without a task there is nothing the options could apply to, so a lone option is an error,
    // while an empty map means an unsupported request.
    if (!workflowID) {
        if (!options.empty())
            throw QuilletError(QuilletError::Code::invalidOptions);
        return std::nullopt;
    }
    auto id = workflowIDFromRaw(*workflowID);
    if (!id || std::ranges::find(shortlist, *id) == shortlist.end())
        throw QuilletError(QuilletError::Code::unknownWorkflow);
    if (!options.empty())
        IntentValidator::validate(*workflowID, options);
    return id;
}

IntentProposal IntentProposal::decode(std::string_view data, std::span<const WorkflowID> shortlist)
{
    if (data.size() > maximumBytes)
        throw QuilletError(QuilletError::Code::invalidOptions);
    const nlohmann::json json = JSONReader::parse(data);
    // Only an object or an array counts as a document; a bare value does not parse.
    if (!json.is_object() && !json.is_array())
        throw DecodingError(DecodingError::Kind::dataCorrupted, {}, "a proposal must be a JSON object");
    if (!json.is_object())
        throw QuilletError(QuilletError::Code::invalidOptions);
    // Checked before any field is read, so a misspelt or extra member fails the whole answer
    // instead of being silently ignored.
    for (const auto& [key, value] : json.items()) {
        if (std::ranges::find(knownKeys, key) == knownKeys.end())
            throw QuilletError(QuilletError::Code::invalidOptions);
    }

    const JSONReader reader(json);
    IntentProposal proposal;
    proposal.schemaVersion = reader["schemaVersion"].integer();
    if (auto id = reader.optional("workflowID"))
        proposal.workflowID = id->string();
    const auto options = reader["options"];
    for (const auto& key : options.keys())
        proposal.options[key] = options[key].integer();
    proposal.needsClarification = reader["needsClarification"].boolean();

    // Called for its exceptions only; the returned task is dropped, since the proposal carries the
    // raw identifier.
    proposal.validated(shortlist);
    return proposal;
}

} // namespace Quillet
