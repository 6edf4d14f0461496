/*
 * Pins the catalog search from raw request text to ranked tasks. Text is normalized, stripped of
 * stop words and mapped through synonyms, then corrected or completed against the vocabulary, and
 * the resulting terms are scored against each task. Blocked requests, negations and a size limit
 * can remove tasks or empty the ranking. The tests take these stages in roughly that order, using
 * the public functions and the shared index in detail, and many expectations rest on the real
 * catalog, so editing its words can change them.
 */
#include "Discovery/CatalogSearch.h"
#include "Discovery/CatalogSearchIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Quillet;
using CatalogSearch::WordSet;
namespace detail = CatalogSearch::detail;

namespace {

// Reduces a ranking to its identifiers and keeps the order, so front() is the best match.
std::vector<WorkflowID> rankedIDs(std::string_view query, std::optional<WorkflowCategory> category = std::nullopt)
{
    std::vector<WorkflowID> ids;
    for (const auto& match : CatalogSearch::ranked(query, category))
        ids.push_back(match.definition->id);
    return ids;
}

bool ranks(std::string_view query, WorkflowID id)
{
    auto ids = rankedIDs(query);
    return std::ranges::find(ids, id) != ids.end();
}

// Gives NAN for a task that is not ranked. NAN equals nothing and is near nothing, so a missing
// task fails the score comparisons below instead of passing as 0.
double scoreOf(std::string_view query, WorkflowID id, std::optional<WorkflowCategory> category = std::nullopt)
{
    for (const auto& match : CatalogSearch::ranked(query, category)) {
        if (match.definition->id == id)
            return match.score;
    }
    return NAN;
}

// Shows that an apostrophe splits a word like other punctuation, so "Don't" becomes "don t", and
// that runs of separators shrink to one space with none at the ends. Folding can lengthen a word,
// as sharp s becomes ss.
TEST(CatalogSearchNormalize, foldsCaseAndDiacriticsAndSplitsAtNonAlphanumerics)
{
    const std::pair<const char*, const char*> cases[] = {
        {"  Don't   OVERWRITE\u2014the Fotograf\u00edas!! ", "don t overwrite the fotografias"},
        {"1200\u00d7800 px", "1200 800 px"},
        {"Tama\u00d1o de las im\u00c1genes", "tamano de las imagenes"},
        {"ping\u00fcino", "pinguino"},
        {"resize/compress_photos", "resize compress photos"},
        {"\u00bfQu\u00e9 tal? \U0001F600 ok", "que tal ok"},
        {"...!?", ""},
        {"", ""},
        {"Stra\u00dfe", "strasse"},
        {"\u0393\u03b5\u03b9\u03ac", "\u03b3\u03b5\u03b9\u03b1"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(CatalogSearch::normalize(input), expected) << input;
}

// The result is a set, so "pixeles pixels" gives one resize. Accents go before the synonym lookup,
// and singular and plural are separate entries: "fotografias" becomes image, while "fotografia"
// stays itself.
TEST(CatalogSearchWords, dropsStopWordsAndAppliesSynonymsOnce)
{
    const std::pair<const char*, WordSet> cases[] = {
        {"Please resize my photos", {"image", "resize"}},
        {"por favor", {}},
        {"ordenar", {"organize"}},
        {"comparar", {"diff"}},
        {"storage", {"compress"}},
        {"pixeles pixels", {"resize"}},
        {"fotograf\u00eda", {"fotografia"}},
        {"fotografias", {"image"}},
        {"pdfs documentos", {"pdf"}},
        {"don't", {}},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(CatalogSearch::words(input), expected) << input;
}

TEST(CatalogSearchTables, haveTheirFixedSizes)
{
    const auto& index = detail::index();
    EXPECT_EQ(index.stop.size(), 74u);
    EXPECT_EQ(index.synonyms.size(), 260u);
    EXPECT_EQ(index.entries.size(), 48u);
    for (std::size_t i = 0; i < index.entries.size(); ++i) {
        const auto& entry = index.entries[i];
        // Index entries run parallel to the catalog and point at its own definitions, so the
        // addresses are compared and not just the contents.
        EXPECT_EQ(entry.definition, &WorkflowCatalog::all()[i]);
        for (const auto& word : entry.title)
            EXPECT_TRUE(entry.terms.contains(word)) << word;
    }
    // Synonyms rewrite these words in a request, as storage to compress, so the vocabulary must
    // not hold them.
    for (const char* word : {"storage", "pixels", "pixeles"})
        EXPECT_FALSE(index.vocabulary.contains(word)) << word;
}

// Exactly one edit is required, so equal words give false. A swap counts as one edit just between
// neighbours: "rezise" exchanges the third and fifth letters of "resize" and is refused. Length is
// measured in characters, not bytes: the combining tilde in the last row takes two bytes but is
// one deletion.
TEST(CatalogSearchOneEdit, countsOneSubstitutionInsertionDeletionOrNeighbourSwap)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool expected;
    };
    const Case cases[] = {
        {"same", "same", false},
        {"ab", "ba", true},
        {"abcd", "abc", true},
        {"abc", "abcd", true},
        {"abcd", "ab", false},
        {"abc", "cba", false},
        {"", "a", true},
        {"a", "", true},
        {"", "", false},
        {"resize", "resice", true},
        {"resize", "rseize", true},
        {"resize", "rezise", false},
        {"abcd", "axcy", false},
        {"abcd", "bacd", true},
        {"\u00f8ab", "\u00f8b", true},
        {"n\u0303o", "no", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail::oneEditApart(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

// Covers the path from a typed word to search terms: "resise" differs from "resize" by one letter
// and is corrected, "waterm" is completed, and a word with no near match is kept as typed.
TEST(CatalogSearchQueryTerms, matchesWordsToTheVocabulary)
{
    struct Case
    {
        const char* query;
        WordSet expected;
    };
    const Case cases[] = {
        // Exact vocabulary words and short unknown words stay as they are.
        {"resize px", {"px", "resize"}},
        {"4k video", {"4k", "video"}},
        // A word of five or more characters one edit from exactly one vocabulary word is corrected.
        {"resise", {"resize"}},
        {"comprss", {"compress"}},
        {"watermrk", {"watermark"}},
        // A prefix with one to four completions becomes all of them.
        {"waterm", {"watermark"}},
        {"dupli", {"duplicates"}},
        // A four-character word is never corrected.
        {"rotat", {"rotate"}},
        {"zzzzzz", {"zzzzzz"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail::queryTerms(c.query), c.expected) << c.query;
}

// Words built from the real vocabulary, so the rules are exercised whatever the tables hold.
std::size_t completions(std::string_view word)
{
    // A full scan that counts the vocabulary words beginning with the given text, including an
    // identical word.
    return static_cast<std::size_t>(std::ranges::count_if(
        detail::index().sortedVocabulary, [&](const auto& candidate) { return candidate.text.starts_with(word); }));
}

// Counts the candidates for a correction; the typo rule needs this to be exactly 1.
std::size_t typoMatches(std::string_view word)
{
    return static_cast<std::size_t>(std::ranges::count_if(detail::index().sortedVocabulary,
        [&](const auto& candidate) { return detail::oneEditApart(word, candidate.text); }));
}

TEST(CatalogSearchQueryTerms, shortWordsAreNeverCompleted)
{
    // "co" begins ten vocabulary words, but two characters are taken as typed.
    ASSERT_GE(completions("co"), 5u);
    EXPECT_EQ(detail::queryTerms("co"), WordSet{"co"});
    // Four characters are enough for completion, and the three words found are within the limit of
    // four, so all of them become terms.
    EXPECT_EQ(detail::queryTerms("comp"), (WordSet{"compact", "compatible", "compress"}));
}

// Searches the vocabulary for a suitable typo instead of naming one. It puts a q at each position
// of each long enough word until the result lies one edit from exactly two words, which leaves no
// single correction to choose.
TEST(CatalogSearchQueryTerms, typoWithTwoCandidatesStaysUnchanged)
{
    const auto& index = detail::index();
    bool found = false;
    for (const auto& word : index.sortedVocabulary) {
        // Words under five characters are outside the typo rule; once a case has been found, the
        // remaining words are skipped.
        if (word.text.size() < 5 || found)
            continue;
        for (std::size_t at = 0; at < word.text.size() && !found; ++at) {
            std::string typo = word.text;
            typo[at] = 'q';
            // An exact word or a prefix with one to four completions is settled by another rule,
            // so it would say nothing about typos.
            if (index.vocabulary.contains(typo) || (completions(typo) >= 1 && completions(typo) <= 4))
                continue;
            if (typoMatches(typo) == 2) {
                EXPECT_EQ(detail::queryTerms(typo), WordSet{typo}) << typo;
                found = true;
            }
        }
    }
    // Without this the test would pass without having checked a single typo.
    EXPECT_TRUE(found) << "no vocabulary word pair one edit apart";
    // With one candidate the same kind of word is corrected.
    EXPECT_EQ(detail::queryTerms("resqze"), WordSet{"resize"});
}

// Punctuation alone normalizes to nothing and counts as an empty request, which lists the whole
// catalog in its own order.
TEST(CatalogSearchRanked, emptyRequestListsTheCatalogWithZeroScores)
{
    for (const char* query : {"", "   ", "?!\u2014"}) {
        auto ranking = CatalogSearch::ranked(query);
        ASSERT_EQ(ranking.size(), 48u) << query;
        for (std::size_t i = 0; i < ranking.size(); ++i) {
            EXPECT_EQ(ranking[i].definition, &WorkflowCatalog::all()[i]);
            EXPECT_EQ(ranking[i].score, 0.0);
        }
    }
    // The category filter applies to an empty request too, and the first file task stays in front.
    auto files = rankedIDs("", WorkflowCategory::files);
    ASSERT_EQ(files.size(), 9u);
    EXPECT_EQ(files.front(), WorkflowID::checksum);
}

TEST(CatalogSearchRanked, capsRequestsAtOneThousandBytes)
{
    // "resize " is 7 bytes, so 993 more make exactly 1000, the largest accepted size; one more
    // byte gives an empty ranking.
    std::string accepted = "resize " + std::string(993, 'x');
    ASSERT_EQ(accepted.size(), 1000u);
    EXPECT_FALSE(CatalogSearch::ranked(accepted).empty());
    EXPECT_TRUE(CatalogSearch::ranked(accepted + "x").empty());
    // Counted in UTF-8 bytes, not characters.
    std::string accents = "resize ";
    // Each accent takes two bytes, so 497 of them bring the text to 7 + 994 = 1001 bytes but just
    // 504 characters. A limit on characters would let it through.
    while (accents.size() + 2 <= 1001)
        accents += "\u00e9";
    ASSERT_EQ(accents.size(), 1001u);
    EXPECT_TRUE(CatalogSearch::ranked(accents).empty());
}

// A request with words but no usable term must find nothing, unlike an empty one, which lists
// everything. Blocked requests are refused even when they also name a supported action, as in
// "resize and overwrite originals".
TEST(CatalogSearchRanked, refusesBlockedRequestsAndStopWordsOnly)
{
    for (const char* query : {"please do it for me", "redact this pdf", "translate my document", "remove background",
             "upload my photos", "resize and overwrite originals", "convert pdf to word", "open a terminal",
             "unredacted copy", "traducir el pdf"})
        EXPECT_TRUE(CatalogSearch::ranked(query).empty()) << query;
}

TEST(CatalogSearchRanked, safetyPhrasesOnlyAffectTheBlockedTest)
{
    EXPECT_FALSE(CatalogSearch::ranked("resize photos, don't overwrite originals").empty());
    EXPECT_FALSE(CatalogSearch::ranked("sin borrar originales, unir pdf").empty());
    // The phrase is ignored when testing for blocked wording but still yields terms: "delete"
    // arrives here as remove.
    EXPECT_EQ(detail::queryTerms("Merge these PDFs, do not delete originals"), (WordSet{"merge", "pdf", "remove"}));
    EXPECT_EQ(rankedIDs("Merge these PDFs, do not delete originals").front(), WorkflowID::mergePDF);
}

TEST(CatalogSearchRanked, findsTheIntendedTaskFirst)
{
    struct Case
    {
        const char* query;
        WorkflowID expected;
    };
    const Case cases[] = {
        {"combine these pdfs into one", WorkflowID::mergePDF},
        {"unir estos pdf", WorkflowID::mergePDF},
        {"resize my photos for email", WorkflowID::resizeImages},
        {"redimensionar fotos", WorkflowID::resizeImages},
        {"create sha256 checksums", WorkflowID::checksum},
        {"photos to pdf", WorkflowID::imagesToPDF},
        {"pdf to photos", WorkflowID::pdfToImages},
        {"remove gps metadata from photos", WorkflowID::stripImageMetadata},
        {"make a qr code", WorkflowID::qrCodes},
        {"Combine PDFs", WorkflowID::mergePDF},
        {"Compress or transcode video", WorkflowID::transcodeVideo},
        {"comprss pdf", WorkflowID::compressPDF},
        {"descomprimir zip", WorkflowID::extractZIP},
        {"encontrar duplicados", WorkflowID::findDuplicates},
        {"compare two text files", WorkflowID::textDiff},
    };
    for (const auto& c : cases) {
        auto ids = rankedIDs(c.query);
        // Stops the test before front() is called on an empty vector.
        ASSERT_FALSE(ids.empty()) << c.query;
        EXPECT_EQ(ids.front(), c.expected) << c.query << " ranked " << rawValue(ids.front());
    }
}

// The veto follows the negated verb and can reach past the object named: "do not trim the video"
// also excludes cropping images and PDFs.
TEST(CatalogSearchRanked, negationVetoesTheNegatedTasks)
{
    const std::pair<const char*, std::vector<WorkflowID>> cases[] = {
        {"don't resize, just compress the photos", {WorkflowID::resizeImages, WorkflowID::resizeVideo}},
        {"no comprimir el video, recortar",
            {WorkflowID::compressImages, WorkflowID::compressPDF, WorkflowID::transcodeVideo}},
        {"never rotate pages", {WorkflowID::rotatePDFPages, WorkflowID::transformImages}},
        {"do not trim the video", {WorkflowID::trimMedia, WorkflowID::cropImages, WorkflowID::cropPDF}},
        {"do not remove audio from the video", {WorkflowID::removeAudio}},
        {"no quitar metadatos de fotos", {WorkflowID::stripImageMetadata}},
    };
    for (const auto& [query, vetoed] : cases) {
        for (auto id : vetoed) {
            // Checks the rule itself first and then its effect on the ranking, since a task could
            // also be absent for want of matching terms.
            EXPECT_TRUE(CatalogSearch::conflicts(query, id)) << query << " " << rawValue(id);
            EXPECT_FALSE(ranks(query, id)) << query << " " << rawValue(id);
        }
    }
}

TEST(CatalogSearchRanked, negationNeedsAWholeVerbAndAWholeNegationWord)
{
    // The verb must end at a space or the end: "no compression" does not negate compressing.
    EXPECT_FALSE(CatalogSearch::conflicts("no compression please", WorkflowID::compressPDF));
    EXPECT_TRUE(ranks("pdf with no compression", WorkflowID::compressPDF));
    // A word that merely ends in "no" is no negation.
    const std::pair<const char*, WorkflowID> cases[] = {
        {"piano resize photos", WorkflowID::resizeImages},
        {"casino compress pdf", WorkflowID::compressPDF},
        {"uno girar paginas", WorkflowID::rotatePDFPages},
        {"domino trim video", WorkflowID::trimMedia},
    };
    for (const auto& [query, id] : cases) {
        EXPECT_FALSE(CatalogSearch::conflicts(query, id)) << query;
        // Being free of a conflict is not enough; the task must still be found.
        EXPECT_TRUE(ranks(query, id)) << query;
    }
}

// The veto covers image tasks, with inspection exempt, and leaves other categories alone, so
// compressing a PDF is still allowed.
TEST(CatalogSearchRanked, keepingMetadataVetoesImageTasksButInspection)
{
    const char* query = "compress photos but keep metadata";
    for (const auto& match : CatalogSearch::ranked(query)) {
        if (match.definition->category == WorkflowCategory::images) {
            EXPECT_EQ(match.definition->id, WorkflowID::inspectImages);
        }
    }
    EXPECT_TRUE(CatalogSearch::conflicts(query, WorkflowID::compressImages));
    EXPECT_FALSE(CatalogSearch::conflicts(query, WorkflowID::inspectImages));
    EXPECT_FALSE(CatalogSearch::conflicts(query, WorkflowID::compressPDF));
}

TEST(CatalogSearchRanked, qrWordFavoursTheQRTask)
{
    auto ranking = CatalogSearch::ranked("read qr code from image");
    ASSERT_FALSE(ranking.empty());
    EXPECT_EQ(ranking.front().definition->id, WorkflowID::qrCodes);
    // Every other task loses 12, so only tasks with strong matches survive.
    EXPECT_LT(ranking.size(), 6u);
    // A ranking with a single task uses 0 as the runner-up's score.
    EXPECT_GT(ranking.front().score - (ranking.size() > 1 ? ranking[1].score : 0), 15.0);
}

TEST(CatalogSearchRanked, wordOrderDecidesTheConversionDirection)
{
    const double imagesFirst = scoreOf("photos to pdf", WorkflowID::imagesToPDF);
    const double pdfSecond = scoreOf("photos to pdf", WorkflowID::pdfToImages);
    // Both tasks are scored on the same request, and the one matching the word order must lead by
    // 12, give or take 1.5.
    EXPECT_NEAR(imagesFirst - pdfSecond, 12.0 + 0.0, 1.5);
    // The reversed request must give the other task the same lead, so neither direction is
    // favoured.
    EXPECT_NEAR(scoreOf("pdf to photos", WorkflowID::pdfToImages) - scoreOf("pdf to photos", WorkflowID::imagesToPDF),
        imagesFirst - pdfSecond, 1e-9);
}

TEST(CatalogSearchRanked, titleEqualityEarnsTwelvePoints)
{
    // The same terms with and without the exact title; only the +12 differs.
    const double exact = scoreOf("Split a PDF", WorkflowID::splitPDF);
    // The same words in another order no longer equal the title, while the score from the terms
    // stays the same and cancels out in the difference.
    const double reordered = scoreOf("a PDF split", WorkflowID::splitPDF);
    EXPECT_NEAR(exact - reordered, 12.0, 1e-9);
}

TEST(CatalogSearchRanked, scoreFollowsTheFormula)
{
    // "watermark pdf": both terms match watermarkPDF, which holds both in its title.
    const auto& index = detail::index();
    // Rare terms weigh more. A term found in 6 tasks gives 1 + ln(49 / 7) + 0.5, about 3.45, while
    // one found in all 48 gives 1 + ln(1) + 0.5 = 1.5.
    auto idf = [&](const char* term) { return 1 + std::log(49.0 / (index.documentFrequency.at(term) + 1)) + 0.5; };
    // The 3 is added once for the request, not once for each term.
    const double expected = idf("watermark") + idf("pdf") + 3.0;
    EXPECT_NEAR(scoreOf("watermark pdf", WorkflowID::watermarkPDF), expected, 1e-9);
}

TEST(CatalogSearchRanked, equalScoresAreOrderedByRawIdentifier)
{
    for (const char* query : {"compress", "comprimir", "rotate", "crop", "extract", "remove"}) {
        auto ranking = CatalogSearch::ranked(query);
        for (std::size_t i = 1; i < ranking.size(); ++i) {
            ASSERT_GE(ranking[i - 1].score, ranking[i].score) << query;
            // Exact comparison is intended: just bit-equal scores count as a tie and fall back to
            // the identifier.
            if (ranking[i - 1].score == ranking[i].score) {
                // Strictly less, so a task listed twice with one score would fail as well.
                EXPECT_LT(rawValue(ranking[i - 1].definition->id), rawValue(ranking[i].definition->id)) << query;
            }
        }
    }
    auto ids = rankedIDs("compress");
    auto images = std::ranges::find(ids, WorkflowID::compressImages);
    auto pdf = std::ranges::find(ids, WorkflowID::compressPDF);
    ASSERT_NE(images, ids.end());
    ASSERT_NE(pdf, ids.end());
    // The iterators come from one vector, so this compares positions in the ranking.
    EXPECT_LT(images, pdf);
}

TEST(CatalogSearchRanked, categoryFilterKeepsScores)
{
    for (const char* query : {"compress", "extract text", "photos to pdf"}) {
        for (const auto& match : CatalogSearch::ranked(query, WorkflowCategory::pdf)) {
            EXPECT_EQ(match.definition->category, WorkflowCategory::pdf);
            // The second score comes from an unfiltered search and must be identical, so filtering
            // may drop tasks but not reweigh terms.
            EXPECT_EQ(match.score, scoreOf(query, match.definition->id)) << query;
        }
    }
}

TEST(CatalogSearchRanked, equalRequestsRankIdenticallyWhateverTheWordOrder)
{
    // The terms form a set; the summation order is fixed, so scores are bit-identical.
    auto a = CatalogSearch::ranked("extract compress rotate remove pdf pages text");
    auto b = CatalogSearch::ranked("text pages pdf remove rotate compress extract");
    // A difference in length must stop the test, because the loop indexes both rankings by the
    // size of the first.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i], b[i]);
}

// The best task must account for the whole request: "birthday card" has no place in resizing, so
// that request is not covered. The 800 has no letters and is not required. Empty text counts as
// covered, whereas stop words alone and blocked requests do not.
TEST(CatalogSearchCoverage, requiresEveryLetteredTermInTheTopTask)
{
    struct Case
    {
        const char* query;
        bool covered;
    };
    const Case cases[] = {
        {"", true},
        {"resize photos", true},
        {"resize photos to 800 px", true},
        {"resize photos and make a birthday card", false},
        {"please do it for me", false},
        {"redact this pdf", false},
        {"combinar pdfs", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CatalogSearch::coversRequest(c.query), c.covered) << c.query;
}

} // namespace
