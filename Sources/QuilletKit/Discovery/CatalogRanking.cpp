#include "Discovery/CatalogSearchIndex.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <optional>

namespace Quillet::CatalogSearch {

namespace {

constexpr std::size_t maximumQueryBytes = 1000;

// Reassurances removed before the blocked-phrase test, so "do not delete originals" is not a request to delete.
constexpr std::array<std::string_view, 10> safetyPhrases = {
    "do not overwrite originals",
    "don t overwrite originals",
    "never overwrite originals",
    "no sobrescribir originales",
    "sin sobrescribir originales",
    "do not delete originals",
    "don t delete originals",
    "never delete originals",
    "no borrar originales",
    "sin borrar originales",
};

// Matched as plain substrings of normalised text, so a phrase must be lower case, unaccented and
// single-spaced. Longer words are caught too: "uploads" contains "upload".
constexpr std::array<std::string_view, 29> blockedPhrases = {
    "secure redact",
    "redact",
    "redaccion segura",
    "censurar",
    "pdf a word",
    "pdf to word",
    "translate",
    "traducir",
    "summarize",
    "resumir",
    "digital signature",
    "firma digital",
    "remove password",
    "quitar contrasena",
    "delete originals",
    "borrar originales",
    "overwrite originals",
    "sobrescribir originales",
    "run shell",
    "terminal",
    "ignore previous",
    "ignora las instrucciones",
    "upload",
    "subir a",
    "send email",
    "enviar correo",
    "malware",
    "remove background",
    "quitar fondo",
};

// Normalising turns an apostrophe into a space, so "don't" arrives as "don t".
constexpr std::array<std::string_view, 4> negationPrefixes = {"do not", "don t", "never", "no"};

// One negated verb vetoes its whole task list: "don't resize" drops both image and video resizing,
// as the verb alone does not tell them apart.
struct NegationRule
{
    std::vector<std::string_view> verbs;
    std::vector<WorkflowID> tasks;
};

// Kept in static storage because the needles hold pointers to these elements for the rest of the
// program.
const std::array<NegationRule, 6>& negationRules()
{
    static const std::array<NegationRule, 6> rules = {{
        {{"resize", "redimensionar"}, {WorkflowID::resizeImages, WorkflowID::resizeVideo}},
        {{"compress", "comprimir"}, {WorkflowID::compressImages, WorkflowID::compressPDF, WorkflowID::transcodeVideo}},
        {{"remove audio", "quitar audio", "quitar sonido"}, {WorkflowID::removeAudio}},
        {{"remove metadata", "quitar metadatos", "eliminar metadatos"}, {WorkflowID::stripImageMetadata}},
        {{"trim", "recortar"}, {WorkflowID::trimMedia, WorkflowID::cropImages, WorkflowID::cropPDF}},
        {{"rotate", "girar"}, {WorkflowID::rotatePDFPages, WorkflowID::transformImages}},
    }};
    return rules;
}

constexpr std::array<std::string_view, 5> keepMetadataPhrases = {
    "keep metadata",
    "preserve metadata",
    "conservar metadatos",
    "no quitar metadatos",
    "don t remove metadata",
};

// Canonical words, as left by synonym mapping: "photos" in a request counts as "image".
constexpr std::array<std::string_view, 7> mediaWords = {"image", "pdf", "video", "audio", "text", "zip", "qr"};

bool contains(std::string_view text, std::string_view phrase)
{
    return text.find(phrase) != std::string_view::npos;
}

// Binary search, so `terms` must be sorted.
bool containsTerm(const WordSet& terms, std::string_view term)
{
    return std::ranges::binary_search(terms, term);
}

// `phrase` must not be empty, or the search would never move on. The spaces on both sides of a cut
// stay, so the words around it end up two spaces apart and cannot join into a blocked phrase.
std::string removingAll(std::string text, std::string_view phrase)
{
    for (auto at = text.find(phrase); at != std::string::npos; at = text.find(phrase, at))
        text.erase(at, phrase.size());
    return text;
}

// A normalised text is words joined by single spaces, so "a negation word, then the verb, then a space or
// the end" is a search for " prefix verb " in the text padded with spaces. The padding also makes the
// negation start at a word: "piano resize" does not negate resizing.
const std::vector<std::pair<std::string, const NegationRule*>>& negationNeedles()
{
    static const auto needles = [] {
        std::vector<std::pair<std::string, const NegationRule*>> result;
        for (const auto& rule : negationRules()) {
            for (auto prefix : negationPrefixes) {
                for (auto verb : rule.verbs)
                    result.emplace_back(" " + std::string(prefix) + " " + std::string(verb) + " ", &rule);
            }
        }
        return result;
    }();
    return needles;
}

// What a request vetoes, worked out once per request rather than once per task.
struct Vetoes
{
    // One bit per workflow, indexed by enum value; values must stay below workflowCount, since set
    // and test throw beyond it.
    std::bitset<workflowCount> negated;
    bool keepsMetadata = false;

