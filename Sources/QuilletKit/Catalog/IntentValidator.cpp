/*
 * Picks the option type from the identifier, then hands the result to WorkflowOptions::validate,
 * which holds the numeric limits.
 */
#include "Catalog/IntentValidator.h"

#include "Core/QuilletError.h"

namespace Quillet::IntentValidator {

WorkflowOptions validate(std::string_view workflowID, const std::map<std::string, std::int64_t>& options)
{
    auto id = workflowIDFromRaw(workflowID);
    if (!id)
        throw QuilletError(QuilletError::Code::unknownWorkflow);

    auto result = [&]() -> WorkflowOptions {
        switch (*id) {
        case WorkflowID::checksum:
            if (options.empty())
                return {WorkflowOptions::Checksum{}};
            break;
        case WorkflowID::mergePDF:
            if (options.empty())
                return {WorkflowOptions::MergePDF{}};
            break;
        case WorkflowID::resizeImages:
            if (options.empty())
                return {WorkflowOptions::ResizeImages{1600}};
            // The size test comes first, so begin() is read only when the map has an entry.
            if (options.size() == 1 && options.begin()->first == "longestEdge")
                return {WorkflowOptions::ResizeImages{options.begin()->second}};
            break;
        default:
            break;
        }
        throw QuilletError(QuilletError::Code::invalidOptions);
    }();
    // The switch checks names, not values: a longestEdge of 63 gets this far and is refused here,
    // below the minimum of 64.
    result.validate(*id);
    return result;
}

} // namespace Quillet::IntentValidator
