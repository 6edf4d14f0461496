#pragma once

#include "Catalog/Catalog.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Quillet {

// What a language model proposes for a request: one task from the local shortlist, or none.
struct IntentProposal
{
    std::int64_t schemaVersion = 1;
    // Raw task identifier; absent when the model calls the request unsupported.
    std::optional<std::string> workflowID;
    std::map<std::string, std::int64_t> options;
    bool needsClarification = false;

    bool operator==(const IntentProposal&) const = default;

    // The chosen task, or nothing for an unsupported request. Throws QuilletError: invalidOptions for
    // another schema version, more than four options or options without a task; unknownWorkflow for a
    // task that does not exist or is not on the shortlist; the validator's error for options the task
    // does not accept.
    std::optional<WorkflowID> validated(std::span<const WorkflowID> shortlist) const;

    // Strict reading of a model's answer: at most 4096 bytes, one object with only the four known keys,
    // then validated against the shortlist. Throws DecodingError for data that is not JSON or not of the
    // proposal's shape, QuilletError otherwise.
    static IntentProposal decode(std::string_view data, std::span<const WorkflowID> shortlist);
};

} // namespace Quillet
