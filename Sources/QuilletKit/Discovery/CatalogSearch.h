#pragma once

#include "Catalog/Catalog.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quillet {

// The local text search over the catalog, in English and Spanish. Pure functions over tables built once
// on first use; safe to call from any thread at the same time. Nothing here fails.
namespace CatalogSearch {

// A sorted set of search words: lower case, without diacritics, only letters, marks and digits.
using WordSet = std::vector<std::string>;

struct Match
{
    // A row of WorkflowCatalog::all(); never null.
    const WorkflowDefinition* definition;
    double score;

    bool operator==(const Match&) const = default;
};

// Case- and diacritic-folded, split at every character that is not a letter, mark or number,
// rejoined with single spaces: "Don't overwrite the Fotografías!" -> "don t overwrite the fotografias".
std::string normalize(std::string_view text);

// The search words of a text after stop words and synonyms.
WordSet words(std::string_view text);

// Best first; ties broken by raw identifier. Empty for a request over 1000 UTF-8 bytes, a blocked request
// or one of stop words only; the whole catalog (or category) with score 0 for an empty request.
std::vector<Match> ranked(std::string_view query, std::optional<WorkflowCategory> category = std::nullopt);

// The rows of `ranked` without their scores, in ranked order.
std::vector<WorkflowDefinition> definitions(std::string_view query,
    std::optional<WorkflowCategory> category = std::nullopt);

// Whether the request negates the task ("don't resize") or asks to keep metadata that the task touches.
bool conflicts(std::string_view query, WorkflowID id);

// Whether the best-ranked task accounts for every lettered term of the request.
bool coversRequest(std::string_view query);

} // namespace CatalogSearch

} // namespace Quillet
