#include "Stores/RecipeStore.h"

#include <nlohmann/json.hpp>

#include "Core/JSONReader.h"
#include "Core/QuilletError.h"

namespace Quillet {

RecipeStore::RecipeStore(std::filesystem::path file, StoreWriter write)
    : m_store(std::move(file), maximumFileBytes, std::move(write))
{ }

std::vector<Recipe> RecipeStore::load() const
{
    const auto document = m_store.load();
    if (!document)
        return {};
    auto elements = JSONReader(*document).elements();
    if (elements.size() > maximumRecipes)
        throw QuilletError(
            QuilletError::Code::workloadTooLarge, std::to_string(elements.size()) + " recipes in " + file().string());
    std::vector<Recipe> recipes;
    recipes.reserve(elements.size());
    for (const auto& element : elements)
        recipes.push_back(recipeFromJSON(element));
    for (const auto& recipe : recipes)
        recipe.validate();
    return recipes;
}

void RecipeStore::save(const std::vector<Recipe>& recipes) const
{
    for (const auto& recipe : recipes)
        recipe.validate();
    auto array = nlohmann::json::array();
    for (std::size_t i = 0; i < recipes.size() && i < maximumRecipes; ++i)
        array.push_back(toJSON(recipes[i]));
    m_store.save(array);
}

} // namespace Quillet
