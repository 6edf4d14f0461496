#pragma once

// Internals of CatalogSearch shared by its two sources and its tests; not for other callers.

#include "Discovery/CatalogSearch.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Quillet::CatalogSearch::detail {

// Lets the tables be searched with string_views, without building a string for every lookup.
struct StringHash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

using StringSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;
template <typename Value> using StringMap = std::unordered_map<std::string, Value, StringHash, std::equal_to<>>;

struct Entry
{
    const WorkflowDefinition* definition;
    WordSet title;
    StringSet terms;
    std::string normalizedTitle;
};

// A vocabulary word with its user-perceived characters, for prefix and typo matching.
struct VocabularyWord
{
    std::string text;
    std::vector<std::string_view> characters;
};

struct Index
{
    StringSet stop;
    StringMap<std::string> synonyms;
    std::vector<Entry> entries;
    StringSet vocabulary;
    // The vocabulary in sorted order, so scans are deterministic.
    std::vector<VocabularyWord> sortedVocabulary;
    // How many entries hold each term; the same for every ranking, so counted once.
    StringMap<int> documentFrequency;
};

const Index& index();

// The alias text of a task.
std::string_view alias(WorkflowID id);

// The user-perceived characters of a text (grapheme clusters).
std::vector<std::string_view> characters(std::string_view text);

// Search words of an already normalised text.
WordSet wordsOfNormalized(const Index& index, std::string_view normalized);

WordSet queryTerms(std::string_view query);
WordSet queryTermsOfNormalized(const Index& index, std::string_view normalized);

bool oneEditApart(std::string_view a, std::string_view b);
bool oneEditApart(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b);

bool containsLetter(std::string_view word);

} // namespace Quillet::CatalogSearch::detail
