#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "Catalog/WorkflowOptions.h"

namespace Quillet::IntentValidator {

// Turns a task identifier and integer parameters proposed by discovery (a language model or the local
// search) into validated options. Only checksum and mergePDF (no parameters) and resizeImages (at
// most "longestEdge", 1600 when absent) are accepted. Throws QuilletError(unknownWorkflow) for an
// identifier that names no task and QuilletError(invalidOptions) for everything else it refuses.
WorkflowOptions validate(std::string_view workflowID, const std::map<std::string, std::int64_t>& options);

} // namespace Quillet::IntentValidator
