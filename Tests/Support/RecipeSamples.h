#pragma once

#include <initializer_list>
#include <string>

#include "Stores/Recipes.h"

namespace Quillet::Testing {

// A step of `task` with a valid options value for it and a new identifier.
RecipeStep stepFor(WorkflowID task);
// A recipe of those steps, with a new identifier.
Recipe recipeOf(std::string name, std::initializer_list<WorkflowID> tasks);
// A UUID whose every byte is `byte`: fixed identifiers for golden files.
UUID fixedUUID(std::uint8_t byte);

} // namespace Quillet::Testing
