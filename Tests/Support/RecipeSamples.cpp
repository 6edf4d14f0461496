/*
 * Builds recipes from the options of the first sample listed for each task; a task without a
 * sample throws std::logic_error, which also stops recipeOf.
 */
#include "Support/RecipeSamples.h"

#include <algorithm>
#include <stdexcept>

#include "Support/OptionSamples.h"

namespace Quillet::Testing {

RecipeStep stepFor(WorkflowID task)
{
    const auto& samples = validOptionSamples();
    auto found = std::ranges::find(samples, task, &OptionSample::task);
    if (found == samples.end())
        throw std::logic_error("no option sample for a task");
    return RecipeStep(task, found->options, UUID::random());
}

Recipe recipeOf(std::string name, std::initializer_list<WorkflowID> tasks)
{
    // Steps keep the order given, and a repeated task gives another step with its own identifier.
    std::vector<RecipeStep> steps;
    for (auto task : tasks)
        steps.push_back(stepFor(task));
    return Recipe(std::move(name), std::move(steps), UUID::random());
}

UUID fixedUUID(std::uint8_t byte)
{
    std::array<std::uint8_t, 16> bytes;
    bytes.fill(byte);
    return UUID(bytes);
}

} // namespace Quillet::Testing
