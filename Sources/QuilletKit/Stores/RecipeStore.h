#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "Files/AtomicWrite.h"
#include "Stores/ProtectedStore.h"
#include "Stores/Recipes.h"
#include "Stores/StoreFile.h"

namespace Quillet {

// The saved recipes: one JSON array of recipes in the stored form (the application keeps it as
// "Recipes-v1.json" in its storage folder). Holds only the file's location and its writer.
class RecipeStore
{
public:
    static constexpr std::size_t maximumRecipes = 100;
    static constexpr std::int64_t maximumFileBytes = 1'000'000;

    // `write` must replace the file owner-only and atomically, as the protected store does; tests pass
    // one that fails.
    explicit RecipeStore(std::filesystem::path file, StoreWriter write = ProtectedStore::storeWriter);

    const std::filesystem::path& file() const noexcept { return m_store.file(); }

    // The recipes in file order; empty when no file exists. Throws what StoreFile::load throws
    // (the read is capped at 1,000,000 bytes), DecodingError for a document of the wrong shape,
    // workloadTooLarge for more than 100 recipes, or the first stored recipe's validation error.
    // Never changes the file.
    std::vector<Recipe> load() const;

    // Validates every recipe (also past the first 100) and writes the first 100. Throws the first
    // validation error or workloadTooLarge for a text over the cap, with nothing written, or what the
    // writer throws (the previous file stays).
    void save(const std::vector<Recipe>& recipes) const;

private:
    StoreFile m_store;
};

} // namespace Quillet
