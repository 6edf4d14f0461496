#include "Discovery/IntentResolver.h"

#include "Catalog/OptionBounds.h"
#include "Core/UnicodeText.h"
#include "Discovery/CatalogSearch.h"
#include "Discovery/LanguageModelProvider.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace Quillet {

namespace {

constexpr std::size_t maximumCandidates = 6;
constexpr double clarificationGap = 1.5;
constexpr double clearGap = 3.0;
constexpr std::size_t maximumQueryBytes = 1000;

// Two to four digits standing alone, then "px", "pixels" or "pixeles". The second look-behind keeps the
// second number of a pair ("1920x1080 px", "1920 × 1080 px") from reading as an edge.
constexpr std::string_view edgePattern
    = R"((?<![\d.,])(?<!\d\s{0,2}[x×]\s{0,2})([0-9]{2,4})(?![\d.,])\s*(?:px|pixels|pixeles)\b)";

// Case and diacritic folding that keeps every other character where it was.
icu::UnicodeString folded(std::string_view text)
{
    const std::string result = UnicodeText::foldingCaseAndDiacritics(text);
    return icu::UnicodeString::fromUTF8(icu::StringPiece(result.data(), static_cast<int32_t>(result.size())));
}

bool containsWord(const CatalogSearch::WordSet& words, std::string_view word)
{
    return std::ranges::binary_search(words, word);
}

} // namespace

namespace IntentResolver {

DiscoveryResult local(std::string_view query)
{
    const auto ranking = CatalogSearch::ranked(query);
    DiscoveryResult result;
    result.provider = std::string(localProvider);
    if (ranking.size() >= 2)
        result.needsClarification
            = ranking[0].score - ranking[1].score < clarificationGap || CatalogSearch::isAmbiguous(query);
    for (std::size_t i = 0; i < std::min(ranking.size(), maximumCandidates); ++i)
        result.candidates.push_back(ranking[i].definition->id);
    if (!ranking.empty() && ranking.front().definition->id == WorkflowID::resizeImages)
        result.options = resizeParameters(query);
    return result;
}

DiscoveryResult
hybrid(std::string_view query, std::string_view locale, LanguageModelProvider* provider, std::stop_token stop)
{
    const auto ranking = CatalogSearch::ranked(query);
    DiscoveryResult answer = local(query);
    const bool clear
        = !answer.needsClarification && (ranking.size() < 2 || ranking[0].score - ranking[1].score >= clearGap);
    if (clear && CatalogSearch::coversRequest(query))
        return answer;
    return resolve(query, locale, provider, modelTimeout, std::move(stop));
}

DiscoveryResult resolve(std::string_view query,
    std::string_view locale,
    LanguageModelProvider* provider,
    std::chrono::steady_clock::duration timeout,
    std::stop_token stop)
{
    DiscoveryResult fallback = local(query);
    if (query.empty() || query.size() > maximumQueryBytes || fallback.candidates.empty() || !provider)
        return fallback;

    struct Race
    {
        std::mutex mutex;
        std::condition_variable_any answered;
        std::optional<IntentProposal> proposal;
        bool finished = false;
    } race;

    bool modelFirst = false;
    try {
        std::jthread model([&](std::stop_token modelStop) {
            std::optional<IntentProposal> proposal;
            try {
                proposal = provider->propose(query, locale, fallback.candidates, modelStop);
            } catch (...) {
                // Any failure of the model means the local answer.
            }
            // Published under the lock, so the waiter sees the proposal and the flag together. A
            // failed model finishes too, with an empty proposal, which ends the wait at once
            // instead of at the timeout.
            std::lock_guard lock(race.mutex);
            race.proposal = std::move(proposal);
            race.finished = true;
            race.answered.notify_all();
        });
        std::unique_lock lock(race.mutex);
        modelFirst = race.answered.wait_for(lock, stop, timeout, [&] { return race.finished; });
        // Released before the thread is joined at the end of this block; holding it would keep the
        // model thread from publishing, and the join would wait forever.
        lock.unlock();
        model.request_stop();
    } catch (const std::system_error&) {
        // No thread for the model (the process is out of threads): the local answer. A thread that
        // did start has ended here too, joined by its destructor.
        return fallback;
    } // the model thread has ended here

    // The thread is joined, so race can be read without the lock. modelFirst still matters: a late
    // model may have stored a proposal after the wait gave up, and that one is ignored.
    if (!modelFirst || stop.stop_requested() || !race.proposal)
        return fallback;

    std::optional<WorkflowID> chosen;
    try {
        chosen = race.proposal->validated(fallback.candidates);
    } catch (...) {
        return fallback;
    }
    DiscoveryResult answer;
    answer.provider = provider->name();
    // An unsupported verdict returns no candidates, under the model's name, rather than the local
    // shortlist.
    if (!chosen)
        return answer;

    answer.candidates.push_back(*chosen);
    for (auto id : fallback.candidates) {
        if (id != *chosen)
            answer.candidates.push_back(id);
    }
    answer.needsClarification = race.proposal->needsClarification || fallback.candidates.size() > 1;
    // The size read from the text wins over the model's number when the model picks the top local
    // task: "1200 px" stays 1200 even if the model proposed 1000. Otherwise the model's own
    // options are used, already validated for the chosen task.
    answer.options = *chosen == fallback.candidates.front() && !fallback.options.empty() ? fallback.options
                                                                                         : race.proposal->options;
    return answer;
}

std::map<std::string, std::int64_t> resizeParameters(std::string_view query)
{
    // Compiled once; a RegexPattern may be shared, each call makes its own matcher.
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError error;
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(icu::StringPiece(
                                           edgePattern.data(), static_cast<int32_t>(edgePattern.size()))),
                0, error, status));
        return U_SUCCESS(status) ? std::move(compiled) : nullptr;
    }();
    if (!pattern)
        return {};

    const icu::UnicodeString text = folded(query);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    if (U_FAILURE(status))
        return {};

    std::optional<std::int64_t> edge;
    int matches = 0;
    while (matcher->find(status) && U_SUCCESS(status)) {
        if (++matches > 1)
            return {};
        std::string digits;
        matcher->group(1, status).toUTF8String(digits);
        edge = std::stoll(digits);
    }
    if (!edge || !OptionBounds::longestEdge.contains(*edge))
        return {};
    return {{"longestEdge", *edge}};
}

} // namespace IntentResolver

namespace CatalogSearch {

bool isAmbiguous(std::string_view query)
{
    const auto words = CatalogSearch::words(query);
    const auto normalized = CatalogSearch::normalize(query);
    // "compress" has to come from a synonym here. The normalized text still holds the user's own
    // words, so a literal "compress", "compressed" or "comprimir" settles the matter and the
    // request is not ambiguous.
    return containsWord(words, "image") && containsWord(words, "compress") && !containsWord(words, "resize")
        && normalized.find("compress") == std::string::npos && normalized.find("comprimi") == std::string::npos;
}

} // namespace CatalogSearch

} // namespace Quillet