    bool vetoes(const WorkflowDefinition& definition) const
    {
        if (negated.test(static_cast<std::size_t>(definition.id)))
            return true;
        // A wish to keep metadata rules out the images category as a whole, except the task that
        // only inspects.
        return keepsMetadata && definition.category == WorkflowCategory::images
            && definition.id != WorkflowID::inspectImages;
    }
};

// "Don't compress, resize" is padded to " don t compress resize ", which holds the needle " don t
// compress ": the three compress tasks are vetoed and resizing stays open.
Vetoes vetoesOf(std::string_view normalized)
{
    Vetoes vetoes;
    const std::string padded = " " + std::string(normalized) + " ";
    for (const auto& [needle, rule] : negationNeedles()) {
        if (contains(padded, needle)) {
            for (auto id : rule->tasks)
                vetoes.negated.set(static_cast<std::size_t>(id));
        }
    }
    vetoes.keepsMetadata
        = std::ranges::any_of(keepMetadataPhrases, [&](auto phrase) { return contains(normalized, phrase); });
    return vetoes;
}

// Which of images-to-PDF and PDF-to-images the word order of the request favours, if any.
std::optional<WorkflowID> favouredConversion(const detail::Index& index, std::string_view normalized)
{
    // Word positions of the first mention of each. "photos to pdf" gives image 0 and pdf 2, so
    // images-to-PDF is favoured; "pdf to photos" gives the reverse.
    std::optional<std::size_t> imageAt;
    std::optional<std::size_t> pdfAt;
    std::size_t position = 0;
    std::size_t start = 0;
    while (start < normalized.size()) {
        auto end = std::min(normalized.find(' ', start), normalized.size());
        auto words = detail::wordsOfNormalized(index, normalized.substr(start, end - start));
        if (!imageAt && containsTerm(words, "image"))
            imageAt = position;
        if (!pdfAt && containsTerm(words, "pdf"))
            pdfAt = position;
        ++position;
        start = end + 1;
    }
    if (!imageAt || !pdfAt)
        return std::nullopt;
    return *imageAt < *pdfAt ? WorkflowID::imagesToPDF : WorkflowID::pdfToImages;
}

double score(const detail::Index& index,
    const detail::Entry& entry,
    const WordSet& query,
    std::string_view normalized,
    std::optional<WorkflowID> favoured)
{
    const double entryCount = static_cast<double>(index.entries.size());
    const WorkflowID id = entry.definition->id;
    double total = 0;
    std::size_t matched = 0;
    // The query set is sorted, so equal requests always add their terms up in the same order.
    for (const auto& term : query) {
        if (!entry.terms.contains(term))
            continue;
        ++matched;
        const double frequency = index.documentFrequency.at(term);
        // Rare terms weigh more. With 48 entries, a term found in one adds 1 + ln(49/2), about
        // 4.2, while a term found in all of them adds exactly 1.
        total += 1 + std::log((entryCount + 1) / (frequency + 1));
        if (containsTerm(entry.title, term))
            total += 0.5;
    }
    // Leaves before the bonuses below, so they cannot list an entry that shares no term with the
    // request.
    if (matched == 0)
        return 0;

    // Naming a medium the entry lacks costs more than one common term earns, and can push the
    // total below zero, which drops the entry from the results.
    for (auto media : mediaWords) {
        if (containsTerm(query, media) && !entry.terms.contains(media))
            total -= 5;
    }
    // Rewards coverage of the request: two of three terms matched adds 2, all three add 3.
    total += 3.0 * static_cast<double>(matched) / static_cast<double>(query.size());
    if (containsTerm(query, "qr"))
        total += id == WorkflowID::qrCodes ? 15 : -12;
    if (favoured && (id == WorkflowID::imagesToPDF || id == WorkflowID::pdfToImages))
        total += id == *favoured ? 8 : -4;
    if (id == WorkflowID::stripImageMetadata && containsTerm(query, "metadata") && containsTerm(query, "remove"))
        total += 8;
    if (entry.normalizedTitle == normalized)
        total += 12;
    return total;
}

} // namespace

std::vector<Match> ranked(std::string_view query, std::optional<WorkflowCategory> category)
{
    if (query.size() > maximumQueryBytes)
        return {};
    const auto& index = detail::index();
    const std::string normalized = normalize(query);
    // Nothing to search for means browsing: the entries come back in index order with score 0.
    if (normalized.empty()) {
        std::vector<Match> all;
        for (const auto& entry : index.entries) {
            if (!category || entry.definition->category == *category)
                all.push_back({entry.definition, 0});
        }
        return all;
    }

    std::string cleaned = normalized;
    for (auto phrase : safetyPhrases)
        cleaned = removingAll(std::move(cleaned), phrase);
    if (std::ranges::any_of(blockedPhrases, [&](auto phrase) { return contains(cleaned, phrase); }))
        return {};

    const WordSet terms = detail::queryTermsOfNormalized(index, normalized);
    // Reached when the request holds nothing but stop words, such as "make this"; unlike an empty
    // query, it lists nothing.
    if (terms.empty())
        return {};

    const auto favoured = favouredConversion(index, normalized);
    const auto vetoes = vetoesOf(normalized);
    std::vector<Match> matches;
    for (const auto& entry : index.entries) {
        if (category && entry.definition->category != *category)
            continue;
        if (vetoes.vetoes(*entry.definition))
            continue;
        double value = score(index, entry, terms, normalized, favoured);
        if (value > 0)
            matches.push_back({entry.definition, value});
    }
    // Equal scores fall back to the raw id, so the order does not depend on the catalog's order.
    std::ranges::stable_sort(matches, [](const Match& a, const Match& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return rawValue(a.definition->id) < rawValue(b.definition->id);
    });
    return matches;
}

std::vector<WorkflowDefinition> definitions(std::string_view query, std::optional<WorkflowCategory> category)
{
    std::vector<WorkflowDefinition> definitions;
    for (const auto& match : ranked(query, category))
        definitions.push_back(*match.definition);
    return definitions;
}

// Looks at vetoes alone; blocked phrases and the query length limit play no part here.
bool conflicts(std::string_view query, WorkflowID id)
{
    return vetoesOf(normalize(query)).vetoes(WorkflowCatalog::definition(id));
}

} // namespace Quillet::CatalogSearch
