#include "Discovery/IntentProposal.h"

#include "Catalog/DecodingError.h"
#include "Catalog/IntentValidator.h"
#include "Engine/QuilletError.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

namespace Quillet {

namespace {

constexpr std::size_t maximumOptions = 4;
constexpr std::size_t maximumBytes = 4096;
constexpr std::array<std::string_view, 4> knownKeys = {"schemaVersion", "workflowID", "options", "needsClarification"};

std::int64_t integer(const nlohmann::json& value, std::string_view what)
{
    if (!value.is_number_integer() || (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX))
        throw DecodingError(std::string(what) + " must be an integer");
    return value.get<std::int64_t>();
}

} // namespace

std::optional<WorkflowID> IntentProposal::validated(std::span<const WorkflowID> shortlist) const
{
    if (schemaVersion != 1 || options.size() > maximumOptions)
        throw QuilletError(QuilletError::Code::invalidOptions);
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
    nlohmann::json json = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    // Only an object or an array counts as a document; a bare value does not parse.
    if (json.is_discarded() || !(json.is_object() || json.is_array()))
        throw DecodingError("a proposal must be a JSON document");
    if (!json.is_object())
        throw QuilletError(QuilletError::Code::invalidOptions);
    for (const auto& [key, value] : json.items()) {
        if (std::ranges::find(knownKeys, key) == knownKeys.end())
            throw QuilletError(QuilletError::Code::invalidOptions);
    }

    IntentProposal proposal;
    if (!json.contains("schemaVersion") || !json.contains("options") || !json.contains("needsClarification"))
        throw DecodingError("a proposal lacks a required key");
    proposal.schemaVersion = integer(json["schemaVersion"], "schemaVersion");
    if (auto it = json.find("workflowID"); it != json.end() && !it->is_null()) {
        if (!it->is_string())
            throw DecodingError("workflowID must be a string");
        proposal.workflowID = it->get<std::string>();
    }
    const auto& options = json["options"];
    if (!options.is_object())
        throw DecodingError("options must be an object");
    for (const auto& [key, value] : options.items())
        proposal.options[key] = integer(value, "an option");
    if (!json["needsClarification"].is_boolean())
        throw DecodingError("needsClarification must be a Boolean");
    proposal.needsClarification = json["needsClarification"].get<bool>();

    proposal.validated(shortlist);
    return proposal;
}

} // namespace Quillet
